/*
 * Reads and writes the name and email that git puts on commits, through git's own config command.
 * Reading treats a setting that cannot be had as absent, while writing checks both values first
 * and reports the first git run that fails.
 */
#include "core/git/identity.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include "base/text.h"

namespace lumvane::core {

namespace fs = std::filesystem;
using lumvane::base::trim;

namespace {

// Global settings are read and written from the user's home folder: a
// repository planted in a shared folder such as /tmp must not answer for them.
fs::path global_folder() {
    std::error_code ec;
    if (const char* home = std::getenv("HOME"); home && fs::is_directory(home, ec)) return home;
    return "/";
}

// A failed run, a missing key and a blank value all give nullopt, so callers never see an empty
// string.
std::optional<std::string> read_setting(const Git& git, const fs::path& folder, const char* key) {
    auto out = git.text(folder, {"config", "--get", key});
    if (!out) return std::nullopt;
    std::string value(trim(*out));
    if (value.empty()) return std::nullopt;
    return value;
}

// Looks at whole characters, so white space outside ASCII, such as U+00A0, counts too. U8_NEXT
// moves i past each character and gives a negative c for malformed bytes, which are skipped.
bool has_white_space(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size()), i = 0;
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c >= 0 && u_isUWhiteSpace(c)) return true;
    }
    return false;
}

}  // namespace

void to_json(lumvane::base::json& j, const Identity& id) {
    using lumvane::base::json;
    // Both keys are present even when unset, with null as the value.
    j = {{"name", id.name ? json(*id.name) : json(nullptr)},
         {"email", id.email ? json(*id.email) : json(nullptr)}};
}

namespace commit {

Identity identity(const Git& git, const std::optional<fs::path>& folder) {
    fs::path where = folder ? *folder : global_folder();
    return Identity{read_setting(git, where, "user.name"), read_setting(git, where, "user.email")};
}

Result<Unit> set_global_identity(const Git& git, std::string_view name, std::string_view email) {
    std::string clean_name(trim(name));
    std::string clean_email(trim(email));
    if (clean_name.empty() || clean_email.find('@') == std::string::npos ||
        has_white_space(clean_email)) {
        return Error::make(ErrorCode::InvalidParams, "Indica un nombre y un correo válidos.");
    }
    // The name goes first: if git refuses it, the email is left as it was.
    const fs::path where = global_folder();
    auto named = git.run_with(where, {"config", "--global", "user.name", clean_name}, {});
    if (!named) return std::move(named).error();
    auto mailed = git.run_with(where, {"config", "--global", "user.email", clean_email}, {});
    if (!mailed) return std::move(mailed).error();
    return Unit{};
}

}  // namespace commit
}  // namespace lumvane::core
