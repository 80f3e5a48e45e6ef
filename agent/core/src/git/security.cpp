/*
 * Checks names, addresses and paths by their text before they are handed to git; only
 * validate_inside judges a path against a given root. A refusal is an InvalidParams error, and the
 * checks change nothing. The path checks build on each other: validate_rel_path holds the basic
 * rules, validate_file_path adds to them, and validate_paths applies them to a list.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>

#include "base/text.h"
#include "core/git/files.h"
#include "core/git/repo.h"

namespace lumvane::core::security {

using lumvane::base::format;

namespace {

// Malformed UTF-8 yields a negative code point and is refused. An empty string passes, so the
// callers test for that themselves.
template <class Pred>
bool all_code_points(std::string_view s, Pred pred) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size()), i = 0;
    while (i < len) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0 || !pred(c)) return false;
    }
    return true;
}

// Leaves out the blank and control characters up to 32, and 127 to 159; from 160 on all is
// accepted.
bool printable(UChar32 c) {
    return c > 32 && (c < 127 || c >= 160);
}

Error invalid(std::string message) {
    return Error::make(ErrorCode::InvalidParams, message);
}

}  // namespace

Result<Unit> validate_rev(std::string_view rev) {
    // A leading "-" would be read as an option and ".." as a range: "main..dev" is refused,
    // "HEAD~2" passes.
    if (rev.empty() || rev.starts_with("-") || rev.find("..") != std::string_view::npos ||
        !all_code_points(rev, printable)) {
        return invalid(format("Referencia no válida: «{}».", {rev}));
    }
    return Unit{};
}

Result<Unit> validate_url(std::string_view url) {
    if (url.empty() || url.starts_with("-") || !all_code_points(url, printable)) {
        return invalid("La URL del repositorio no es válida.");
    }
    // Compared in lower case, so "EXT::" is refused too. With "ext::" git runs a command taken
    // from the address; "fd::" uses open file descriptors.
    std::string lower = lumvane::base::to_lower(url);
    if (lower.starts_with("ext::") || lower.starts_with("fd::")) {
        return invalid("Tipo de URL no permitido.");
    }
    return Unit{};
}

Result<Unit> validate_rel_path(std::string_view path) {
    auto refuse = [&] { return invalid(format("Ruta no válida: «{}».", {path})); };
    if (path.empty() || path.find('\0') != std::string_view::npos) return refuse();
    std::filesystem::path p{std::string(path)};
    if (p.has_root_directory() || p.has_root_name()) return refuse();
    // Whole components are compared, so "src/../x" and "sub/.git/config" are refused while "a..b"
    // and ".gitignore" pass.
    for (const auto& comp : p) {
        const std::string c = comp.string();
        if (c == ".." || c == ".git") return refuse();
    }
    return Unit{};
}

Result<Unit> validate_file_path(std::string_view path) {
    LV_TRY(validate_rel_path(path));
    // "." or "./" names the whole tree, never one file.
    std::filesystem::path p{std::string(path)};
    for (const auto& comp : p) {
        if (!comp.empty() && comp != ".") return Unit{};
    }
    return invalid(format("Ruta no válida: «{}».", {path}));
}

Result<Unit> validate_inside(const std::filesystem::path& root, const std::string& path) {
    if (files::folder_outside(root, path)) return invalid(format("Ruta no válida: «{}».", {path}));
    return Unit{};
}

Result<Unit> validate_paths(const std::vector<std::string>& paths) {
    if (paths.empty()) return invalid("No se ha indicado ningún archivo.");
    // One bad path refuses the whole list.
    for (const auto& p : paths) LV_TRY(validate_rel_path(p));
    return Unit{};
}

Result<Unit> validate_remote_name(std::string_view name) {
    // Letters and digits of any script pass, so "añadir/2" is accepted, while a blank or ":" is
    // refused.
    bool ok = !name.empty() && !name.starts_with("-") && all_code_points(name, [](UChar32 c) {
        return u_isalpha(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
               u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != 0 || c == '.' || c == '_' ||
               c == '-' || c == '/';
    });
    if (!ok) return invalid(format("Nombre de remoto no válido: «{}».", {name}));
    return Unit{};
}

}  // namespace lumvane::core::security
