/*
 * Brings the attachments of a send into the project's folder when that folder is a chat folder
 * under the chats root. import_if_chat returns one path per input, in the same order: the original
 * when it already lies in the project or could not be copied, otherwise the copy under "adjuntos".
 * Both sides are normalized for the inside test, and free_name picks a name not yet taken before
 * copy_entry writes to it.
 */
#include <system_error>

#include "assistant/chat/send.h"
#include "assistant/chat/work/attachments.h"
#include "assistant/transcripts/paths.h"
#include "base/text.h"

namespace lumvane::assistant::chat::send_request {

namespace fs = std::filesystem;

namespace {

// Strictly below `folder`, component by component.
bool inside_of(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    // Equal paths run out together, so the folder itself is not inside.
    return p != path.end();
}

bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as a taken name.
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

fs::path free_name(const fs::path& target, const fs::path& attachment) {
    fs::path name = attachment.filename();
    fs::path target_path = target / name;
    const std::string stem = lumvane::base::lossy_utf8_path(name.stem());
    const std::string ext = lumvane::base::lossy_utf8_path(name.extension());
    // With "photo.png" taken, the next tries are "photo 2.png" and "photo 3.png".
    for (uint64_t n = 2; exists_no_follow(target_path); ++n)
        target_path = target / (stem + " " + std::to_string(n) + ext);
    return target_path;
}

}  // namespace

std::vector<fs::path> import_if_chat(const fs::path& project,
                                     const std::vector<fs::path>& attachments,
                                     const fs::path& chats_root) {
    if (attachments.empty()) return attachments;
    if (!lumvane::assistant::transcripts::paths::chat_workspace::chat_folder(
            fs::path(lumvane::base::lossy_utf8_path(project)), chats_root))
        return attachments;
    const fs::path target = project / "adjuntos";
    const fs::path folder = lumvane::assistant::transcripts::paths::normalize(project);

    std::vector<fs::path> result;
    result.reserve(attachments.size());
    for (const fs::path& attachment : attachments) {
        if (inside_of(lumvane::assistant::transcripts::paths::normalize(attachment), folder)) {
            result.push_back(attachment);
            continue;
        }
        std::error_code ec;
        fs::create_directories(target, ec);
        if (ec || !fs::is_directory(target, ec)) {
            result.push_back(attachment);
            continue;
        }
        fs::path target_path = free_name(target, attachment);
        work::attachments::Count count;
        if (work::attachments::copy_entry(attachment, target_path, count)) {
            result.push_back(target_path);
        } else {
            // free_name found nothing at this path, so this removes what the failed copy left
            // behind.
            fs::remove_all(target_path, ec);
            result.push_back(attachment);
        }
    }
    return result;
}

}  // namespace lumvane::assistant::chat::send_request
