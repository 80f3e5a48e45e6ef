/*
 * Pins both halves of what is sent to the claude program: the argument list built from a
 * RunRequest, and the JSON lines written to its input. The argument test starts from a fully
 * filled request, applies one change per case and compares the whole list, so order counts as much
 * as content. The line tests mostly compare exact bytes, which fixes key order, escaping and the
 * closing newline.
 */
#include <gtest/gtest.h>

#include <regex>

#include "assistant/cli/runner/claude_args.h"
#include "assistant/cli/runner/lineas.h"

using cc_cli::Json;
using cc_cli::runner::RunRequest;
namespace args = cc_cli::runner::claude_args;
namespace lineas = cc_cli::runner::lineas;

namespace {

// Present in all expected lists, ahead of the options that depend on the request.
const std::vector<std::string> kFijos = {"-p",
                                         "--input-format",
                                         "stream-json",
                                         "--output-format",
                                         "stream-json",
                                         "--verbose",
                                         "--include-partial-messages",
                                         "--replay-user-messages",
                                         "--permission-prompt-tool",
                                         "stdio"};

// Fills the options except resume and worktree_base_head, which the cases set themselves. The
// prompt and folder have no counterpart in the expected arguments. The empty entry in add_dirs
// must vanish, leaving two --add-dir pairs.
RunRequest completa() {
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
    r.add_dirs = {"/a", "", "/b"};
    r.autocompact = 250000;
    r.fork_session = true;
    r.worktree = true;
    r.isolated = true;
    r.prompt_suggestions = true;
    return r;
}

std::vector<std::string> con_fijos(std::vector<std::string> resto) {
    auto a = kFijos;
    a.insert(a.end(), resto.begin(), resto.end());
    return a;
}

}  // namespace

