/*
 * Picks out of a settings file the tool hooks that run rtk and writes them back as a small
 * settings text. The file is parsed, its "PreToolUse" entries are filtered by their commands, and
 * the kept ones are wrapped again and sorted by key. Any unexpected shape on the way leads to an
 * empty result rather than an error.
 */
#include "assistant/catalog/rtk.h"

#include <string_view>

#include "assistant/catalog/common.h"
#include "base/file.h"

namespace lumvane::assistant::catalog::rtk {

namespace fs = std::filesystem;
using lumvane::base::json;

namespace {

// Each level is checked for its type before it is searched; one element that is not an object
// makes the whole list count as absent.
std::optional<std::vector<json>> pre_tool_use(const json& settings) {
    if (!settings.is_object()) return std::nullopt;
    auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return std::nullopt;
    auto entries = hooks->find("PreToolUse");
    if (entries == hooks->end()) return std::nullopt;
    return common::objects(*entries);
}

std::string_view first_word(std::string_view command) {
    size_t start = command.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    size_t end = command.find(' ', start);
    return command.substr(start, end == std::string_view::npos ? end : end - start);
}

// Looks at the last path part of the first word, so "/opt/bin/rtk git status" matches through
// "rtk". Otherwise either script name may appear anywhere in the command, for example as an
// argument to a shell.
bool names_rtk(std::string_view command) {
    std::string_view word = first_word(command);
    while (!word.empty() && word.back() == '/') word.remove_suffix(1);
    size_t slash = word.rfind('/');
    std::string_view last = slash == std::string_view::npos ? word : word.substr(slash + 1);
    if (last == "rtk") return true;
    return command.find("rtk-rewrite") != std::string_view::npos ||
           command.find("rtk-hook-claude") != std::string_view::npos;
}

// One matching hook is enough to keep the entry with all its other hooks.
bool runs_rtk(const json& entry) {
    auto hooks = entry.find("hooks");
    if (hooks == entry.end()) return false;
    std::optional<std::vector<json>> list = common::objects(*hooks);
    if (!list) return false;
    for (const json& hook : *list) {
        auto command = hook.find("command");
        if (command != hook.end() && command->is_string() &&
            names_rtk(command->get_ref<const std::string&>()))
            return true;
    }
    return false;
}

}  // namespace

std::vector<json> hook_entries(const json& settings) {
    std::vector<json> out;
    std::optional<std::vector<json>> entries = pre_tool_use(settings);
    if (!entries) return out;
    for (json& entry : *entries)
        if (runs_rtk(entry)) out.push_back(std::move(entry));
    return out;
}

std::optional<std::string> light_mode_settings(const fs::path& folder) {
    std::optional<std::string> text = lumvane::base::read_whole_file(folder / "settings.json");
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed text yields a discarded value, which has to be tested
    // before use.
    json settings = json::parse(*text, nullptr, false);
    if (settings.is_discarded()) return std::nullopt;
    std::vector<json> kept = hook_entries(settings);
    if (kept.empty()) return std::nullopt;
    json result = {{"hooks", {{"PreToolUse", std::move(kept)}}}};
    return lumvane::base::dump_compact(common::sorted_json::sort_items(result));
}

}  // namespace lumvane::assistant::catalog::rtk
