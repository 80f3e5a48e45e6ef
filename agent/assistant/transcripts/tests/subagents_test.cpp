/*
 * Checks how subagent runs are rebuilt from files on disk, and how a session's context use is read
 * from its transcript. The small builders make calls, results, timestamps and usage, which the
 * tests write to a temporary folder before they parse. A meta file describes a run, and the
 * transcript with the same agent id beside it supplies prompt, steps, tokens and duration. One
 * test reads a recorded session instead.
 */
#include <gtest/gtest.h>

#include "assistant/transcripts/context_usage.h"
#include "assistant/transcripts/subagents.h"
#include "records.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumvane::assistant::transcripts::subagents;
using records::assistant;
using records::user;

namespace {

// The id ties a call to the record that result() makes for the same number; the command repeats
// the number so a step can be recognised.
json call(int i) {
    return {
        {"type", "assistant"},
        {"message",
         {{"content", json::array({{{"type", "tool_use"},
                                    {"id", "t" + std::to_string(i)},
                                    {"name", "Bash"},
                                    {"input", {{"command", "echo " + std::to_string(i)}}}}})}}}};
}

json result(int i, bool is_error) {
    return {{"type", "user"},
            {"message",
             {{"content", json::array({{{"type", "tool_result"},
                                        {"tool_use_id", "t" + std::to_string(i)},
                                        {"content", "r"},
                                        {"is_error", is_error}}})}}}};
}

json at(json record, const std::string& timestamp) {
    record["timestamp"] = timestamp;
    record["isSidechain"] = true;
    return record;
}

json with_usage(json record, const json& usage, const std::string& model = "claude-x") {
    record["message"]["usage"] = usage;
    record["message"]["model"] = model;
    return record;
}

}  // namespace

TEST(Subagents, RunsFromDescriptionsAndTranscripts) {
    lumvane::testing::TempDir tmp;
    const fs::path folder = folder_of(tmp / "sesion.jsonl");
    EXPECT_EQ(folder, tmp / "sesion/subagents");
    // Nothing has created the folder yet: a missing folder gives an empty list, not an error.
    EXPECT_TRUE(meta_files_in(folder).empty());

    auto meta = [&](const std::string& id, const json& fields) {
        fs::create_directories(folder);
        lumvane::testing::write_file(folder / ("agent-" + id + ".meta.json"), fields.dump());
        return folder / ("agent-" + id + ".meta.json");
    };

    // 75 calls, an error and a call without result, two minutes apart.
    std::vector<json> many = {at(user("Revisa todo"), "2024-05-01T10:00:00Z")};
    for (int i = 0; i < 75; ++i) {
        many.push_back(call(i));
        if (i < 74) many.push_back(result(i, i == 73));
    }
    // Only this record and the first have a timestamp, so the duration runs from 10:00:00 to
    // 10:02:00.0009; the part below a millisecond is dropped, which leaves 120000.
    many.push_back(with_usage(at(assistant("Hecho."), "2024-05-01T10:02:00.0009Z"),
                              {{"input_tokens", 10},
                               {"cache_read_input_tokens", 100},
                               {"cache_creation_input_tokens", 1000},
                               {"output_tokens", 5.0}}));
    records::write(folder / "agent-a1.jsonl", many);
    auto big = parse(meta("a1", {{"toolUseId", "toolu_1"},
                                 {"agentType", "Explore"},
                                 {"description", "Mira"},
                                 {"finished", true}}));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->tool_use_id, "toolu_1");
    EXPECT_EQ(big->id, "a1");
    EXPECT_EQ(big->agent_type, "Explore");
    EXPECT_EQ(big->description, "Mira");
    EXPECT_TRUE(big->finished);
    EXPECT_EQ(big->path, folder / "agent-a1.jsonl");
    EXPECT_TRUE(big->modified);
    EXPECT_EQ(big->prompt, "Revisa todo");
    EXPECT_EQ(big->last_text, "Hecho.");
    EXPECT_EQ(big->tool_count, 75u);
    ASSERT_EQ(big->steps.size(), 60u);
    // The count covers all 75 calls but only the last 60 steps are kept: 75 - 60 = 15, so the
    // first is t15 and index 58 is t73, whose result was an error. t74 has no result and reads as
    // not failed.
    EXPECT_EQ(big->steps.front(), (Step{"t15", "Bash", "echo 15", false}));
    EXPECT_EQ(big->steps[58], (Step{"t73", "Bash", "echo 73", true}));
    EXPECT_EQ(big->steps.back(), (Step{"t74", "Bash", "echo 74", false}));
    EXPECT_EQ(big->tokens, 1110);  // the float output count adds nothing
    EXPECT_EQ(big->duration_ms, 120000);

    records::write(folder / "agent-b2.jsonl", {at(user("Solo"), "2024-05-01T10:00:00Z")});
    // The string "true" is not the boolean, so the run stays unfinished; the missing agent type
    // becomes "Agent", and a lone timestamp gives a duration of 0.
    auto single = parse(meta("b2", {{"toolUseId", "toolu_2"}, {"finished", "true"}}));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->agent_type, "Agent");
    EXPECT_EQ(single->description, "");
    EXPECT_FALSE(single->finished);
    EXPECT_EQ(single->duration_ms, 0);
    EXPECT_EQ(single->tokens, 0);

    // No transcript: the description alone.
    auto bare = parse(meta("c3", {{"toolUseId", "toolu_3"}}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->prompt, "");
    EXPECT_TRUE(bare->steps.empty());
    EXPECT_FALSE(bare->modified);

    // Without a toolUseId there is no run, even with a transcript beside it; broken JSON and a
    // missing meta file also give nothing.
    records::write(folder / "agent-d4.jsonl", {user("x")});
    EXPECT_FALSE(parse(meta("d4", {{"agentType", "Explore"}})));
    lumvane::testing::write_file(folder / "agent-e5.meta.json", "{roto");
    EXPECT_FALSE(parse(folder / "agent-e5.meta.json"));
    EXPECT_FALSE(parse(folder / "agent-zz.meta.json"));

    auto meta_files = meta_files_in(folder);
    // Directory order is unspecified, hence the sort. The list does not depend on content: d4 and
    // e5 are in it although parse rejects them.
    std::sort(meta_files.begin(), meta_files.end());
    EXPECT_EQ(meta_files,
              (std::vector<fs::path>{folder / "agent-a1.meta.json", folder / "agent-b2.meta.json",
                                     folder / "agent-c3.meta.json", folder / "agent-d4.meta.json",
                                     folder / "agent-e5.meta.json"}));
}

