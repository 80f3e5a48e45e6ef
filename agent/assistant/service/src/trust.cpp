#include "assistant/service/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/account/preferences.h"
#include "assistant/chat/git_folders.h"
#include "assistant/chat/places.h"
#include "assistant/transcripts/paths.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "core/sha256.h"

namespace lumvane::assistant::service::trust {

namespace fs = std::filesystem;
namespace git_folders = lumvane::assistant::chat::git_folders;
using lumvane::base::json;
using lumvane::core::Error;
using lumvane::core::Sha256;

namespace {

// What a trust covers, with the limits past which it is refused.
class Coverage {
  public:
    // Adds what is at `path` under `name`: the hash of its bytes when it is
    // a regular file (a link is followed, as the program follows it), a word
    // for anything else. Never waits on a pipe nor reads a device.
    void add(const std::string& name, const fs::path& path) {
        if (++files_ <= kMaxTrustedFiles) entries_.emplace_back(name, describe(path));
    }
    // Adds a word for what `name` is: a folder that could not be listed to
    // its end.
    void add_word(const std::string& name, const char* word) {
        if (++files_ <= kMaxTrustedFiles) entries_.emplace_back(name, word);
    }
    // Counts a folder: it runs nothing itself, but a loop of links is only
    // stopped by the count.
    void count_folder() { ++files_; }
    bool too_large() const { return files_ > kMaxTrustedFiles || bytes_ > kMaxTrustedBytes; }
    bool empty() const { return entries_.empty(); }
    // One hash of every name and description, in the order of the names;
    // the error when nothing can be hashed.
    lumvane::core::Result<std::string> digest() {
        std::sort(entries_.begin(), entries_.end());
        Sha256 digest;
        for (const auto& [name, what] : entries_)
            digest.add(std::to_string(name.size()) + ":" + name + " " + what + "\n");
        return digest.hex();
    }

  private:
    std::string describe(const fs::path& path) {
        auto file = lumvane::base::open_regular(path);
        if (!file) return file.error() == std::errc::invalid_argument ? "other" : "unreadable";
        const int fd = file->fd.get();
        bytes_ += file->size;
        if (bytes_ > kMaxTrustedBytes) return "too large";
        // The size said is counted first; what a file gives beyond it (a
        // file still growing) is counted as it is read.
        uint64_t read_ = 0;
        uint64_t counted = file->size;
        Sha256 digest;
        char buffer[65536];
        for (;;) {
            if (bytes_ > kMaxTrustedBytes) return "too large";
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "unreadable";
            if (n == 0) break;
            read_ += static_cast<uint64_t>(n);
            if (read_ > counted) {
                bytes_ += read_ - counted;
                counted = read_;
            }
            digest.add(std::string_view(buffer, static_cast<size_t>(n)));
        }
        return digest.hex().value_or("unreadable");
    }

