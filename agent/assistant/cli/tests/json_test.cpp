/*
 * Checks the readers that pull typed fields out of JSON of unknown shape, the compact text form of
 * a JSON value, and the functions that extend a child process's environment. The readers answer
 * nullopt or an empty list on a wrong type instead of converting or failing. The environment
 * functions change the map they are given, so the tests look at that map after each call.
 */
#include <gtest/gtest.h>

#include "assistant/cli/json.h"
#include "assistant/cli/runner.h"

using lumvane::assistant::cli::Json;
namespace cj = lumvane::assistant::cli::json;

TEST(JsonReaders, ToleratesEveryWrongShape) {
    // Several values nearly fit the type asked for: "5" is not an integer, 1 is not a boolean, and
    // an object is not a list.
    Json v = Json::parse(R"({"t":"x","n":5,"s":"5","b":true,"uno":1,"l":[1,"a"],"o":{"k":1},
                             "z":null})");
    EXPECT_EQ(cj::text(v, "t"), "x");
    EXPECT_EQ(cj::text(v, "n"), std::nullopt);
    EXPECT_EQ(cj::text(v, "falta"), std::nullopt);
    EXPECT_EQ(cj::integer(v, "s"), std::nullopt);
    EXPECT_EQ(cj::boolean(v, "uno"), std::nullopt);
    EXPECT_EQ(cj::boolean(v, "b"), true);
    EXPECT_EQ(cj::list(v, "l").size(), 2u);
    EXPECT_TRUE(cj::list(v, "o").empty());
    EXPECT_TRUE(cj::list(v, "z").empty());
    // The value itself may not be an object, so the readers have to check that before looking up a
    // key.
    for (const Json& not_object : {Json::parse("[1]"), Json("t"), Json(nullptr)}) {
        EXPECT_EQ(cj::text(not_object, "t"), std::nullopt);
        EXPECT_EQ(cj::integer(not_object, "n"), std::nullopt);
        EXPECT_EQ(cj::boolean(not_object, "b"), std::nullopt);
        EXPECT_TRUE(cj::list(not_object, "l").empty());
    }
}

TEST(JsonReaders, WholeNumbers) {
    struct Case {
        const char* number;
        std::optional<int64_t> expected;
    };
    // Whole means the value, not the spelling, so 3.0 is 3. The range check must come before any
    // conversion: 18446744073709551615 simply cast to int64_t would turn into -1.
    const Case cases[] = {
        {"3", 3},
        {"3.0", 3},
        {"3.5", std::nullopt},
        {"-7.0", -7},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1e19", std::nullopt},
        {"9.1e18", 9100000000000000000},
    };
    for (const auto& c : cases) {
        Json v = Json::parse(std::string(R"({"n":)") + c.number + "}");
        EXPECT_EQ(cj::integer(v, "n"), c.expected) << c.number;
    }
    // JSON text can't express these two, so they go in as ready-made values.
    EXPECT_EQ(cj::as_integer(Json(std::nan(""))), std::nullopt);
    EXPECT_EQ(cj::as_integer(Json(-INFINITY)), std::nullopt);
}

TEST(JsonText, SortedCompactWithEscapedSlashes) {
    Json v = Json::parse(R"({"path":"/tmp/a","b":1})");
    // Keys come out sorted, whatever their order in the input. Escaping the slash changes only the
    // spelling, as the parse back to an equal value shows.
    EXPECT_EQ(cj::as_escaped_text(v), R"({"b":1,"path":"\/tmp\/a"})");
    EXPECT_EQ(Json::parse(cj::as_escaped_text(v)), v);
    EXPECT_EQ(cj::as_escaped_text(Json::parse(R"({"k":"a\"b\n«ñ»"})")), R"({"k":"a\"b\n«ñ»"})");
}

TEST(Environment, PrependsFoldersToPath) {
    using lumvane::assistant::cli::runner::Environment;
    struct Case {
        Environment before;
        std::string path;
    };
    // A missing or empty PATH falls back to /usr/bin:/bin, so the child can still find the system
    // tools. Names are case-sensitive: "Path" is left alone and PATH is added beside it.
    const Case cases[] = {
        {{}, "a:b:/usr/bin:/bin"},
        {{{"PATH", ""}}, "a:b:/usr/bin:/bin"},
        {{{"PATH", "/x:/y"}}, "a:b:/x:/y"},
        {{{"Path", "/z"}}, "a:b:/usr/bin:/bin"},
    };
    for (const auto& c : cases) {
        Environment e = c.before;
        lumvane::assistant::cli::runner::prepend_paths(e, {"a", "b"});
        EXPECT_EQ(e["PATH"], c.path);
        // Reading e["Path"] without this check would insert an empty entry and upset the size
        // check below.
        if (c.before.count("Path")) {
            EXPECT_EQ(e["Path"], "/z");
        }
        EXPECT_EQ(e.size(), c.before.count("Path") ? 2u : 1u);
    }
}

// Configuration for every git the child starts goes after what the
// environment already gives git, and a count git would refuse is replaced.
TEST(Environment, AddsGitConfigAfterTheOnesThere) {
    using lumvane::assistant::cli::runner::Environment;
    const std::vector<std::pair<std::string, std::string>> entries = {{"a.b", "1"}, {"c.d", "2"}};
    Environment empty;
    lumvane::assistant::cli::runner::add_git_config(empty, entries);
    EXPECT_EQ(empty, (Environment{{"GIT_CONFIG_COUNT", "2"},
                                  {"GIT_CONFIG_KEY_0", "a.b"},
                                  {"GIT_CONFIG_VALUE_0", "1"},
                                  {"GIT_CONFIG_KEY_1", "c.d"},
                                  {"GIT_CONFIG_VALUE_1", "2"}}));
    Environment given{
        {"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "x.y"}, {"GIT_CONFIG_VALUE_0", "z"}};
    lumvane::assistant::cli::runner::add_git_config(given, entries);
    // One entry was there and two are added, so the count is 3. The new ones take indexes 1 and 2,
    // and index 0 keeps its old key.
    EXPECT_EQ(given["GIT_CONFIG_COUNT"], "3");
    EXPECT_EQ(given["GIT_CONFIG_KEY_0"], "x.y");
    EXPECT_EQ(given["GIT_CONFIG_KEY_1"], "a.b");
    EXPECT_EQ(given["GIT_CONFIG_VALUE_2"], "2");
    // "dos" is no number, so numbering starts again at 0.
    Environment bogus{{"GIT_CONFIG_COUNT", "dos"}};
    lumvane::assistant::cli::runner::add_git_config(bogus, entries);
    EXPECT_EQ(bogus["GIT_CONFIG_COUNT"], "2");
    EXPECT_EQ(bogus["GIT_CONFIG_KEY_0"], "a.b");
}
