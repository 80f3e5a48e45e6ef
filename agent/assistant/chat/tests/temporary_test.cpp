#include "assistant/chat/work/temporary.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/process.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lumvane::assistant::chat::work::temporaries::is_safe_id;
using lumvane::assistant::chat::work::temporaries::TemporarySessions;
using lumvane::testing::read_file;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

struct Temporaries {
    TempDir dir;
    fs::path projects = dir / ".claude/projects";
    TemporarySessions sessions{dir / ".claude/lumvane/temporales.json", projects};

    Temporaries() { fs::create_directories(projects); }
    std::string list() const { return read_file(sessions.path()); }
};

TEST(IsSafeId, RefusesWhatCouldLeaveTheProjectFolder) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},     {".", false},
        {"..", false},   {"a/b", false},
        {"a\\b", false}, {std::string("a\0b", 3), false},
        {"...", true},   {"3f2b8c1e-7d4a-4c55-9a0e-1b2c3d4e5f60", true},
    };
    for (const auto& [id, safe] : cases) EXPECT_EQ(is_safe_id(id), safe) << id;
}

TEST(TemporarySessions, ReadsOnlyAnArrayOfTextsAndWritesItSortedAndCompact) {
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {"[\"b\",\"a\",\"a\"]", {"a", "b"}},
        {"  [ \"x\" ]\n", {"x"}},
        {"[]", {}},
        {"{\"a\":1}", {}},
        {"[\"a\",1]", {}},
        {"[\"a\"] []", {}},
        {"no", {}},
    };
    for (const auto& [text, ids] : cases) {
        Temporaries t;
        fs::create_directories(t.sessions.path().parent_path());
        write_file(t.sessions.path(), text);
        EXPECT_EQ(t.sessions.ids(), ids) << text;
    }
    Temporaries t;
    EXPECT_TRUE(t.sessions.ids().empty());  // no file yet
    t.sessions.save({"b", "a"});
    EXPECT_EQ(t.list(), "[\"a\",\"b\"]");
    t.sessions.save({});
    EXPECT_EQ(t.list(), "[]");
    t.sessions.add("../fuera");
    EXPECT_EQ(t.list(), "[]");
}

TEST(TemporarySessions, PurgeDeletesEverywhereWithoutFollowingLinks) {
    Temporaries t;
    TempDir outside;
    write_file(outside / "objetivo.jsonl", "fuera");
    write_file(outside / "dentro/a.jsonl", "no se toca");
    fs::create_directories(t.projects / "p1/a/subagents");
    write_file(t.projects / "p1/a.jsonl", "1");
    write_file(t.projects / "p1/a/subagents/x.jsonl", "x");
    write_file(t.projects / "p2/a.jsonl", "2");
    fs::create_directories(t.projects / "p3");
    fs::create_symlink(outside / "objetivo.jsonl", t.projects / "p3/a.jsonl");
    // A project entry that is itself a link is not entered.
    fs::create_directory_symlink(outside / "dentro", t.projects / "enlace");
    write_file(t.projects / "p1/b.jsonl", "b");
    t.sessions.save({"a", "b"});

    t.sessions.purge("a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p1/a.jsonl")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p1/a")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p2/a.jsonl")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p3/a.jsonl")));
    EXPECT_EQ(read_file(outside / "objetivo.jsonl"), "fuera");
    EXPECT_EQ(read_file(outside / "dentro/a.jsonl"), "no se toca");
    EXPECT_TRUE(fs::exists(t.projects / "p1/b.jsonl"));
    EXPECT_TRUE(fs::is_directory(t.projects / "p3"));
    EXPECT_EQ(t.list(), "[\"b\"]");

    // Not listed: nothing is deleted and the list is not rewritten.
    write_file(t.projects / "p1/c.jsonl", "c");
    t.sessions.purge("c");
    EXPECT_TRUE(fs::exists(t.projects / "p1/c.jsonl"));
    EXPECT_EQ(t.list(), "[\"b\"]");
}

TEST(TemporarySessions, UnsafeListedIdsLeaveTheListWithoutTouchingFiles) {
    Temporaries t;
    write_file(t.projects / "p1/keep.jsonl", "k");
    write_file(t.dir / ".claude/x.jsonl", "x");
    // Written by hand: the engine never lists such ids.
    fs::create_directories(t.sessions.path().parent_path());
    write_file(t.sessions.path(), "[\"a\\u0000b\",\"..\",\"b\"]");
    t.sessions.purge(std::string("a\0b", 3));
    t.sessions.purge("..");
    EXPECT_EQ(t.list(), "[\"b\"]");
    EXPECT_TRUE(fs::exists(t.projects / "p1/keep.jsonl"));
    EXPECT_TRUE(fs::exists(t.dir / ".claude/x.jsonl"));
    EXPECT_TRUE(fs::is_directory(t.projects / "p1"));
}

// Makes the folder's entries undeletable, for root too; false when this
// machine cannot.
bool block_on(const fs::path& folder, bool blocked) {
    if (::geteuid() != 0) {
        fs::permissions(
            folder, blocked ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
        return true;
    }
    auto r = lumvane::base::run_capture(
        {.program = "/usr/bin/chattr", .args = {blocked ? "+i" : "-i", folder.string()}});
    return r && r->exit_code == 0;
}

TEST(TemporarySessions, AFailedDeletionKeepsTheIdListed) {
    Temporaries t;
    write_file(t.projects / "p1/a/f.jsonl", "f");
    write_file(t.projects / "p2/a.jsonl", "2");
    t.sessions.save({"a"});
    if (!block_on(t.projects / "p1/a", true)) GTEST_SKIP() << "no way to lock a folder here";
    t.sessions.purge("a");
    block_on(t.projects / "p1/a", false);
    EXPECT_EQ(t.list(), "[\"a\"]");
    EXPECT_FALSE(fs::exists(t.projects / "p2/a.jsonl"));  // the walk went on
}

TEST(TemporarySessions, ConcurrentAddsAreNeverLost) {
    Temporaries t;
    auto aggregate = [&](char prefix) {
        for (int i = 0; i < 100; ++i) t.sessions.add(std::string(1, prefix) + std::to_string(i));
    };
    std::thread one(aggregate, 'a');
    std::thread other(aggregate, 'b');
    one.join();
    other.join();
    EXPECT_EQ(t.sessions.ids().size(), 200u);
}

}  // namespace
