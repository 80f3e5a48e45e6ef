/*
 * Checks how transcript records become chat items, first from records and lines in memory, then
 * from files read backwards from the end. Small builders put together the JSON shapes, and most
 * tests compare the complete list of items, so a record that should be dropped is checked as well.
 * A TranscriptReader keeps state between calls, such as tool results, dates and its offset in the
 * file, which is why the tests create a new one wherever earlier input must not count. The last
 * test reads a captured transcript from the test data folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "assistant/transcripts/reader.h"
#include "records.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumvane::assistant::transcripts::item;
using namespace lumvane::assistant::transcripts::reader;
using records::assistant;
using records::user;

namespace {

// update replaces keys that already exist, so this can also change the uuid a builder has set.
json with(json record, const json& fields) {
    record.update(fields);
    return record;
}

json system_record(const std::string& subtype, const std::string& uuid, const json& fields) {
    return with({{"type", "system"}, {"subtype", subtype}, {"uuid", uuid}}, fields);
}

// The blocks go in as they are, so despite its name this also builds records with text and
// thinking blocks.
json tool_use(const std::string& uuid, const json& blocks) {
    return {{"type", "assistant"}, {"uuid", uuid}, {"message", {{"content", blocks}}}};
}

// Carries no uuid of its own: the record gives no item and is only joined to the call whose id it
// names.
json tool_result(const std::string& id, const json& content, bool is_error = false) {
    return {{"type", "user"},
            {"message",
             {{"content", json::array({{{"type", "tool_result"},
                                        {"tool_use_id", id},
                                        {"content", content},
                                        {"is_error", is_error}}})}}}};
}

fs::path only_transcript(const fs::path& folder) {
    // Takes the first match in directory order, which is unspecified, so the folder should hold a
    // single transcript. A missing folder throws here.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".jsonl") return e.path();
    // An empty path means nothing was found; the caller asserts on it before reading.
    return {};
}

}  // namespace

TEST(Reader, RecordTable) {
    // q1 and q2 use this input. q3 passes a string instead of an object and still gives a
    // Question, only with no question texts.
    const json ask_input = {{"questions", json::array({{{"question", "¿Color?"}}})}};
    // Uses the id of a call in the main conversation. That call must stay without output, which
    // shows that sidechain results are not even stored.
    json sidechain = tool_result("toolu_s", "oculto");
    sidechain["isSidechain"] = true;
    // Gives no item, and when it stands between a slash command and its output it does not break
    // the link between them.
    json meta = with(user("meta"), {{"isMeta", true}});
    // Shared by several rows under one id, with the result placed before the call in one row and
    // after it in the others; both orders must join.
    const json bash = {
        {"type", "tool_use"}, {"id", "toolu_b"}, {"name", "Bash"}, {"input", {{"command", "ls"}}}};
    // A call counts as refused only if its result is an error and carries a refusal text; it then
    // has no output. The same text in a successful result is ordinary output, and an error without
    // it keeps its output. For questions, a result without answer pairs gives an empty map, while
    // no result at all gives nullopt.
    struct Row {
        const char* name;
        // Several rows sit on a boundary. A turn of 4999 ms is dropped and one of 5000 kept;
        // 6000.0 is accepted as a whole number, but the string "9000" is not. An API error at
        // retry 2 of 10 stays silent, while the last retry, or an error without counts, becomes a
        // notice. A slash command is attached to the first output after it, so L1 gets "/model
        // opus" and L3 gets none.
        std::vector<json> records;
        // A block's id is the record's uuid and the block's position: thinking at 0 gives no item
        // but still counts, so the text is "A-1" and the call without an id "A-2". A call that has
        // an id uses it. A queued prompt takes its source_uuid, or else the record's uuid, and is
        // dropped if it has neither.
        std::vector<ChatItem> want;
    } rows[] = {
        {"user text, tool results only, tags",
         {with(user(" hola "), {{"uuid", "U1"}}), tool_result("toolu_x", "r"),
          with(user("<task-notification>x</task-notification>"), {{"uuid", "U2"}}), meta},
         {User{"U1", "hola"}}},
        {"sidechain gives neither items nor results",
         {sidechain, with(user("sub"), {{"isSidechain", true}}),
          tool_use("A", json::array({{{"type", "tool_use"},
                                      {"id", "toolu_s"},
                                      {"name", "Bash"},
                                      {"input", json::object()}}}))},
         {Tool{"toolu_s", "Bash", "", std::nullopt, std::nullopt, false, false}}},
        {"thinking, text and a call without id",
         {tool_use(
             "A", json::array(
                      {{{"type", "thinking"}, {"thinking", "…"}},
                       {{"type", "text"}, {"text", "Miro."}},
                       {{"type", "tool_use"}, {"name", "Bash"}, {"input", {{"command", "ls"}}}}}))},
         {Assistant{"A-1", "Miro."},
          Tool{"A-2", "Bash", "ls", std::nullopt, std::nullopt, false, false}}},
        {"result before and after, refused",
         {tool_result("toolu_b", "Permission to use Bash was DENIED", true),
          tool_use("A", json::array({bash}))},
         {Tool{"toolu_b", "Bash", "ls", std::nullopt, std::nullopt, true, true}}},
        {"refused from the prompt, by the engine's refusal text",
         {tool_use("A", json::array({bash})),
          tool_result("toolu_b", "El usuario lo rechazó en Lumvane", true)},
         {Tool{"toolu_b", "Bash", "ls", std::nullopt, std::nullopt, true, true}}},
        {"the refusal text in a successful result is output",
         {tool_use("A", json::array({bash})),
          tool_result("toolu_b", "El usuario lo rechazó en Lumvane", false)},
         {Tool{"toolu_b", "Bash", "ls", std::nullopt,
               ToolOutput{"El usuario lo rechazó en Lumvane", {}, 1, false}, false, false}}},
        {"failed call keeps its output",
         {tool_use("A", json::array({bash})), tool_result("toolu_b", "\x1b[31mno\x1b[0m\n", true)},
         {Tool{"toolu_b", "Bash", "ls", std::nullopt, ToolOutput{"no", {}, 2, false}, true,
               false}}},
        {"question with and without answers",
         {tool_use("A", json::array({{{"type", "tool_use"},
                                      {"id", "q1"},
                                      {"name", "AskUserQuestion"},
                                      {"input", ask_input}},
                                     {{"type", "tool_use"},
                                      {"id", "q2"},
                                      {"name", "AskUserQuestion"},
                                      {"input", ask_input}},
                                     {{"type", "tool_use"},
                                      {"id", "q3"},
                                      {"name", "AskUserQuestion"},
                                      {"input", "no es objeto"}}})),
          tool_result("q1", "Answered: \"¿Color?\"=\"Azul\". Go on."),
          tool_result("q2", "Skipped")},
         {Question{"q1", {"¿Color?"}, std::map<std::string, std::string>{{"¿Color?", "Azul"}}},
          Question{"q2", {"¿Color?"}, std::map<std::string, std::string>{}},
          Question{"q3", {}, std::nullopt}}},
        {"api errors",
         {system_record("api_error", "E1", {{"retryAttempt", 2}, {"maxRetries", 10}}),
          system_record(
              "api_error", "E2",
              {{"retryAttempt", 10}, {"maxRetries", 10}, {"error", {{"formatted", "F"}}}}),
          system_record("api_error", "E3", json::object())},
         {Notice{"E2", "Error de la API: F tras 10 reintentos.", true},
          Notice{"E3", "Error de la API.", true}}},
        {"turn durations",
         {system_record("turn_duration", "T1", {{"durationMs", 4999}}),
          system_record("turn_duration", "T2", {{"durationMs", 5000}}),
          system_record("turn_duration", "T3", {{"durationMs", 6000.0}}),
          system_record("turn_duration", "T4", {{"durationMs", "9000"}})},
         {TurnSummary{"T2", 5000}, TurnSummary{"T3", 6000}}},
        {"informational and compaction",
         {system_record("informational", "I1", {{"content", " Aviso \n"}, {"level", "notice"}}),
          system_record("informational", "I2", {{"content", "Fallo"}, {"level", "error"}}),
          system_record("informational", "I3", {{"content", "  "}}),
          system_record("compact_boundary", "C1", json::object()),
          system_record("other", "O1", {{"content", "x"}})},
         {Notice{"I1", "Aviso", false}, Notice{"I2", "Fallo", true}, Compacted{"C1"}}},
        {"local commands",
         {with(user("<command-name>/model</command-name><command-args> opus </command-args>"),
               {{"uuid", "U"}}),
          meta,
          system_record("local_command", "L1",
                        {{"content", "<local-command-stdout>Modelo: opus</local-command-stdout>"}}),
          system_record("local_command", "L2",
                        {{"content", "<local-command-stderr> </local-command-stderr>"}}),
          with(user("sin etiquetas"), {{"uuid", "U3"}}),
          system_record("local_command", "L3", {{"content", "salida"}})},
         {CommandResult{"L1", "Modelo: opus", "/model opus"}, User{"U3", "sin etiquetas"},
          CommandResult{"L3", "salida", std::nullopt}}},
        {"queued prompts",
         {{{"type", "attachment"},
           {"uuid", "R1"},
           {"attachment",
            {{"type", "queued_command"}, {"prompt", " en cola "}, {"source_uuid", "S1"}}}},
          {{"type", "attachment"},
           {"uuid", "R2"},
           {"attachment",
            {{"type", "queued_command"},
             {"commandMode", "prompt"},
             {"prompt", json::array({{{"type", "text"}, {"text", "a"}},
                                     {{"type", "image"}},
                                     {{"type", "text"}, {"text", "b"}}})}}}},
          {{"type", "attachment"},
           {"uuid", "R3"},
           {"attachment", {{"type", "queued_command"}, {"commandMode", "bash"}, {"prompt", "ls"}}}},
          {{"type", "attachment"},
           {"attachment", {{"type", "queued_command"}, {"prompt", "sin id"}}}}},
         {User{"S1", "en cola"}, User{"R2", "a b"}}},
    };
    for (const auto& row : rows) {
        // The file need not exist, because map_objects never reads it. A new reader per row keeps
        // results and the pending command of one row out of the next.
        TranscriptReader reader("/no/existe.jsonl");
        EXPECT_EQ(reader.map_objects(row.records), row.want) << row.name;
    }
}

TEST(Reader, MapLinesSkipsMalformedAndDatesTexts) {
    TranscriptReader reader("/no/existe.jsonl");
    json a = with(assistant("hola", "A"), {{"timestamp", "2024-05-01T10:00:00.250+02:00"}});
    json b = with(assistant("sin fecha", "B"), {{"timestamp", "ayer"}});
    // The carriage return at the end must not stop the line from being parsed.
    std::string la = a.dump(), lb = b.dump() + "\r";
    // The views point into la and lb, so both strings must outlive the call. Broken JSON, a value
    // that is not an object and a record of another type are skipped without losing the lines
    // around them.
    std::vector<std::string_view> lines = {"{roto", la, "[1,2]", lb,
                                           R"({"type":"api-request-blob","message":{}})"};
    auto items = reader.map_lines(lines);
    EXPECT_EQ(items,
              (std::vector<ChatItem>{Assistant{"A-0", "hola"}, Assistant{"B-0", "sin fecha"}}));
    using namespace std::chrono;
    // "ayer" cannot be read as a date, so item B is kept but has no entry here.
    ASSERT_EQ(reader.dates().size(), 1u);
    // 10:00 at an offset of +02:00 is 08:00 in UTC, and the 250 milliseconds are kept.
    EXPECT_EQ(reader.dates().at("A-0"),
              UtcTime(sys_days{year{2024} / 5 / 1} + hours{8} + milliseconds{250}));

    // Records without "uuid" get a fresh upper-case UUID.
    auto fresh = reader.map_objects(std::vector<json>{user("x")});
    ASSERT_EQ(fresh.size(), 1u);
    // 32 hex digits and four hyphens.
    EXPECT_EQ(fresh[0].id().size(), 36u);
    for (char c : fresh[0].id()) EXPECT_FALSE(c >= 'a' && c <= 'z');
}

TEST(Reader, SmallReaders) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // "big" and "neg" lie outside the 64-bit range and are parsed as floating point; "u" is the
    // largest unsigned 64-bit value. This covers both ways in which a number can be too large.
    const json r = json::parse(R"({"i":5,"f":5.0,"h":5.5,"big":1e19,"neg":-1e19,
        "u":18446744073709551615,"s":"5","n":null})");
    struct Row {
        const char* key;
        // Floating-point values count only when whole: 5.0 gives 5 and 5.5 gives nothing. Values
        // out of range are clamped to the nearest limit instead of being dropped, and a number
        // inside a string is not converted.
        std::optional<int64_t> want;
    } rows[] = {{"i", 5},
                {"f", 5},
                {"h", std::nullopt},
                {"big", kMax},
                {"neg", kMin},
                {"u", kMax},
                {"s", std::nullopt},
                {"n", std::nullopt},
                {"nada", std::nullopt}};
    for (const auto& row : rows) EXPECT_EQ(integer(r, row.key), row.want) << row.key;
    // A value that is not an object gives nullopt instead of throwing.
    EXPECT_EQ(integer(json::array(), "i"), std::nullopt);

    struct Tag {
        const char* text;
        // The first complete pair wins and its content is trimmed. The closing tag is looked for
        // after the opening one, so a stray "</a>" in front does no harm.
        std::optional<std::string> want;
    } tags[] = {{"<a> x </a>", "x"},
                {"<a>1</a><a>2</a>", "1"},
                {"</a><a>y</a>", "y"},
                {"<a>sin cierre", std::nullopt},
                {"nada</a>", std::nullopt}};
    for (const auto& t : tags) EXPECT_EQ(tag_content(t.text, "a"), t.want) << t.text;

    using Map = std::map<std::string, std::string>;
    struct Answers {
        const char* text;
        // Quoted text counts only as a "question"="answer" pair, so "hola" is passed over. An
        // empty answer is kept but an empty question is not, a repeated question takes its last
        // answer, and a value that is never closed is dropped.
        Map want;
    } answers[] = {
        {R"(Answered: "¿Color?"="Azul", "¿Tamaño?"="". Go on.)",
         {{"¿Color?", "Azul"}, {"¿Tamaño?", ""}}},
        {R"("a"="1" "a"="2")", {{"a", "2"}}},
        {R"(""="x")", {}},
        {R"(say "hola" and "q"="r")", {{"q", "r"}}},
        {R"("q"="sin cierre)", {}},
    };
    for (const auto& a : answers) EXPECT_EQ(answers_of(a.text), a.want) << a.text;

    // A space may stand in for the "T", but a date without a time is refused.
    EXPECT_TRUE(date("2024-05-01 10:00:00Z"));
    EXPECT_FALSE(date("2024-05-01"));
}

TEST(Reader, LoadLatestReadsBackwardsAcrossChunks) {
    lumvane::testing::TempDir tmp;
    const fs::path p = tmp / "s.jsonl";
    const json call = tool_use("A1", json::array({{{"type", "tool_use"},
                                                   {"id", "toolu_1"},
                                                   {"name", "Bash"},
                                                   {"input", {{"command", "ls"}}}}}));
    std::vector<json> records = {with(user("primero"), {{"uuid", "U0"}}), call};
    const std::string filler(4096, 'f');
    // The filler is at least 327,680 bytes and sits between the call and its result. Reading
    // backwards, the reader meets the result first and must hold it over a chunk boundary until
    // the call turns up.
    for (int i = 0; i < 80; ++i) records.push_back({{"type", "progress"}, {"data", filler}});
    records.push_back(tool_result("toolu_1", "salida"));
    records.push_back(assistant("fin", "A2"));
    const std::string huge(300000, 'h');
    records.push_back(assistant(huge, "A3"));
    std::string text = records::lines(records);
    // The last record must be read even without its line ending.
    text.pop_back();  // no final line feed
    lumvane::testing::write_file(p, text);
    // Keeps the test meaningful if kChunk changes: the file has to span more than two chunks.
    ASSERT_GT(fs::file_size(p), 2 * TranscriptReader::kChunk);

    TranscriptReader reader(p);
    // Asks for far more items than the file holds, so the reader has to go back to the start,
    // which the offset of 0 confirms below.
    auto items = reader.load_latest(50);
    ASSERT_TRUE(items);
    const std::vector<ChatItem> want = {User{"U0", "primero"},
                                        Tool{"toolu_1", "Bash", "ls", std::nullopt,
                                             ToolOutput{"salida", {}, 1, false}, false, false},
                                        Assistant{"A2-0", "fin"}, Assistant{"A3-0", huge}};
    EXPECT_EQ(*items, want);
    EXPECT_EQ(reader.offset(), 0u);
    EXPECT_TRUE(reader.loaded());

    // Only the last line is needed: the reader stops once it is complete.
    TranscriptReader latest(p);
    auto one = latest.load_latest(1);
    ASSERT_TRUE(one);
    // Only the last item is compared, as the reader may return more than were asked for.
    EXPECT_EQ(one->back(), ChatItem(Assistant{"A3-0", huge}));
    EXPECT_GT(latest.offset(), 0u);
    // Two chunks are enough for the 300,000-byte line, so the filler in front of it is not read in
    // full.
    EXPECT_LE(fs::file_size(p) - latest.offset(), 2 * TranscriptReader::kChunk);

    // Results are forgotten at each load; dates stay.
    EXPECT_FALSE(reader.results().empty());
    // Emptying the file under the same reader shows that a load starts afresh: the result stored
    // for toolu_1 must be gone.
    lumvane::testing::write_file(p, "");
    auto none = reader.load_latest(50);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(reader.results().empty());
    EXPECT_EQ(reader.dates().size(), 0u);  // no timestamps were written

    // Asking for no items is a success with an empty list, unlike the missing file below, which is
    // an error.
    EXPECT_TRUE(TranscriptReader(p).load_latest(0)->empty());
    auto missing = TranscriptReader(tmp / "no.jsonl").load_latest(50);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// A record longer than the reader keeps is dropped while it is read; the
// records around it stay. What is not a regular file is refused at once.
TEST(Reader, OverlongRecordsAndFilesThatAreNotTranscripts) {
    lumvane::testing::TempDir tmp;
    const fs::path p = tmp / "s.jsonl";
    // 9 MiB, more than the reader keeps for a single record.
    const std::string overlong(9 * 1024 * 1024, 'g');
    records::write(p, {with(user("antes"), {{"uuid", "U0"}}), assistant(overlong, "A1"),
                       assistant("después", "A2")});
    auto items = TranscriptReader(p).load_latest(50);
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<ChatItem>{User{"U0", "antes"}, Assistant{"A2-0", "después"}}));
    // The same as the file's first record.
    records::write(p, {assistant(overlong, "A1"), assistant("después", "A2")});
    // Reading backwards, the overlong record now ends at the start of the file and not at a line
    // feed, so dropping it must work there too.
    items = TranscriptReader(p).load_latest(50);
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<ChatItem>{Assistant{"A2-0", "después"}}));

    const fs::path fifo = tmp / "tubo.jsonl";
    // Opening a pipe for reading normally blocks until something writes to it, so a reader that
    // did not check first would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = tmp / "enlace.jsonl";
    // The link's target decides, so looking only at the path itself would not be enough.
    fs::create_symlink(fifo, link);
    for (const fs::path& path : {fifo, link}) {
        auto refused = TranscriptReader(path).load_latest(50);
        EXPECT_FALSE(refused) << path;
    }
}

TEST(Reader, CapturedTranscriptOfThePinnedProgram) {
    const fs::path p = only_transcript(fs::path(CC_STORE_TEST_DATA) / "captures/nota-pregunta");
    ASSERT_FALSE(p.empty());
    TranscriptReader reader(p);
    auto items = reader.load_latest(50);
    ASSERT_TRUE(items);
    // The items below are fetched by position, so the count has to hold before any of them is
    // touched.
    ASSERT_EQ(items->size(), 6u);

    // get_if turns a wrong kind into a failed assertion; the std::get calls further down would
    // throw.
    const auto* first = std::get_if<User>(&(*items)[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "[escenario:nota-pregunta] Escribe una nota y pregúntame un color.");
    EXPECT_EQ(std::get<Assistant>((*items)[1]).text, "Escribo la nota.");

    const auto& write = std::get<Tool>((*items)[2]);
    EXPECT_EQ(write.name, "Write");
    EXPECT_EQ(write.summary, "nota.txt");
    // A successful edit shows its diff, so the result text of the call is left out.
    EXPECT_FALSE(write.output);
    EXPECT_FALSE(write.is_error);
    ASSERT_TRUE(write.edit);
    using lumvane::assistant::cli::diff::DiffLine;
    using lumvane::assistant::cli::diff::LineKind;
    // "hola\n" is one line: its final line break starts none.
    EXPECT_EQ(write.edit->lines, (std::vector<DiffLine>{{LineKind::Added, "hola"}}));
    EXPECT_EQ(write.edit->added, 1u);

    const auto& question = std::get<Question>((*items)[3]);
    EXPECT_EQ(question.questions, std::vector<std::string>{"¿Color?"});
    EXPECT_EQ(question.answers, (std::map<std::string, std::string>{{"¿Color?", "Azul"}}));

    const auto& ready = std::get<Assistant>((*items)[4]);
    EXPECT_EQ(ready.text, "listo");
    // Checked first because at() below throws on a missing key.
    ASSERT_TRUE(reader.dates().count(ready.id));
    EXPECT_TRUE(std::holds_alternative<Compacted>((*items)[5]));

    // The date is the record's own "timestamp".
    std::ifstream in(p);
    std::string line, stamp;
    // Drops the "-0" style ending, two characters for a one-digit block position, to get back the
    // uuid of the record.
    const std::string uuid = ready.id.substr(0, ready.id.size() - 2);
    // Looks for the uuid in the raw text and parses only lines that contain it, so the expected
    // date comes from the file and not from the reader.
    while (std::getline(in, line))
        if (line.find("\"uuid\":\"" + uuid + "\"") != std::string::npos)
            stamp = json::parse(line)["timestamp"];
    EXPECT_EQ(reader.dates().at(ready.id), date(stamp));
}
