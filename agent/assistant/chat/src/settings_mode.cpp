/*
 * Resolves the default permission mode from settings files; read_mode runs settings_mode on the
 * runtime's blocking pool so that file reads do not hold up the awaiting coroutine.
 */
#include "settings_mode.h"

#include "assistant/account/settings.h"

namespace lumvane::assistant::chat::model {

namespace fs = std::filesystem;

std::optional<std::string> settings_mode(const std::optional<fs::path>& folder,
                                         const fs::path& claude_dir) {
    namespace settings = lumvane::assistant::account::settings::claude_settings;
    if (!folder) return settings::user_default_mode(claude_dir);
    std::optional<settings::ReadMode> read_ = settings::default_mode(*folder, claude_dir);
    if (!read_) return std::nullopt;
    // The origin decides: a mode from the user's own file passes unchanged, one from elsewhere
    // goes through without_bypass.
    if (read_->origin == settings::Origin::User) return read_->mode;
    return ChatModel::without_bypass(read_->mode);
}

rt::Async<std::optional<std::string>> read_mode(ChatModel model, std::optional<fs::path> folder) {
    const fs::path claude_dir = model.dependencies().claude_dir;
    std::optional<rt::Handle> runtime = model.runtime() ? model.runtime() : rt::Handle::current();
    // With neither the model's runtime nor a current one, the files are read right here.
    if (!runtime) co_return settings_mode(folder, claude_dir);
    std::optional<std::string> mode;
    try {
        auto reading = runtime->spawn_blocking(
            [folder, claude_dir] { return settings_mode(folder, claude_dir); });
        mode = co_await std::move(reading);
    } catch (...) {
        mode.reset();
    }
    co_return mode;
}

}  // namespace lumvane::assistant::chat::model
