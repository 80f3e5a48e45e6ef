/*
 * Checks which hook entries of a settings file are carried into the light mode settings, and the
 * prompt paragraph that names chosen subagents. The rtk tests assemble their JSON with
 * pre_tool_use and entry; one compares the exact text produced from a file on disk, the other the
 * entries picked from parsed settings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "assistant/catalog/rtk.h"
#include "assistant/catalog/specialists.h"
#include "testing/temp_dir.h"

using namespace lumvane::assistant::catalog;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

namespace {

// `entries` is pasted in as raw JSON, so a caller can pass several entries or a wrongly typed one.
// The model and PostToolUse members must be gone from the results.
std::string pre_tool_use(const std::string& entries) {
    return R"({"model":"x","hooks":{"PostToolUse":[],"PreToolUse":[)" + entries + "]}}";
}

// The command is not escaped, so it must hold no double quote or backslash.
std::string entry(const std::string& command) {
    return R"({"matcher":"Bash","hooks":[{"type":"command","command":")" + command + R"("}]})";
}

}  // namespace

TEST(Rtk, LightModeSettingsKeepOnlyRtkHooks) {
    struct Row {
        const char* what;
        std::optional<std::string> file;  // nothing: no settings file
        std::optional<std::string> want;
    };
    const std::string kept = R"({"hooks":{"PreToolUse":[{"hooks":[{"command":")";
    // A hook counts when its command's first word, cut to its last path part, is rtk ("  rtk/ x"
    // still does), or when a marker such as rtk-rewrite appears later in it. One matching hook
    // keeps its whole entry, the echo hook included; a text where an object belongs voids
    // everything, valid entries too.
    const Row rows[] = {
        {"rtk with arguments", pre_tool_use(entry("rtk rewrite --x")),
         kept + R"(rtk rewrite --x","type":"command"}],"matcher":"Bash"}]}})"},
        {"full path", pre_tool_use(entry("/opt/bin/rtk")),
         kept + R"(/opt/bin/rtk","type":"command"}],"matcher":"Bash"}]}})"},
        {"leading spaces, trailing slash", pre_tool_use(entry("  rtk/ x")),
         kept + R"(  rtk/ x","type":"command"}],"matcher":"Bash"}]}})"},
        {"longer word", pre_tool_use(entry("rtkx run")), std::nullopt},
        {"path to a longer name", pre_tool_use(entry("/opt/rtk-tools/rtkx")), std::nullopt},
        {"shell without marker", pre_tool_use(entry("bash -c 'rtk x'")), std::nullopt},
        {"shell with rtk-rewrite", pre_tool_use(entry("bash -c 'rtk-rewrite x'")),
         kept + R"(bash -c 'rtk-rewrite x'","type":"command"}],"matcher":"Bash"}]}})"},
        {"marker after a longer word", pre_tool_use(entry("rtkx rtk-hook-claude")),
         kept + R"(rtkx rtk-hook-claude","type":"command"}],"matcher":"Bash"}]}})"},
        {"a text among the entries", pre_tool_use("\"rtk\"," + entry("rtk x")), std::nullopt},
        {"a text among an entry's hooks", pre_tool_use(R"({"hooks":["rtk",{"command":"rtk x"}]})"),
         std::nullopt},
        {"command not a text", pre_tool_use(R"({"hooks":[{"command":["rtk"]}]})"), std::nullopt},
        {"no PreToolUse", R"({"hooks":{}})", std::nullopt},
        {"hooks not an object", R"({"hooks":[]})", std::nullopt},
        {"malformed", "{", std::nullopt},
        {"missing file", std::nullopt, std::nullopt},
        {"whole entries copied, members sorted, slashes plain",
         pre_tool_use(R"({"z":{"b":1,"a":2},"hooks":[{"type":"command","command":"echo a/b"},)"
                      R"({"timeout":5,"command":"rtk x"}],"matcher":"Bash"},)" +
                      entry("ls") + "," + entry("rtk y")),
         R"({"hooks":{"PreToolUse":[{"hooks":[{"command":"echo a/b","type":"command"},)"
         R"({"command":"rtk x","timeout":5}],"matcher":"Bash","z":{"a":2,"b":1}},)"
         R"({"hooks":[{"command":"rtk y","type":"command"}],"matcher":"Bash"}]}})"},
    };
    for (const Row& r : rows) {
        // A fresh folder for each row keeps an earlier settings file out of the missing file case.
        TempDir dir;
        if (r.file) write_file(dir / "settings.json", *r.file);
        EXPECT_EQ(rtk::light_mode_settings(dir.path()), r.want) << r.what;
    }
}

TEST(Rtk, HookEntriesAreCopiedWhole) {
    using lumvane::base::json;
    json settings = json::parse(pre_tool_use(entry("ls") + "," + entry("/usr/local/bin/rtk x") +
                                             "," + R"({"matcher":"Edit"})"));
    std::vector<json> kept = rtk::hook_entries(settings);
    // Stops the test on an empty list, since the next check reads element 0.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], json::parse(entry("/usr/local/bin/rtk x")));
    // The number voids the list, although the rtk entry after it would match alone.
    EXPECT_TRUE(rtk::hook_entries(json::parse(pre_tool_use("1," + entry("rtk")))).empty());
    EXPECT_TRUE(rtk::hook_entries(json::array()).empty());
}

TEST(Specialists, ParagraphNamesTheChosenSubagents) {
    // Names are trimmed, blank ones dropped and the rest joined, which leaves "a, c".
    EXPECT_EQ(specialists::system_prompt({" a ", "", "c"}),
              "En esta conversación el usuario quiere que te apoyes en estos subagentes cuando la "
              "tarea encaje con lo que hace cada uno: a, c. Lánzalos con la herramienta de "
              "subagentes para esa parte del trabajo en vez de hacerla tú, y di cuál usas.");
    // The leading bytes are a UTF-8 no-break space, so trimming covers more than ASCII.
    EXPECT_EQ(specialists::system_prompt({"\xC2\xA0revisor\t"}),
              "En esta conversación el usuario quiere que te apoyes en estos subagentes cuando la "
              "tarea encaje con lo que hace cada uno: revisor. Lánzalos con la herramienta de "
              "subagentes para esa parte del trabajo en vez de hacerla tú, y di cuál usas.");
    // With no name left there is no paragraph at all, rather than one with an empty list.
    EXPECT_EQ(specialists::system_prompt({"", "  ", "\t"}), std::nullopt);
    EXPECT_EQ(specialists::system_prompt({}), std::nullopt);
}
