/*
 * Checks path cleaning, the recognition of worktrees and chat workspaces, and the naming and
 * creation of workspace folders. Most tests are tables of plain strings that need nothing on disk;
 * only the last one creates folders, in a temporary directory. There the order of calls counts,
 * because a number is added to a name only when an earlier call has already taken it.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "assistant/transcripts/paths.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumvane::assistant::transcripts::paths;

TEST(Paths, NormalizeIsLexical) {
    struct Row {
        const char* in;
        // A ".." with nothing left to remove is dropped, also in a relative path: "a/../../b"
        // gives "b". Input that cancels out completely gives an empty path, or "/" if it was
        // absolute.
        const char* want;
    } rows[] = {
        {"/a/./b/../c/", "/a/c"},
        {"/..", "/"},
        {"a/../../b", "b"},
        {"../x", "x"},
        {"/a//b///", "/a/b"},
        {"/a/b/.", "/a/b"},
        {"/a/b/../..", "/"},
        {"", ""},
        {"./.", ""},
        {"/", "/"},
    };
    // fs::path compares element by element and a trailing slash adds an empty element, so a slash
    // left at the end would fail the row.
    for (const auto& row : rows) EXPECT_EQ(normalize(row.in), fs::path(row.want)) << row.in;
    EXPECT_EQ(normalize("/repo/x/"), normalize("/repo/./x"));
}

TEST(Paths, NameAndWorktree) {
    EXPECT_EQ(name("/home/ana/proyecto"), "proyecto");
    EXPECT_EQ(name("/home/ana/proyecto/"), "proyecto");
    EXPECT_EQ(name("/"), "");
    // The path is cleaned first, which leaves the root, and the root has no name.
    EXPECT_EQ(name("/a/.."), "");
    // A byte that is not valid UTF-8 becomes U+FFFD, written here as its three bytes.
    EXPECT_EQ(name("/a/b\xff"), "b\xEF\xBF\xBD");

    using Pair = std::pair<std::string, std::string>;
    struct Row {
        const char* in;
        // The repo and the worktree name; whatever follows the name is ignored. An empty name is
        // no worktree, whereas an empty repo is accepted. Backslashes work as separators too and
        // are kept in the repo part.
        std::optional<Pair> want;
    } rows[] = {
        {"/r/repo/.claude/worktrees/w/src/x", Pair{"/r/repo", "w"}},
        {"/r/repo/.claude/worktrees/w", Pair{"/r/repo", "w"}},
        {"/r/repo/.claude/worktrees/", std::nullopt},
        {"C:\\r\\repo\\.claude\\worktrees\\w\\src", Pair{"C:\\r\\repo", "w"}},
        {"/.claude/worktrees/w", Pair{"", "w"}},
        {"/r/repo/.claude/other/w", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(worktree(row.in), row.want) << row.in;
}

TEST(Paths, ChatFolderMapsBackToTheWorkspace) {
    const fs::path root = "/data/claude-chats";
    EXPECT_EQ(chat_workspace::chat_folder("/data/claude-chats/2024-05-01 hola/src/a.txt", root),
              fs::path("/data/claude-chats/2024-05-01 hola"));
    EXPECT_EQ(
        chat_workspace::chat_folder("/data/./claude-chats/w/", fs::path("/data/claude-chats/")),
        fs::path("/data/claude-chats/w"));
    // The root itself is not a workspace; at least one folder below it is needed.
    EXPECT_EQ(chat_workspace::chat_folder(root, root), std::nullopt);
    // Shares the root's leading characters but not its last component, so comparing bare string
    // prefixes would wrongly accept it.
    EXPECT_EQ(chat_workspace::chat_folder("/data/claude-chats-x/w", root), std::nullopt);
    EXPECT_EQ(chat_workspace::chat_folder("/elsewhere", root), std::nullopt);
}

TEST(Paths, FolderNameOfAFirstMessage) {
    struct Row {
        // One message is written as two literals because the "d" of "dos" is a hex digit and would
        // be read as part of the escape before it.
        const char* message;
        // At most six words and 40 characters. "siete" would still fit at 36 characters, so there
        // the word limit decides; "palabr" ends exactly at 40. In the alphabet row the cut falls
        // just after a space, which is trimmed and leaves 39. If nothing usable remains, the name
        // is "conversación".
        const char* want;
    } rows[] = {
        {"Hola: mundo/ prueba", "Hola mundo prueba"},
        {"uno dos tres cuatro cinco seis siete ocho nueve diez", "uno dos tres cuatro cinco seis"},
        {"Supercalifragilistico espialidoso palabra muy larga",
         "Supercalifragilistico espialidoso palabr"},
        {"abcdefghijklmnopqrstuvwxyz abcdefghijkl mnop", "abcdefghijklmnopqrstuvwxyz abcdefghijkl"},
        {"...", "conversación"},
        {"\"*/:<>?\\|", "conversación"},
        {"  .hola.  ", "hola"},
        {"línea\x01uno\xE2\x80\xA8"
         "dos\xC2\x85tres",
         "línea uno dos tres"},
        {"año ñandú", "año ñandú"},
    };
    for (const auto& row : rows) EXPECT_EQ(chat_workspace::folder_name(row.message), row.want);
}

TEST(Paths, CreateNumbersWorkspacesOfTheSameDay) {
    lumvane::testing::TempDir tmp;
    const fs::path root = tmp / "datos/claude-chats";
    const auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // The expected date is worked out in local time from the same instant that is passed to
    // create, so the test holds in any time zone.
    localtime_r(&secs, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);

    auto first = chat_workspace::create(root, "Hola: mundo/ prueba", now);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, root / (std::string(date) + " Hola mundo prueba"));
    // The same message on the same day finds the first folder in place and gets " 2" at the end.
    auto second = chat_workspace::create(root, "Hola: mundo/ prueba", now);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, root / (std::string(date) + " Hola mundo prueba 2"));
    auto dots = chat_workspace::create(root, "....", now);
    ASSERT_TRUE(dots);
    EXPECT_EQ(*dots, root / (std::string(date) + " conversación"));
    EXPECT_TRUE(fs::is_directory(*first) && fs::is_directory(*second) && fs::is_directory(*dots));

    lumvane::testing::write_file(tmp / "archivo", "x");
    // A regular file stands where a parent folder is needed, so creation must fail and report it
    // through the returned error, not through an exception.
    auto blocked = chat_workspace::create(tmp / "archivo/chats", "hola", now);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error());
}
