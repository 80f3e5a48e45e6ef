/*
 * Tests the SQLite store of opened repositories, both as a file made by open_in() and in memory.
 * Rows go in through remember() under an id and are read back through recent() and path_of(), with
 * forget() removing them. A few checks query the raw handle for what those calls do not show.
 */
#include <gtest/gtest.h>

#include "core/store/store.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using lumvane::testing::TempDir;

TEST(Store, CreatesFolderFileAndTablesAndKeepsRowsAcrossOpens) {
    TempDir dir;
    auto data = dir / "a/b/Lumvane";
    {
        // None of the folders in the path exist yet. The inner scope ends this store before the
        // next one opens, so the row read later comes from the file.
        auto s = Store::open_in(data);
        ASSERT_TRUE(s) << s.error().debug();
        ASSERT_TRUE(s->remember("id1", "/r/one", "one", 10));
    }
    EXPECT_TRUE(std::filesystem::exists(data / "lumvane.sqlite3"));
    auto s = Store::open_in(data);
    ASSERT_TRUE(s);
    auto p = s->path_of("id1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->value_or(""), "/r/one");
    sqlite3_stmt* st = nullptr;
    // Preparing this fails if the settings table is missing; a count of 0 shows it starts empty.
    ASSERT_EQ(sqlite3_prepare_v2(s->handle(), "SELECT count(*) FROM settings", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    st = nullptr;
    sqlite3_prepare_v2(s->handle(), "PRAGMA journal_mode", -1, &st, nullptr);
    sqlite3_step(st);
    // The text belongs to the statement, so it is compared before finalizing.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
}

TEST(Store, UpsertKeepsPathAndRefreshesNameAndTime) {
    auto s = Store::open(":memory:");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->remember("id", "/r/a", "a", 1));
    // Same id with another path: the first path stays, while name and time are replaced.
    ASSERT_TRUE(s->remember("id", "/r/other", "b", 5));
    auto rows = s->recent(10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].path, "/r/a");
    EXPECT_EQ((*rows)[0].name, "b");
    EXPECT_EQ((*rows)[0].last_opened, 5);
}

TEST(Store, RecentOrderLimitExistsAndForget) {
    TempDir dir;
    std::filesystem::create_directories(dir / "live/.git");
    std::filesystem::create_directories(dir / "linked");
    // A linked worktree has a .git file instead of a folder, and that counts as existing too.
    lumvane::testing::write_file(dir / "linked/.git", "gitdir: /elsewhere\n");
    auto s = Store::open(":memory:");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->remember("1", (dir / "live").string(), "live", 100));
    ASSERT_TRUE(s->remember("2", (dir / "gone").string(), "gone", 300));
    ASSERT_TRUE(s->remember("3", (dir / "linked").string(), "linked", 200));
    auto rows = s->recent(50);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    // Newest first: times 300, 200 and 100 give ids 2, 3 and 1.
    EXPECT_EQ((*rows)[0].id, "2");
    EXPECT_FALSE((*rows)[0].exists);
    EXPECT_EQ((*rows)[1].id, "3");
    EXPECT_TRUE((*rows)[1].exists);
    EXPECT_TRUE((*rows)[2].exists);
    EXPECT_EQ(s->recent(0)->size(), 0u);
    EXPECT_EQ(s->recent(2)->size(), 2u);
    ASSERT_TRUE(s->forget("2"));
    // Forgetting an unknown id succeeds.
    ASSERT_TRUE(s->forget("never-stored"));
    EXPECT_EQ(s->recent(50)->size(), 2u);
    // A missing id is a successful result holding no value, not an error.
    EXPECT_FALSE(s->path_of("2")->has_value());
    lumvane::base::json j = (*rows)[0];
    EXPECT_EQ(j.dump(),
              "{\"exists\":false,\"id\":\"2\",\"lastOpened\":300,\"name\":\"gone\",\"path\":\"" +
                  (dir / "gone").string() + "\"}");
}

TEST(Store, UnwritableFolderFails) {
    if (::geteuid() == 0) {
        // root ignores permissions: use a path under a regular file instead.
        TempDir dir;
        lumvane::testing::write_file(dir / "file", "x");
        // A folder cannot be made beneath a regular file, even by root.
        auto s = Store::open_in(dir / "file/sub");
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().code, ErrorCode::Internal);
        EXPECT_TRUE(s.error().message.starts_with("Error de entrada/salida: "));
        return;
    }
    auto s = Store::open_in("/proc/lumvane-no");
    ASSERT_FALSE(s);
}
