#include "git_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace lumvane::core {

namespace {

// git's own events are few and short; a trace beyond this holds a flood of
// some hook's (or thousands of its gits') and is not read.
constexpr size_t kTraceLimit = 4 * 1024 * 1024;

// A text member of a trace event; empty when missing or of another type
// (anything a hook's own program writes there too).
std::string event_text(const lumvane::base::json& event, const char* key) {
    auto it = event.find(key);
    return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int64_t> event_number(const lumvane::base::json& event, const char* key) {
    auto it = event.find(key);
    if (it == event.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

// The session id a line names, found without reading the line as JSON
// (most lines are those of gits that hooks ran); empty when there is none.
std::string_view sid_of(std::string_view line) {
    constexpr std::string_view kKey = "\"sid\":\"";
    const size_t at = line.find(kKey);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = line.substr(at + kKey.size());
    return rest.substr(0, rest.find('"'));
}

bool contains(const std::vector<int64_t>& ids, int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

Result<TraceFile> TraceFile::create(const std::filesystem::path& path) {
    lumvane::base::UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return Error::io(std::error_code(errno, std::generic_category()));
    return TraceFile(path, std::move(fd));
}

HookOutcome TraceFile::hooks() const {
    std::string text;
    char buffer[65536];
    off_t at = 0;
    while (text.size() <= kTraceLimit) {
        const size_t want = std::min(sizeof buffer, kTraceLimit + 1 - text.size());
        ssize_t n = ::pread(fd_.get(), buffer, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return HookOutcome::Unknown;
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    if (text.size() > kTraceLimit) return HookOutcome::Unknown;
    return hook_outcome(text);
}

// One JSON object per line. git's first event is its "version", whose
// session id (without "/": the engine's gits have no parent's) marks git's
// own events; those of gits that hooks run carry it followed by "/…", and
// are passed over. Another id without "/" is a second git run as the
// engine's own (a wrapper's): which one ran the hooks is not known.
HookOutcome hook_outcome(std::string_view trace) {
    const auto lines = lumvane::base::split_lines(trace);
    if (lines.empty()) return HookOutcome::Unknown;
    const auto first = lumvane::base::json::parse(lines.front(), nullptr, false);
    if (!first.is_object() || event_text(first, "event") != "version") return HookOutcome::Unknown;
    const std::string sid = event_text(first, "sid");
    if (sid.empty() || sid.find('/') != std::string::npos) return HookOutcome::Unknown;

    std::vector<int64_t> children;
    std::vector<int64_t> hooks;
    bool failed = false;
    bool ended = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view named = sid_of(lines[i]);
        if (named.empty() || named.find('/') != std::string_view::npos) continue;
        if (named != sid) return HookOutcome::Unknown;
        const auto event = lumvane::base::json::parse(lines[i], nullptr, false);
        if (!event.is_object() || event_text(event, "sid") != sid) continue;
        const std::string kind = event_text(event, "event");
        if (kind == "atexit") {
            ended = true;
            continue;
        }
        if (kind != "child_start" && kind != "child_exit") continue;
        const auto id = event_number(event, "child_id");
        if (!id) return HookOutcome::Unknown;
        if (kind == "child_start") {
            children.push_back(*id);
            if (event_text(event, "child_class") == "hook") hooks.push_back(*id);
            continue;
        }
        // An end whose start is gone: the trace was cut.
        if (!contains(children, *id)) return HookOutcome::Unknown;
        const auto code = event_number(event, "code");
        if (!code) return HookOutcome::Unknown;
        if (*code != 0 && contains(hooks, *id)) failed = true;
    }
    if (failed) return HookOutcome::OneFailed;
    return ended ? HookOutcome::AllSucceeded : HookOutcome::Unknown;
}

}  // namespace lumvane::core
