/*
 * Exercises the preferences store on real files in temporary folders: the exact bytes written,
 * unusable content, failed writes and two threads at once. Several tests change the store through
 * FileDefaults and then compare the raw file, so a wrong format cannot hide behind a reader that
 * accepts it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "assistant/account/preferences.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using lumvane::assistant::account::preferences::FileDefaults;
using lumvane::base::json;
using lumvane::testing::read_file;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

namespace {

// Must match the name that write_atomically builds from the target and this process's id, so that
// the tests can look for leftovers.
std::string tmp_name() {
    return "claude-preferencias.tmp-" + std::to_string(::getpid());
}

}  // namespace

TEST(Preferences, WritesSortedPrettyJsonWithoutFinalLineFeed) {
    TempDir dir;
    // The parent folders do not exist yet, so the first set has to create them.
    fs::path file = dir / "datos/lumvane/claude-preferencias.json";
    FileDefaults prefs(file);
    prefs.set("b", 1);
    // Set after "b" yet expected before it: the order comes from the keys, not from the calls.
    prefs.set("a", json::array({"x"}));
    EXPECT_EQ(read_file(file), "{\n  \"a\": [\n    \"x\"\n  ],\n  \"b\": 1\n}");

    prefs.set("slashCommands", json::array({"clear", "compact"}));
    prefs.set("e", json::object());
    prefs.set("f", json::array());
    prefs.set("b", json{{"z", 1}, {"y", 2}});
    EXPECT_EQ(read_file(file),
              "{\n  \"a\": [\n    \"x\"\n  ],\n  \"b\": {\n    \"y\": 2,\n    \"z\": 1\n  },\n"
              "  \"e\": {},\n  \"f\": [],\n  \"slashCommands\": [\n    \"clear\",\n"
              "    \"compact\"\n  ]\n}");

    std::string before = read_file(file);
    // Removing an absent key still rewrites the file, and the bytes must come out the same.
    prefs.remove("absent");
    EXPECT_EQ(read_file(file), before);
    prefs.remove("b");
    EXPECT_FALSE(prefs.value("b"));
    EXPECT_EQ(prefs.value("a"), json::array({"x"}));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(fs::exists(file.parent_path() / tmp_name()));
}

TEST(Preferences, OtherContentReadsAsEmpty) {
    struct Row {
        const char* what;
        std::string content;
    };
    const Row rows[] = {
        {"an array", "[1, 2]"}, {"malformed", "{\"a\": "}, {"a text", "\"x\""}, {"empty", ""}};
    for (const Row& r : rows) {
        TempDir dir;
        fs::path file = dir / "claude-preferencias.json";
        write_file(file, r.content);
        FileDefaults prefs(file);
        EXPECT_TRUE(FileDefaults::read(file).empty()) << r.what;
        EXPECT_FALSE(prefs.value("a")) << r.what;
        // Nothing of the old content is merged; only the new key remains.
        prefs.set("k", "v");
        EXPECT_EQ(read_file(file), "{\n  \"k\": \"v\"\n}") << r.what;
    }
}

TEST(Preferences, TextsOnlyFromStrings) {
    TempDir dir;
    FileDefaults prefs(dir / "claude-preferencias.json");
    prefs.set("n", 3);
    prefs.set_string("agent.s1", "revisor");
    EXPECT_EQ(prefs.string("n"), std::nullopt);
    EXPECT_EQ(prefs.value("n"), json(3));
    EXPECT_EQ(prefs.string("agent.s1"), "revisor");
    EXPECT_EQ(prefs.string("missing"), std::nullopt);
}

TEST(Preferences, FailedWritesLeaveNothingBehind) {
    TempDir dir;
    fs::path file = dir / "claude-preferencias.json";
    FileDefaults prefs(file);

    // A text that is not valid UTF-8 cannot be written: the file keeps what it had.
    prefs.set("a", 1);
    // Strict dumping throws on the byte 0xFF before a file is opened, so set returns with the old
    // file in place.
    prefs.set("bad", std::string("x\xFF"));
    EXPECT_EQ(read_file(file), "{\n  \"a\": 1\n}");

    // The rename fails onto a folder; the temporary file is removed.
    fs::remove(file);
    // A folder in the file's place makes the rename fail after the temporary file was written in
    // full.
    fs::create_directory(file);
    prefs.set("a", 2);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(fs::exists(dir / tmp_name()));
    // Called directly because set drops the error code that is checked here.
    auto result = lumvane::assistant::account::write_atomically(file, "{}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::is_a_directory);
    EXPECT_FALSE(fs::exists(dir / tmp_name()));

    // A path without an extension gets the temporary one added.
    fs::create_directory(dir / "plain");
    EXPECT_FALSE(lumvane::assistant::account::write_atomically(dir / "plain", "x"));
    EXPECT_FALSE(fs::exists(dir / ("plain.tmp-" + std::to_string(::getpid()))));
    ASSERT_TRUE(lumvane::assistant::account::write_atomically(dir / "otro", "x"));
    EXPECT_EQ(read_file(dir / "otro"), "x");
}

TEST(Preferences, ConcurrentSetsKeepEveryKey) {
    TempDir dir;
    FileDefaults prefs(dir / "claude-preferencias.json");
    auto writer = [&prefs](const std::string& prefix) {
        // Each set rewrites the whole file, so one lost update would drop a key: 2 writers with 40
        // keys each must leave 80.
        for (int i = 0; i < 40; ++i) prefs.set(prefix + std::to_string(i), i);
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    EXPECT_EQ(FileDefaults::read(prefs.path()).size(), 80u);
}
