#include "assistant/chat/trabajo/temporales.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/process.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine::trabajo::temporales::is_safe_id;
using engine::trabajo::temporales::TemporarySessions;
using lumvane::testing::read_file;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

struct Temporales {
    TempDir dir;
    fs::path projects = dir / ".claude/projects";
    TemporarySessions sesiones{dir / ".claude/lumvane/temporales.json", projects};

    Temporales() { fs::create_directories(projects); }
    std::string lista() const { return read_file(sesiones.path()); }
};

TEST(IsSafeId, RefusesWhatCouldLeaveTheProjectFolder) {
    const std::vector<std::pair<std::string, bool>> casos = {
        {"", false},     {".", false},
        {"..", false},   {"a/b", false},
        {"a\\b", false}, {std::string("a\0b", 3), false},
        {"...", true},   {"3f2b8c1e-7d4a-4c55-9a0e-1b2c3d4e5f60", true},
    };
    for (const auto& [id, seguro] : casos) EXPECT_EQ(is_safe_id(id), seguro) << id;
}

TEST(TemporarySessions, ReadsOnlyAnArrayOfTextsAndWritesItSortedAndCompact) {
    const std::vector<std::pair<std::string, std::set<std::string>>> casos = {
        {"[\"b\",\"a\",\"a\"]", {"a", "b"}},
        {"  [ \"x\" ]\n", {"x"}},
        {"[]", {}},
        {"{\"a\":1}", {}},
        {"[\"a\",1]", {}},
        {"[\"a\"] []", {}},
        {"no", {}},
    };
    for (const auto& [texto, ids] : casos) {
        Temporales t;
        fs::create_directories(t.sesiones.path().parent_path());
        write_file(t.sesiones.path(), texto);
        EXPECT_EQ(t.sesiones.ids(), ids) << texto;
    }
    Temporales t;
    EXPECT_TRUE(t.sesiones.ids().empty());  // no file yet
    t.sesiones.guardar({"b", "a"});
    EXPECT_EQ(t.lista(), "[\"a\",\"b\"]");
    t.sesiones.guardar({});
    EXPECT_EQ(t.lista(), "[]");
    t.sesiones.add("../fuera");
    EXPECT_EQ(t.lista(), "[]");
}

TEST(TemporarySessions, PurgeDeletesEverywhereWithoutFollowingLinks) {
    Temporales t;
    TempDir fuera;
    write_file(fuera / "objetivo.jsonl", "fuera");
    write_file(fuera / "dentro/a.jsonl", "no se toca");
    fs::create_directories(t.projects / "p1/a/subagents");
    write_file(t.projects / "p1/a.jsonl", "1");
    write_file(t.projects / "p1/a/subagents/x.jsonl", "x");
    write_file(t.projects / "p2/a.jsonl", "2");
    fs::create_directories(t.projects / "p3");
    fs::create_symlink(fuera / "objetivo.jsonl", t.projects / "p3/a.jsonl");
    // A project entry that is itself a link is not entered.
    fs::create_directory_symlink(fuera / "dentro", t.projects / "enlace");
    write_file(t.projects / "p1/b.jsonl", "b");
    t.sesiones.guardar({"a", "b"});

    t.sesiones.purge("a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p1/a.jsonl")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p1/a")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p2/a.jsonl")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.projects / "p3/a.jsonl")));
    EXPECT_EQ(read_file(fuera / "objetivo.jsonl"), "fuera");
    EXPECT_EQ(read_file(fuera / "dentro/a.jsonl"), "no se toca");
    EXPECT_TRUE(fs::exists(t.projects / "p1/b.jsonl"));
    EXPECT_TRUE(fs::is_directory(t.projects / "p3"));
    EXPECT_EQ(t.lista(), "[\"b\"]");

    // Not listed: nothing is deleted and the list is not rewritten.
    write_file(t.projects / "p1/c.jsonl", "c");
    t.sesiones.purge("c");
    EXPECT_TRUE(fs::exists(t.projects / "p1/c.jsonl"));
    EXPECT_EQ(t.lista(), "[\"b\"]");
}

TEST(TemporarySessions, UnsafeListedIdsLeaveTheListWithoutTouchingFiles) {
    Temporales t;
    write_file(t.projects / "p1/keep.jsonl", "k");
    write_file(t.dir / ".claude/x.jsonl", "x");
    // Written by hand: the engine never lists such ids.
    fs::create_directories(t.sesiones.path().parent_path());
    write_file(t.sesiones.path(), "[\"a\\u0000b\",\"..\",\"b\"]");
    t.sesiones.purge(std::string("a\0b", 3));
    t.sesiones.purge("..");
    EXPECT_EQ(t.lista(), "[\"b\"]");
    EXPECT_TRUE(fs::exists(t.projects / "p1/keep.jsonl"));
    EXPECT_TRUE(fs::exists(t.dir / ".claude/x.jsonl"));
    EXPECT_TRUE(fs::is_directory(t.projects / "p1"));
}

// Makes the folder's entries undeletable, for root too; false when this
// machine cannot.
bool bloquear(const fs::path& folder, bool bloqueado) {
    if (::geteuid() != 0) {
        fs::permissions(folder, bloqueado ? fs::perms::owner_read | fs::perms::owner_exec
                                          : fs::perms::owner_all);
        return true;
    }
    auto r = lumvane::base::run_capture(
        {.program = "/usr/bin/chattr", .args = {bloqueado ? "+i" : "-i", folder.string()}});
    return r && r->exit_code == 0;
}

TEST(TemporarySessions, AFailedDeletionKeepsTheIdListed) {
    Temporales t;
    write_file(t.projects / "p1/a/f.jsonl", "f");
    write_file(t.projects / "p2/a.jsonl", "2");
    t.sesiones.guardar({"a"});
    if (!bloquear(t.projects / "p1/a", true)) GTEST_SKIP() << "no way to lock a folder here";
    t.sesiones.purge("a");
    bloquear(t.projects / "p1/a", false);
    EXPECT_EQ(t.lista(), "[\"a\"]");
    EXPECT_FALSE(fs::exists(t.projects / "p2/a.jsonl"));  // the walk went on
}

TEST(TemporarySessions, ConcurrentAddsAreNeverLost) {
    Temporales t;
    auto agregar = [&](char prefijo) {
        for (int i = 0; i < 100; ++i) t.sesiones.add(std::string(1, prefijo) + std::to_string(i));
    };
    std::thread uno(agregar, 'a');
    std::thread otro(agregar, 'b');
    uno.join();
    otro.join();
    EXPECT_EQ(t.sesiones.ids().size(), 200u);
}

}  // namespace