    std::vector<std::pair<std::string, std::string>> entries_;
    size_t files_ = 0;
    uint64_t bytes_ = 0;
};

// A checkout the program made for a chat of its own (`claude --worktree`)
// at .claude/worktrees/<name>: a linked worktree of this same repository,
// whose files are the repository's and change as the assistant works in it.
// A submodule or any other checkout there is read as the rest.
bool own_worktree(const fs::path& folder, const fs::path& common_dir) {
    if (common_dir.empty()) return false;
    const std::vector<fs::path> folders = git_folders::of(folder);
    return folders.size() == 2 && folders[1] == common_dir;
}

std::string key_of(const fs::path& repo) {
    return lumvane::base::lossy_utf8_path(lumvane::assistant::transcripts::paths::normalize(repo));
}

json read_store(const fs::path& file) {
    std::optional<std::string> text = lumvane::base::read_whole_file(file);
    json parsed = text ? json::parse(*text, nullptr, false) : json();
    return parsed.is_object() ? parsed : json::object();
}

bool under(const fs::path& path, const fs::path& folder) {
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

bool is_memory_file(const std::string& name) {
    return std::find(std::begin(kMemoryFiles), std::end(kMemoryFiles), name) !=
           std::end(kMemoryFiles);
}

// A command text's words as paths: quotes dropped, cut at blanks and at
// what a shell reads between words.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == '"' || c == '\'') continue;
        if (std::string_view(" \t\n\r;&|()<>=,`").find(c) != std::string_view::npos) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// One walk of the repository for the files the program reads, with what a
// trust covers.
class Walk {
  public:
    Walk(const fs::path& repo, Coverage& coverage)
        : repo_(repo), real_repo_(real_of(repo)), coverage_(coverage) {
        const std::vector<fs::path> folders = git_folders::of(repo);
        common_dir_ = folders.empty() ? fs::path() : folders.back();
    }

    lumvane::core::Result<lumvane::core::Unit> run() {
        for (const char* name : kRootFiles)
            if (auto r = file(repo_ / name, name); !r) return r;
        if (auto r = folder(repo_, ""); !r) return r;
        // Last, the repository files that the settings and servers name.
        for (const auto& [path, name] : commands_)
            if (auto text = lumvane::base::read_whole_file(path)) {
                const json parsed = json::parse(*text, nullptr, false);
                if (!parsed.is_discarded()) named_in(parsed);
            }
        return lumvane::core::Unit{};
    }

  private:
    static fs::path real_of(const fs::path& path) {
        const auto real = lumvane::assistant::chat::places::real_location(fs::absolute(path));
        return real ? *real : path;
    }

    // A link among the program's files that leads out of the repository
    // would have the program read, and its tools write, files that are not
    // the repository's: such a repository is never trusted.
    lumvane::core::Result<lumvane::core::Unit> inside(const fs::path& path,
                                                      const std::string& name) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return lumvane::core::Unit{};
        const auto real = lumvane::assistant::chat::places::real_location(path);
        if (real && under(*real, real_repo_)) return lumvane::core::Unit{};
        return Error::make(
            lumvane::core::ErrorCode::InvalidParams,
            lumvane::base::format(kLinkOutsideMessage, {lumvane::base::lossy_utf8_path(name)}));
    }

    // A file the program reads by name (a root file, a memory file).
    lumvane::core::Result<lumvane::core::Unit> file(const fs::path& path, const std::string& name) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) return lumvane::core::Unit{};
        if (auto r = inside(path, name); !r) return r;
        coverage_.add(name, path);
        if (name == ".mcp.json") commands_.emplace_back(path, name);
        return lumvane::core::Unit{};
    }

    // Everything under a `.claude` folder, through linked folders too, as the
    // program reads it; a loop of links only runs into the limits.
    lumvane::core::Result<lumvane::core::Unit> assistant_folder(const fs::path& folder,
                                                                const std::string& name) {
        if (auto r = inside(folder, name); !r) return r;
        std::error_code ec;
        if (!fs::is_directory(fs::status(folder, ec))) {
            coverage_.add(name, folder);
            return lumvane::core::Unit{};
        }
        using Options = fs::directory_options;
        fs::recursive_directory_iterator it(
            folder, Options::follow_directory_symlink | Options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator() && !coverage_.too_large();
             it.increment(ec)) {
            const std::string entry =
                (fs::path(name) / it->path().lexically_relative(folder)).native();
            std::error_code kind_ec;
            if (!it->is_directory(kind_ec)) {
                coverage_.add(entry, it->path());
                if (it->path().extension() == ".json") commands_.emplace_back(it->path(), entry);
                continue;
            }
            coverage_.count_folder();
            if (it.depth() == 1 && it->path().parent_path().filename() == "worktrees" &&
                own_worktree(it->path(), common_dir_))
                it.disable_recursion_pending();
        }
        if (ec) coverage_.add_word(name, "unlisted");
        return lumvane::core::Unit{};
    }

