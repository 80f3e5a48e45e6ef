#pragma once
// Temporary sessions: the ids listed in "temporales.json" beside the
// assistant's files, and the deletion of a listed session's transcripts once
// its chat moves on.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace lumvane::assistant::chat::work::temporaries {

// Whether `id` may name a file inside a project folder: not empty, not "."
// or "..", and without "/", "\" or NUL (a NUL would cut the path short at
// the system call).
bool is_safe_id(std::string_view id);

class TemporarySessions {
  public:
    TemporarySessions(std::filesystem::path path, std::filesystem::path projects)
        : path_(std::move(path)), projects_(std::move(projects)) {}

    // The listed ids; empty when the file is missing, unreadable or not a
    // JSON array of texts.
    std::set<std::string> ids() const;
    bool contains(const std::string& id) const;
    // Writes the ids as the whole list (compact, sorted); failures are dropped.
    void save(const std::set<std::string>& ids) const;
    // Lists a safe id; an unsafe one is never listed.
    void add(const std::string& id) const;
    // Deletes a listed session's transcript and folder from every project
    // folder and takes it off the list; a failed deletion keeps it listed.
    void purge(const std::string& id) const;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& projects() const { return projects_; }

  private:
    void write(const std::set<std::string>& ids) const;

    std::filesystem::path path_;
    std::filesystem::path projects_;
};

}  // namespace lumvane::assistant::chat::work::temporaries