TEST(ClaudeArgs, TheCommandLineFollowsTheTableOrder) {
    struct Caso {
        const char* nombre;
        std::function<void(RunRequest&)> cambio;
        std::vector<std::string> esperado;
    };
    // This order is part of the expectation. No other field accounts for --setting-sources and
    // --strict-mcp-config, so they stand for isolated. The disallowed tools are joined by a comma
    // into one argument, whereas add_dirs repeats its flag.
    const std::vector<std::string> resto_completo = {
        "--fork-session",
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
    // Works on a copy and removes the first match of each name. A name must be in the list, since
    // erasing end() is undefined, and a flag that takes a value would leave that value behind.
    auto sin = [](std::vector<std::string> v, std::initializer_list<std::string> fuera) {
        for (const auto& f : fuera) v.erase(std::find(v.begin(), v.end(), f));
        return v;
    };
    std::vector<Caso> casos = {
        {"todo sin resume", [](RunRequest&) {}, con_fijos(resto_completo)},
        {"resume quita --worktree", [](RunRequest& r) { r.resume = "ses-1"; },
         [&] {
             // The resume pair goes right after the fixed arguments, before --fork-session, and
             // --worktree is dropped although the request still asks for it.
             auto v = con_fijos({"--resume", "ses-1"});
             auto resto = sin(resto_completo, {"--worktree"});
             v.insert(v.end(), resto.begin(), resto.end());
             return v;
         }()},
        {"nada", [](RunRequest& r) { r = RunRequest{}; }, kFijos},
        {"autocompact bajo",
         [](RunRequest& r) {
             // Starting over from an empty request leaves a single option to look at. The value is
             // clamped to 100000 through 1000000: 50000 is raised to the lower bound, 2000000 is
             // cut to the upper one, and the 250000 of the full request passes unchanged.
             r = RunRequest{};
             r.autocompact = 50000;
         },
         con_fijos({"--autocompact", "100000"})},
        {"autocompact alto",
         [](RunRequest& r) {
             r = RunRequest{};
             r.autocompact = 2000000;
         },
         con_fijos({"--autocompact", "1000000"})},
        {"modelo vacío",
         [](RunRequest& r) {
             r = RunRequest{};
             // An empty model is still a value and keeps its flag; a model that is not set gives
             // no flag, as the case before shows.
             r.model = "";
         },
         con_fijos({"--model", ""})},
        {"vacíos fuera",
         [](RunRequest& r) {
             r = RunRequest{};
             // Empty text drops --append-system-prompt and --add-dir, but --effort is passed on
             // with its empty value.
             r.append_system_prompt = "";
             r.add_dirs = {"", ""};
             r.effort = "";
         },
         con_fijos({"--effort", ""})},
        {"base head respeta la suya",
         [](RunRequest& r) {
             r = RunRequest{};
             r.worktree_base_head = true;
             // A baseRef already in the settings is kept. The settings are parsed and written
             // again on this path, so "a/b" comes out as "a\/b", which is the same JSON string.
             r.settings = R"({"worktree":{"baseRef":"main"},"x":"a/b"})";
         },
         con_fijos({"--settings", R"({"worktree":{"baseRef":"main"},"x":"a\/b"})"})},
        {"base head con ajustes que no son JSON",
         [](RunRequest& r) {
             r = RunRequest{};
             r.worktree_base_head = true;
             // Text that does not parse cannot take a baseRef and is passed through as it stands.
             r.settings = "no es json";
         },
         con_fijos({"--settings", "no es json"})},
        {"base head sin ajustes",
         [](RunRequest& r) {
             r = RunRequest{};
             // With no settings to extend, an object holding just the baseRef is created, even
             // though worktree itself is not set.
             r.worktree_base_head = true;
         },
         con_fijos({"--settings", R"({"worktree":{"baseRef":"head"}})"})},
    };
    for (const auto& caso : casos) {
        // A fresh request per case keeps one change from leaking into the next.
        auto r = completa();
        caso.cambio(r);
        EXPECT_EQ(args::construir(r), caso.esperado) << caso.nombre;
    }
    std::vector<std::string> v;
    // The helper adds the pair even for an empty value, so leaving out empty options has to be
    // decided before it is called.
    args::par(v, "--x", "");
    EXPECT_EQ(v, (std::vector<std::string>{"--x", ""}));
}

TEST(Lineas, EveryInputLineIsExactlyOneSortedCompactObject) {
    EXPECT_EQ(lineas::mensaje_usuario("p"),
              "{\"message\":{\"content\":\"p\",\"role\":\"user\"},\"type\":\"user\"}\n");
    // The line break inside the prompt must be escaped, or one message would be split into two
    // input lines. The slash and the non-ASCII letter stay as they are, unlike the slash in the
    // settings argument.
    EXPECT_EQ(lineas::mensaje_usuario("di \"hola\"\nañ/o"),
              "{\"message\":{\"content\":\"di \\\"hola\\\"\\nañ/o\",\"role\":\"user\"},"
              "\"type\":\"user\"}\n");

    // The prefix is followed by 36 uppercase hex digits or hyphens, the length of a UUID in text
    // form.
    const std::regex id("lumvane-interrupt-[0-9A-F-]{36}");
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        std::string linea = lineas::peticion("interrupt", lineas::interrupt());
        ASSERT_EQ(linea.back(), '\n');
        Json j = Json::parse(linea);
        EXPECT_EQ(j["request"], Json({{"subtype", "interrupt"}}));
        EXPECT_EQ(j["type"], "control_request");
        ids.push_back(j["request_id"]);
        EXPECT_TRUE(std::regex_match(ids.back(), id)) << ids.back();
        // Parsing and dumping again must give back the same bytes, which proves the sorted,
        // compact form without knowing the random id.
        EXPECT_EQ(linea, lumvane::base::dump_compact(j) + "\n");
    }
    EXPECT_NE(ids[0], ids[1]);

    // No model means the key is left out, not sent as null.
    EXPECT_EQ(lineas::set_model(std::nullopt).dump(), R"({"subtype":"set_model"})");
    EXPECT_EQ(lineas::set_model("opus").dump(), R"({"model":"opus","subtype":"set_model"})");
    EXPECT_EQ(lineas::set_permission_mode("plan").dump(),
              R"({"mode":"plan","subtype":"set_permission_mode"})");
    // The request id is constant here, unlike that of an interrupt. An empty name is omitted; the
    // next call shows that a name is sent even when disabling.
    EXPECT_EQ(lineas::control_remoto(true, ""),
              "{\"request\":{\"enabled\":true,\"subtype\":\"remote_control\"},"
              "\"request_id\":\"lumvane-remote-control\",\"type\":\"control_request\"}\n");
    EXPECT_EQ(lineas::control_remoto(false, "Mi sesión"),
              "{\"request\":{\"enabled\":false,\"name\":\"Mi sesión\",\"subtype\":"
              "\"remote_control\"},\"request_id\":\"lumvane-remote-control\",\"type\":"
              "\"control_request\"}\n");

    // The input arrives as JSON text and is embedded as an object, so its keys are sorted too: b,
    // a becomes a, b.
    EXPECT_EQ(lineas::respuesta("r1", true, R"({"b":1,"a":[2]})", std::nullopt),
              "{\"response\":{\"request_id\":\"r1\",\"response\":{\"behavior\":\"allow\","
              "\"updatedInput\":{\"a\":[2],\"b\":1}},\"subtype\":\"success\"},"
              "\"type\":\"control_response\"}\n");
    // Input that does not parse becomes an empty object, and the answer is still "allow".
    EXPECT_EQ(lineas::respuesta("r2", true, "no es json", std::nullopt),
              "{\"response\":{\"request_id\":\"r2\",\"response\":{\"behavior\":\"allow\","
              "\"updatedInput\":{}},\"subtype\":\"success\"},\"type\":\"control_response\"}\n");
    // A refusal carries a message in place of the input, with a default text when none is given.
    // The outer subtype stays "success", since it is "behavior" that holds the decision.
    EXPECT_EQ(lineas::respuesta("r3", false, "{}", std::nullopt),
              "{\"response\":{\"request_id\":\"r3\",\"response\":{\"behavior\":\"deny\","
              "\"message\":\"El usuario lo rechazó en Lumvane\"},\"subtype\":\"success\"},"
              "\"type\":\"control_response\"}\n");
    EXPECT_EQ(
        Json::parse(lineas::respuesta("r4", false, "{}", "No"))["response"]["response"]["message"],
        "No");
}
