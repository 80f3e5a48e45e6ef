/*
 * Checks the text a run depends on before any process exists: the argument list made from a
 * RunRequest, and the JSON lines written to the program's input. The first test lets each table
 * row change or replace a well-filled request and compares the whole argument vector, so order
 * counts as much as content. The second compares whole lines byte for byte, except where a fresh
 * id forbids it; there it parses the line and dumps it again. Nothing is shared between the two
 * tests.
 */
#include <gtest/gtest.h>

#include <regex>

#include "assistant/cli/runner/claude_args.h"
#include "assistant/cli/runner/lines.h"

using lumvane::assistant::cli::Json;
using lumvane::assistant::cli::runner::RunRequest;
namespace args = lumvane::assistant::cli::runner::claude_args;
namespace lines = lumvane::assistant::cli::runner::lines;

namespace {

// Arguments that head every expected list, whatever the request holds. The row "nada" shows that
// an empty request yields exactly these.
const std::vector<std::string> kFixed = {"-p",
                                         "--input-format",
                                         "stream-json",
                                         "--output-format",
                                         "stream-json",
                                         "--verbose",
                                         "--include-partial-messages",
                                         "--replay-user-messages",
                                         "--permission-prompt-tool",
                                         "stdio"};

// A request with many fields set at once, so that one comparison can fix the relative order of
// their flags. Fields not set here keep their defaults; rows that need them set them on their own.
RunRequest complete() {
    RunRequest r;
    r.prompt = "hola";
    r.folder = "/tmp";
    r.model = "opus";
    r.permission_mode = "manual";
    r.disallowed_tools = {"Bash(git push:*)", "WebFetch"};
    r.agent = "revisor";
    r.agents = R"({"revisor":{"description":"d","prompt":"p"}})";
    r.effort = "high";
    r.append_system_prompt = "Sé breve.";
    r.settings = R"({"x":1})";
    // The empty middle entry must disappear: three entries give two pairs, --add-dir /a and
    // --add-dir /b.
    r.add_dirs = {"/a", "", "/b"};
    // Lies between the limits shown by the rows below, 100000 and 1000000, so it reaches the
    // command line unchanged.
    r.autocompact = 250000;
    r.fork_session = true;
    r.worktree = true;
    r.isolated = true;
    r.prompt_suggestions = true;
    return r;
}

// Works on a copy of kFixed, so the constant stays as it is for the next row.
std::vector<std::string> with_fixed(std::vector<std::string> rest) {
    auto a = kFixed;
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

}  // namespace

// Each row is checked against a full vector, so a flag that is added, lost or moved makes at least
// one row fail.
TEST(ClaudeArgs, TheCommandLineFollowsTheTableOrder) {
    // The change edits the request in place, after complete() has filled it; the name serves only
    // to label a failing row.
    struct Case {
        const char* name;
        std::function<void(RunRequest&)> change;
        std::vector<std::string> expected;
    };
    // The order is that of the command line, not of the assignments in complete(): --fork-session
    // and --worktree lead although they are set late. Lists take two shapes here: the disallowed
    // tools are joined with a comma into one argument, while each folder repeats its flag.
    const std::vector<std::string> whole_rest = {"--fork-session",
                                                 "--worktree",
                                                 "--model",
                                                 "opus",
                                                 "--permission-mode",
                                                 "manual",
                                                 "--agents",
                                                 R"({"revisor":{"description":"d","prompt":"p"}})",
                                                 "--agent",
                                                 "revisor",
                                                 "--setting-sources",
                                                 "project,local",
                                                 "--strict-mcp-config",
                                                 "--settings",
                                                 R"({"x":1})",
                                                 "--effort",
                                                 "high",
                                                 "--autocompact",
                                                 "250000",
                                                 "--append-system-prompt",
                                                 "Sé breve.",
                                                 "--disallowedTools",
                                                 "Bash(git push:*),WebFetch",
                                                 "--add-dir",
                                                 "/a",
                                                 "--add-dir",
                                                 "/b",
                                                 "--prompt-suggestions"};
    // Removes the first match of each given string. The string must be present, because erasing
    // the end iterator is undefined. It takes out single arguments, so it suits --worktree, which
    // has no value; a flag with a value would need both strings listed.
    auto without = [](std::vector<std::string> v, std::initializer_list<std::string> outside) {
        for (const auto& f : outside) v.erase(std::find(v.begin(), v.end(), f));
        return v;
    };
    std::vector<Case> cases = {
        {"todo sin resume", [](RunRequest&) {}, with_fixed(whole_rest)},
        {"resume quita --worktree", [](RunRequest& r) { r.resume = "ses-1"; },
         [&] {
             // The --resume pair goes straight after the fixed arguments, before --fork-session.
             // --worktree drops out although the request still has worktree set to true.
             auto v = with_fixed({"--resume", "ses-1"});
             auto rest = without(whole_rest, {"--worktree"});
             v.insert(v.end(), rest.begin(), rest.end());
             return v;
         }()},
        {"nada", [](RunRequest& r) { r = RunRequest{}; }, kFixed},
        {"autocompact bajo",
         [](RunRequest& r) {
             // A fresh request discards everything complete() set, so the expected list needs to
             // hold just what this row sets. The rows below do the same.
             r = RunRequest{};
             // Below the lower limit: 50000 is raised to 100000 and not dropped.
             r.autocompact = 50000;
         },
         with_fixed({"--autocompact", "100000"})},
        {"autocompact alto",
         [](RunRequest& r) {
             r = RunRequest{};
             // Above the upper limit: 2000000 is lowered to 1000000.
             r.autocompact = 2000000;
         },
         with_fixed({"--autocompact", "1000000"})},
        {"modelo vacío",
         [](RunRequest& r) {
             r = RunRequest{};
             // An empty model still counts as set, so the flag goes out with an empty argument. In
             // the row "nada" the model is unset and the flag is absent.
             r.model = "";
         },
         with_fixed({"--model", ""})},
        {"vacíos fuera",
         [](RunRequest& r) {
             r = RunRequest{};
             // Empty values are not treated alike: an empty system prompt and empty folders leave
             // no trace, while an empty effort keeps its flag and an empty argument.
             r.append_system_prompt = "";
             r.add_dirs = {"", ""};
             r.effort = "";
         },
         with_fixed({"--effort", ""})},
        {"base head respeta la suya",
         [](RunRequest& r) {
             r = RunRequest{};
             r.worktree_base_head = true;
             // A baseRef already in the settings wins over the requested head. The settings are
             // parsed and written again on the way, which is why "a/b" comes out as "a\/b", the
             // same JSON string in another spelling.
             r.settings = R"({"worktree":{"baseRef":"main"},"x":"a/b"})";
         },
         with_fixed({"--settings", R"({"worktree":{"baseRef":"main"},"x":"a\/b"})"})},
        {"base head con ajustes que no son JSON",
         [](RunRequest& r) {
             r = RunRequest{};
             r.worktree_base_head = true;
             // Text that does not parse has no object to merge the base into, so it is passed
             // through untouched.
             r.settings = "no es json";
         },
         with_fixed({"--settings", "no es json"})},
        {"base head sin ajustes",
         [](RunRequest& r) {
             r = RunRequest{};
             // Without settings, an object holding just the base reference is created.
             r.worktree_base_head = true;
         },
         with_fixed({"--settings", R"({"worktree":{"baseRef":"head"}})"})},
        // The program asks before any edit inside the git folders, added to
        // the rules the settings already hold; a folder a rule would read as
        // a pattern is left to the first rule.
        {"carpetas de git",
         [](RunRequest& r) {
             r = RunRequest{};
             r.git_folders = {"/r/.git", "/w/.git/worktrees/x", "/r[1]/.git"};
             // The ask rule already present stays ahead of the added ones and the allow list
             // survives. Keys are written sorted, so "allow" comes before "ask".
             r.settings = R"j({"permissions":{"ask":["Bash(x)"],"allow":["Read"]}})j";
         },
         with_fixed({"--settings",
                     R"j({"permissions":{"allow":["Read"],"ask":["Bash(x)","Edit(**\/.git\/**)",)j"
                     R"j("Edit(\/\/r\/.git\/**)","Edit(\/\/w\/.git\/worktrees\/x\/**)"]}})j"})},
        // And before any read or edit of a protected place, a file or a
        // folder, and any `git config`, beside the git folders' rules.
        {"lugares protegidos",
         [](RunRequest& r) {
             r = RunRequest{};
             // One plain place yields four rules: Edit and Read, each for the path itself and for
             // what lies under it. The parentheses in /h/a(b) would clash with the rule syntax, so
             // that place yields none.
             r.protected_places = {"/h/.bashrc", "/h/a(b)"};
         },
         with_fixed(
             {"--settings",
              R"j({"permissions":{"ask":["Edit(**\/.git\/**)","Bash(git config:*)","Bash(git -* config)","Bash(git -* config *)",)j"
              R"j("Edit(\/\/h\/.bashrc)",)j"
              R"j("Edit(\/\/h\/.bashrc\/**)","Read(\/\/h\/.bashrc)",)j"
              R"j("Read(\/\/h\/.bashrc\/**)"]}})j"})},
        // And the request's own rules, after them.
        {"reglas propias",
         [](RunRequest& r) {
             r = RunRequest{};
             // Own rules alone are enough to bring in the general .git rule, which comes first.
             // The git config rules are absent, as this row has no protected places.
             r.ask_rules = {"Bash(grep -*R*)", "Bash(diff *)"};
         },
         with_fixed({"--settings",
                     R"j({"permissions":{"ask":["Edit(**\/.git\/**)","Bash(grep -*R*)",)j"
                     R"j("Bash(diff *)"]}})j"})},
        {"carpetas de git sin ajustes",
         [](RunRequest& r) {
             r = RunRequest{};
             // With no settings to extend, the permissions object is built from nothing and holds
             // only the ask list.
             r.git_folders = {"/r/.git"};
         },
         with_fixed(
             {"--settings",
              R"j({"permissions":{"ask":["Edit(**\/.git\/**)","Edit(\/\/r\/.git\/**)"]}})j"})},
    };
    for (const auto& case_ : cases) {
        // Built anew for each row, so one row's change cannot reach the next.
        auto r = complete();
        case_.change(r);
        EXPECT_EQ(args::build(r), case_.expected) << case_.name;
    }
    std::vector<std::string> v;
    // The helper appends flag and value even when the value is empty. Leaving out an empty value
    // therefore has to be decided before it is called.
    args::add_flag(v, "--x", "");
    EXPECT_EQ(v, (std::vector<std::string>{"--x", ""}));
}

// Since the input is read line by line, each message must be one JSON object with no raw line feed
// inside and exactly one at the end. Keys are sorted at every level, which makes whole-string
// comparison possible.
TEST(Lines, EveryInputLineIsExactlyOneSortedCompactObject) {
    EXPECT_EQ(lines::user_message("p"),
              "{\"message\":{\"content\":\"p\",\"role\":\"user\"},\"type\":\"user\"}\n");
    // The line feed inside the prompt must leave as the two characters \n, or it would split the
    // message in two. The slash stays unescaped here, unlike in the --settings argument.
    EXPECT_EQ(lines::user_message("di \"hola\"\nañ/o"),
              "{\"message\":{\"content\":\"di \\\"hola\\\"\\nañ/o\",\"role\":\"user\"},"
              "\"type\":\"user\"}\n");

    const std::regex id("lumvane-interrupt-[0-9A-F-]{36}");
    std::vector<std::string> ids;
    // Two rounds, so that the ids of two otherwise equal requests can be compared afterwards.
    for (int i = 0; i < 2; ++i) {
        std::string line = lines::request_("interrupt", lines::interrupt());
        ASSERT_EQ(line.back(), '\n');
        Json j = Json::parse(line);
        EXPECT_EQ(j["request"], Json({{"subtype", "interrupt"}}));
        EXPECT_EQ(j["type"], "control_request");
        ids.push_back(j["request_id"]);
        EXPECT_TRUE(std::regex_match(ids.back(), id)) << ids.back();
        // The id is new each time, so no literal can be compared. Parsing and dumping gives back
        // the same text only if the line was already compact and sorted.
        EXPECT_EQ(line, lumvane::base::dump_compact(j) + "\n");
    }
    EXPECT_NE(ids[0], ids[1]);

    // With no model the key is left out altogether; it is not sent as null.
    EXPECT_EQ(lines::set_model(std::nullopt).dump(), R"({"subtype":"set_model"})");
    EXPECT_EQ(lines::set_model("opus").dump(), R"({"model":"opus","subtype":"set_model"})");
    EXPECT_EQ(lines::set_permission_mode("plan").dump(),
              R"({"mode":"plan","subtype":"set_permission_mode"})");
    // Returns a finished line, unlike the set_ calls above, and its id is fixed instead of
    // generated. An empty name is left out of the request.
    EXPECT_EQ(lines::remote_control(true, ""),
              "{\"request\":{\"enabled\":true,\"subtype\":\"remote_control\"},"
              "\"request_id\":\"lumvane-remote-control\",\"type\":\"control_request\"}\n");
    EXPECT_EQ(lines::remote_control(false, "Mi sesión"),
              "{\"request\":{\"enabled\":false,\"name\":\"Mi sesión\",\"subtype\":"
              "\"remote_control\"},\"request_id\":\"lumvane-remote-control\",\"type\":"
              "\"control_request\"}\n");

    // The tool input arrives as text and is parsed into the reply, so its keys come out sorted: b,
    // a becomes a, b.
    EXPECT_EQ(lines::answer("r1", true, R"({"b":1,"a":[2]})", std::nullopt),
              "{\"response\":{\"request_id\":\"r1\",\"response\":{\"behavior\":\"allow\","
              "\"updatedInput\":{\"a\":[2],\"b\":1}},\"subtype\":\"success\"},"
              "\"type\":\"control_response\"}\n");
    // Input that does not parse is replaced by an empty object, which keeps the reply valid JSON.
    EXPECT_EQ(lines::answer("r2", true, "no es json", std::nullopt),
              "{\"response\":{\"request_id\":\"r2\",\"response\":{\"behavior\":\"allow\","
              "\"updatedInput\":{}},\"subtype\":\"success\"},\"type\":\"control_response\"}\n");
    // A denial carries a message in place of updatedInput; without one from the caller, a default
    // text is used.
    EXPECT_EQ(lines::answer("r3", false, "{}", std::nullopt),
              "{\"response\":{\"request_id\":\"r3\",\"response\":{\"behavior\":\"deny\","
              "\"message\":\"El usuario lo rechazó en Lumvane\"},\"subtype\":\"success\"},"
              "\"type\":\"control_response\"}\n");
    // A message given by the caller replaces the default.
    EXPECT_EQ(
        Json::parse(lines::answer("r4", false, "{}", "No"))["response"]["response"]["message"],
        "No");
}