    // The repository's folders, without following links: the `.claude`
    // folders and memory files at any depth, nothing inside a `.git`.
    lumvane::core::Result<lumvane::core::Unit> folder(const fs::path& start, const fs::path& name) {
        std::vector<std::pair<fs::path, fs::path>> pending = {{start, name}};
        while (!pending.empty() && !coverage_.too_large()) {
            auto [dir, relative] = std::move(pending.back());
            pending.pop_back();
            std::error_code ec;
            fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
                if (++walked_ > kMaxWalkedEntries)
                    return Error::make(lumvane::core::ErrorCode::InvalidParams,
                                       kTooManyEntriesMessage);
                const std::string base = it->path().filename().native();
                const std::string entry = (relative / base).native();
                if (base == ".git") continue;
                if (base == kAssistantFolder) {
                    if (auto r = assistant_folder(it->path(), entry); !r) return r;
                    continue;
                }
                // The root files were read first; only the memory files are
                // read again below it.
                if (is_memory_file(base)) {
                    if (relative.empty()) continue;
                    if (auto r = file(it->path(), entry); !r) return r;
                    continue;
                }
                std::error_code kind_ec;
                if (!it->is_symlink(kind_ec) && it->is_directory(kind_ec))
                    pending.emplace_back(it->path(), relative / base);
            }
            if (ec) coverage_.add_word(relative.empty() ? "." : relative.native(), "unlisted");
        }
        return lumvane::core::Unit{};
    }

    // Every word of the settings' and servers' texts that names a path of
    // the repository: what a hook, a status line or a server runs. Their
    // texts lie a few levels deep; a file nested past 64 is not followed
    // further down.
    void named_in(const json& value, int depth = 0) {
        if (value.is_object() || value.is_array()) {
            if (depth < 64)
                for (const json& v : value) named_in(v, depth + 1);
            return;
        }
        if (!value.is_string()) return;
        for (std::string word : words_of(value.get_ref<const std::string&>())) {
            for (std::string_view variable : {"${CLAUDE_PROJECT_DIR}", "$CLAUDE_PROJECT_DIR"})
                if (word.starts_with(variable)) {
                    word = word.substr(variable.size());
                    if (!word.starts_with('/')) word.clear();
                    word = word.empty() ? word : word.substr(1);
                    break;
                }
            if (word.empty() || word.starts_with('-') || word.starts_with('~') ||
                word.find_first_of("$*?[") != std::string::npos)
                continue;
            fs::path path = fs::path(word).lexically_normal();
            if (path.is_absolute()) {
                if (under(path, real_repo_))
                    path = path.lexically_relative(real_repo_);
                else if (under(path, repo_))
                    path = path.lexically_relative(repo_);
                else
                    continue;
            }
            if (path.empty() || path == "." || *path.begin() == "..") continue;
            const std::string entry = "named:" + path.native();
            if (named_.insert(entry).second) coverage_.add(entry, repo_ / path);
        }
    }

    const fs::path repo_;
    const fs::path real_repo_;
    Coverage& coverage_;
    fs::path common_dir_;
    size_t walked_ = 0;
    // The settings and server files read, for the paths they name.
    std::vector<std::pair<fs::path, std::string>> commands_;
    std::set<std::string> named_;
};

}  // namespace

lumvane::core::Result<std::optional<std::string>> fingerprint(const fs::path& repo) {
    Coverage coverage;
    if (auto walked = Walk(repo, coverage).run(); !walked) return std::move(walked).error();
    if (coverage.too_large())
        return Error::make(lumvane::core::ErrorCode::InvalidParams, kTooLargeMessage);
    if (coverage.empty()) return std::optional<std::string>();
    auto digest = coverage.digest();
    if (!digest) return std::move(digest).error();
    return std::optional<std::string>(std::move(*digest));
}

bool TrustStore::trusted(const fs::path& repo) const {
    const auto measured = fingerprint(repo);
    if (!measured) return false;
    const std::optional<std::string>& now = *measured;
    if (!now) return true;
    std::lock_guard lock(mutex_);
    const json stored = read_store(file_);
    auto it = stored.find(key_of(repo));
    return !now->empty() && it != stored.end() && it->is_string() && it->get<std::string>() == *now;
}

lumvane::core::Result<lumvane::core::Unit> TrustStore::trust(const fs::path& repo) {
    auto measured = fingerprint(repo);
    if (!measured) return std::move(measured).error();
    const std::optional<std::string>& now = *measured;
    if (!now) return lumvane::core::Unit{};
    std::lock_guard lock(mutex_);
    json stored = read_store(file_);
    stored[key_of(repo)] = *now;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // Private, like the engine's store: it lists the user's repositories.
    auto written =
        lumvane::assistant::account::write_atomically(file_, stored.dump(2) + "\n", 0600);
    if (!written) return Error::io(written.error());
    return lumvane::core::Unit{};
}

}  // namespace lumvane::assistant::service::trust
