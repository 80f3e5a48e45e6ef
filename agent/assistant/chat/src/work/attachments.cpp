/*
 * Copies a file, folder or link to a new path, going down through folders, and stops at the first
 * error or when a limit is passed. One Count is passed by reference through the whole recursion,
 * so the limits apply to the tree and not to each folder. What was copied before a failure stays
 * on disk.
 */
#include "assistant/chat/work/attachments.h"

#include <sys/stat.h>

namespace lumvane::assistant::chat::work::attachments {

namespace fs = std::filesystem;
using lumvane::base::unexpected;
using lumvane::base::Unit;

namespace {

Result failure(std::error_code ec) {
    return unexpected(CopyFailure{ec, ec.message()});
}

}  // namespace

// Adds first and then compares, so a total exactly at a limit still passes. Folders and links
// count as one entry of zero bytes.
Result Count::add_up(uint64_t size) {
    entries += 1;
    bytes += size;
    if (entries > kMaxEntries || bytes > kMaxBytes)
        return unexpected(CopyFailure{std::make_error_code(std::errc::io_error),
                                      "demasiado grande para adjuntarlo"});
    return Unit{};
}

Result copy_entry(const fs::path& source, const fs::path& target, Count& count) {
    std::error_code ec;
    // The link itself is examined, not what it leads to, so a link to a parent folder cannot make
    // the recursion endless.
    fs::file_status state = fs::symlink_status(source, ec);
    if (ec) return failure(ec);
    if (!fs::exists(state))
        return failure(std::make_error_code(std::errc::no_such_file_or_directory));

    if (fs::is_directory(state)) {
        if (auto r = count.add_up(0); !r) return r;
        // For a folder that already exists create_directory returns false with no error; that is
        // turned into file_exists so the copy never merges into it.
        if (!fs::create_directory(target, ec) || ec)
            return failure(ec ? ec : std::make_error_code(std::errc::file_exists));
        fs::directory_iterator it(source, ec);
        if (ec) return failure(ec);
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return failure(ec);
            if (auto r = copy_entry(it->path(), target / it->path().filename(), count); !r)
                return r;
        }
        // A failed increment turns the iterator into the end one, so the loop stops as if finished
        // and only this check tells the two apart.
        if (ec) return failure(ec);
        return Unit{};
    }

    if (fs::is_symlink(state)) {
        if (auto r = count.add_up(0); !r) return r;
        // The link's text is copied as it stands, so a relative link resolves from its new place.
        fs::path link_target = fs::read_symlink(source, ec);
        if (ec) return failure(ec);
        fs::create_symlink(link_target, target, ec);
        if (ec) return failure(ec);
        return Unit{};
    }

    if (!fs::is_regular_file(state))
        return failure(std::make_error_code(std::errc::operation_not_supported));
    uintmax_t size = fs::file_size(source, ec);
    if (ec) return failure(ec);
    if (auto r = count.add_up(size); !r) return r;
    // With no options an existing target is an error, not overwritten.
    fs::copy_file(source, target, fs::copy_options::none, ec);
    if (ec) return failure(ec);
    return Unit{};
}

}  // namespace lumvane::assistant::chat::work::attachments