TEST(Subagents, ObjectsDropTheSidechainMark) {
    // Two objects come out of five lines: the array, the broken line and the empty line are
    // skipped, and the last line counts without a newline at its end.
    auto records = objects("{\"a\":1,\"isSidechain\":true}\n[1]\n{roto\n\n{\"b\":2}");
    EXPECT_EQ(records, (std::vector<json>{{{"a", 1}}, {{"b", 2}}}));
    EXPECT_EQ(text(json{{"k", "v"}}, "k"), "v");
    EXPECT_EQ(text(json{{"k", 1}}, "k"), std::nullopt);
}

TEST(Subagents, CapturedSubagentOfThePinnedProgram) {
    const fs::path session = fs::path(CC_STORE_TEST_DATA) / "captures/subagente";
    fs::path transcript;
    // The iterator does not descend, so the subagent's own transcript in the folder below cannot
    // be taken for the session's.
    for (const auto& e : fs::directory_iterator(session))
        if (e.path().extension() == ".jsonl") transcript = e.path();
    auto meta_files = meta_files_in(folder_of(transcript));
    ASSERT_EQ(meta_files.size(), 1u);
    auto run = parse(meta_files[0]);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->tool_use_id, "toolu_subagente_0_0");
    EXPECT_EQ(run->agent_type, "general-purpose");
    EXPECT_EQ(run->description, "Lee la nota");
    EXPECT_EQ(run->prompt, "[escenario:subagente-dentro] Lee nota.txt y resume.");
    EXPECT_EQ(run->steps, (std::vector<Step>{{"toolu_subagente-dentro_0_0", "Bash", "ls", false}}));
    EXPECT_EQ(run->tool_count, 1u);
    EXPECT_EQ(run->last_text, "La carpeta tiene una nota.");
    EXPECT_TRUE(run->finished);
    EXPECT_EQ(run->tokens, 15);
    EXPECT_GT(run->duration_ms, 0);
}

TEST(ContextUsage, LatestRealAssistantMessage) {
    using lumvane::assistant::transcripts::context_usage::latest;
    using lumvane::assistant::transcripts::context_usage::Usage;
    lumvane::testing::TempDir tmp;
    const json usage = {{"input_tokens", 1},
                        {"cache_creation_input_tokens", 10},
                        {"cache_read_input_tokens", 100},
                        {"output_tokens", 1000}};
    json sidechain = with_usage(assistant("sub"), {{"output_tokens", 7}}, "claude-sub");
    sidechain["isSidechain"] = true;
    // Only the second record should count: the first is older, and the later ones have no usage,
    // carry the sidechain mark or name a synthetic model. A wrong pick would give 3, 7 or 0 tokens
    // instead of 1 + 10 + 100 + 1000 = 1111.
    std::vector<json> records = {
        with_usage(assistant("viejo"), {{"output_tokens", 3}}, "claude-old"),
        with_usage(assistant("real"), usage, "claude-real"),
        assistant("sin uso"),
        sidechain,
        with_usage(assistant("No response requested."), {{"output_tokens", 0}}, "<synthetic>"),
    };
    // Large records after it: the walk goes back over several chunks.
    for (int i = 0; i < 3; ++i)
        records.push_back({{"type", "api-request-blob"}, {"data", std::string(200000, 'b')}});
    // The local vector does not hide the namespace of the same name here, since lookup before ::
    // ignores variables.
    records::write(tmp / "s.jsonl", records);
    EXPECT_EQ(latest(tmp / "s.jsonl"), (Usage{1111, "claude-real"}));

    // A transcript without usage and a missing file both give nothing, not a count of zero.
    records::write(tmp / "nada.jsonl", {user("hola"), assistant("sin uso")});
    EXPECT_EQ(latest(tmp / "nada.jsonl"), std::nullopt);
    EXPECT_EQ(latest(tmp / "no-existe.jsonl"), std::nullopt);
}
