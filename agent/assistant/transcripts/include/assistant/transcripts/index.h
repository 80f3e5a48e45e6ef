#pragma once
// The assistant's session list: a cheap summary of every transcript under the
// projects folder, cached by path and modification time, grouped by project.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"

namespace lumvane::assistant::transcripts::index {

using Time = std::chrono::system_clock::time_point;

// A project of the session list.
struct ProjectRef {
    std::filesystem::path path;  // normalised
    std::string name;            // "Chats" for the chats root, else the folder's name

    static ProjectRef make(const std::filesystem::path& project,
                           const std::filesystem::path& chats_root);
    bool operator==(const ProjectRef&) const = default;
};

struct ProjectRefHash {
    size_t operator()(const ProjectRef& p) const;
};

// The summary of one transcript.
struct Info {
    std::optional<std::string> cwd;
    std::optional<std::string> title;
    // Present only when a custom title hides it.
    std::optional<std::string> auto_title;
    std::optional<std::string> preview;
    std::optional<std::string> continued_in;
    bool has_conversation = false;

    bool operator==(const Info&) const = default;
};

// The tail scan of one transcript, kept between summaries so that a grown
// file is scanned only from where the last scan stopped.
struct ReplySearch {
    std::optional<std::string> reply;
    std::optional<std::string> cwd;
    uint64_t scanned_to = 0;
    bool has_conversation = false;
};

// Summaries shared by every listing for the engine's whole life. Each map has
// its own lock, held only for one lookup or insertion and never with the other.
class SessionIndexCache {
  public:
    Info info(const std::filesystem::path& transcript, Time modified);

    // Called with the transcript's path each time a summary is computed (and
    // not taken from the cache); set before the cache is shared.
    void set_summarize_hook(std::function<void(const std::filesystem::path&)> hook) {
        summarize_hook_ = std::move(hook);
    }

  private:
    std::mutex searches_mutex_;
    std::map<std::filesystem::path, ReplySearch> searches_;
    std::mutex infos_mutex_;
    std::map<std::filesystem::path, std::pair<Time, Info>> infos_;
    std::function<void(const std::filesystem::path&)> summarize_hook_;
};

// One row of the session list.
struct SessionSummary {
    std::string id;
    std::string title;
    std::filesystem::path path;
    std::optional<std::string> worktree;
    std::optional<std::filesystem::path> chat_folder;
    std::optional<std::string> preview;
    Time modified;

    bool operator==(const SessionSummary&) const = default;
};

using Groups = std::unordered_map<ProjectRef, std::vector<SessionSummary>, ProjectRefHash>;

// Summarises a transcript from its first and last 64 KiB (whole when at most
// 128 KiB), then, when the last reply or the folder is still missing, from at
// most its last MiB, resuming from `search` when the file only grew.
Info summarize_with(const std::filesystem::path& transcript, std::optional<ReplySearch>& search);

// The text of a user record: a text content trimmed, or its text blocks joined
// by one blank and trimmed; nothing without text.
std::optional<std::string> user_text(const lumvane::base::json& record);
// The text blocks of an assistant record joined by one blank and trimmed;
// nothing when empty.
std::optional<std::string> assistant_text(const lumvane::base::json& record);

// The first `max` characters followed by "…" when the text is longer.
std::string trim(std::string_view text, size_t max);

// A reply as one line of plain words, at most 120 characters plus "…".
std::string preview_of(std::string_view reply);

// Every session under the projects folder, grouped by project, newest first
// within each group. The repository folder does not filter: the caller keeps
// the group of its repository.
Groups scan(const std::filesystem::path& repository, const std::filesystem::path& projects,
            const std::filesystem::path& chats_root, SessionIndexCache& cache);

}  // namespace lumvane::assistant::transcripts::index
