#include <charconv>

#include "base/text.h"
#include "core/git/exact_paths.h"
#include "core/git/history.h"

namespace lumvane::core::history {

using lumvane::base::format;
using lumvane::base::trim;

namespace {

Error missing_at_revision(const std::string& path) {
    return Error::make(ErrorCode::NotFound, format("«{}» no existe en esa versión.", {path}));
}

Error too_large() {
    return Error::make(ErrorCode::InvalidParams, "El archivo es demasiado grande para mostrarlo.");
}

}  // namespace

Result<std::string> file_at(const Repo& repo, const std::string& rev, const std::string& path) {
    LV_TRY(security::validate_file_path(path));
    auto id = repo.resolve(rev);
    if (!id) return std::move(id).error();
    // Spelt as the diff methods spell it: "rev:dir//x" and "rev:dir/./x"
    // name nothing.
    std::string object = *id + ":" + exact::normal_form(path);

    // A folder is a tree: git would show its listing as if it were the file.
    auto type = repo.text({"cat-file", "-t", object});
    if (!type || trim(*type) != "blob") return missing_at_revision(path);

    // Ask for the size first so that a huge blob is refused without being read.
    auto size = repo.text({"cat-file", "-s", object});
    if (!size) return missing_at_revision(path);
    std::string_view digits = trim(*size);
    uint64_t bytes_in_blob = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes_in_blob);
    bool readable = ec == std::errc() && end == digits.data() + digits.size();
    if (!readable || bytes_in_blob > kMaxShownFileBytes) return too_large();

    auto out = repo.run({"show", object, "--"});
    if (!out) return missing_at_revision(path);
    const std::string& bytes = out->stdout_bytes;
    if (bytes.size() > kMaxShownFileBytes) return too_large();
    if (std::string_view(bytes).substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) {
        return Error::make(ErrorCode::InvalidParams,
                           "El archivo es binario y no se puede mostrar como texto.");
    }
    return lumvane::base::lossy_utf8(bytes);
}

}  // namespace lumvane::core::history
