/*
 * Runs the session index against transcripts written to a temporary folder, from the summary of
 * one file up to the grouped listing of a projects tree. The tests build JSON records, write them
 * as lines and compare the results of summarize_with and scan with literal values. A ReplySearch
 * passed by reference carries what one summary found into the next, and a SessionIndexCache does
 * the same between scans. The order of writes, appends and calls inside a test therefore matters,
 * since later expectations rest on state left by earlier calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "assistant/transcripts/index.h"
#include "records.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumvane::assistant::transcripts::index;
using lumvane::base::json;
using records::assistant;
using records::user;

namespace {

// The fields come by value, so the caller's object stays as it was; a "type" already among them
// would be overwritten.
json typed(const std::string& type, json fields) {
    fields["type"] = type;
    return fields;
}

}  // namespace

TEST(Index, SummariesOfSmallTranscripts) {
    lumvane::testing::TempDir tmp;
    // Both are ten characters over their limit: a title is cut to 60 and a preview to 120, and the
    // "…" is added on top of that length.
    const std::string a70(70, 'a'), b130(130, 'b');
    json meta = user("contexto");
    // A meta record gives no title, but it is enough to make the file count as a conversation.
    meta["isMeta"] = true;
    struct Row {
        const char* name;
        // Order matters here: a continued-in record counts only while no message follows it, so it
        // gives "S2" as the last record and nothing once user("y") comes after it.
        std::vector<json> records;
        // In order: folder, title, the automatic title kept behind a custom one, preview, id of
        // the continuing session, and whether there was conversation. Slash commands and tagged
        // text give way to the first plain message, but with commands alone the first of them is
        // the title. A message of blanks still counts as the first text, so it gives an empty
        // title and "luego" is not tried.
        Info want;
    } rows[] = {
        {"slash command then text",
         {user("/model opus", "/p"), user("Arregla el login")},
         {"/p", "Arregla el login", {}, {}, {}, true}},
        {"only slash commands",
         {user("\"/clear\""), user("/model x")},
         {{}, "\"/clear\"", {}, {}, {}, true}},
        {"tag text skipped",
         {user("<command-name>x</command-name>"), user("hola")},
         {{}, "hola", {}, {}, {}, true}},
        {"long title and preview",
         {user(a70), assistant(b130)},
         {{}, std::string(60, 'a') + "…", {}, std::string(120, 'b') + "…", {}, true}},
        {"markdown preview",
         {user("x"), assistant("## Plan\n\n- **uno**\r\n* dos -\n> `tres`")},
         {{}, "x", {}, "Plan uno dos tres", {}, true}},
        {"continued then written to",
         {user("x"), typed("continued-in", {{"continuedInSessionId", "S2"}}), user("y")},
         {{}, "x", {}, {}, {}, true}},
        {"continued at the end",
         {user("x"), typed("continued-in", {{"continuedInSessionId", "S2"}})},
         {{}, "x", {}, {}, "S2", true}},
        {"custom title over the AI title",
         {user("x"), typed("ai-title", {{"aiTitle", "Título IA"}}),
          typed("custom-title", {{"customTitle", "Mío"}})},
         {{}, "Mío", "Título IA", {}, {}, true}},
        {"no conversation",
         {typed("system", {{"cwd", "/p"}}), typed("ai-title", {{"aiTitle", "T"}})},
         {"/p", "T", {}, {}, {}, false}},
        {"meta user counts as conversation", {meta}, {{}, {}, {}, {}, {}, true}},
        {"empty first text", {user("   "), user("luego")}, {{}, "", {}, {}, {}, true}},
    };
    for (const auto& row : rows) {
        // The row name is also the file name, so it must be unique and hold no slash.
        fs::path p = tmp / (std::string(row.name) + ".jsonl");
        records::write(p, row.records);
        // Empty for every row, so that no row can resume from the file of the one before.
        std::optional<ReplySearch> search;
        EXPECT_EQ(summarize_with(p, search), row.want) << row.name;
    }
    // A missing file gives a default Info and must leave the search unset, as there is nothing to
    // resume from.
    std::optional<ReplySearch> search;
    EXPECT_EQ(summarize_with(tmp / "missing.jsonl", search), Info{});
    EXPECT_FALSE(search);

    // A worktree named by the program counts while its folder exists; the
    // search remembers the records' own folder.
    const fs::path tree = tmp / "repo/.claude/worktrees/w";
    fs::create_directories(tree);
    // The first pair names a worktree that was just created and wins over the record's folder; the
    // second names one that does not exist, so the summary falls back to "/p".
    for (const auto& [path, want] : {std::pair{tree, tree}, {tmp / "borrado", fs::path("/p")}}) {
        records::write(tmp / "wt.jsonl",
                       {user("x", "/p"),
                        typed("worktree-state", {{"worktreeSession", {{"worktreePath", path}}}})});
        std::optional<ReplySearch> wt_search;
        EXPECT_EQ(summarize_with(tmp / "wt.jsonl", wt_search).cwd, want.string());
        ASSERT_TRUE(wt_search);
        // Stays "/p" in both rounds, so a later summary can still fall back on it if the worktree
        // folder goes away.
        EXPECT_EQ(wt_search->cwd, "/p");
        EXPECT_TRUE(wt_search->has_conversation);
    }
}

TEST(Index, LargeTranscriptFindsTheReplyInTheTailAndResumes) {
    lumvane::testing::TempDir tmp;
    const fs::path p = tmp / "big.jsonl";
    // The reply sits past the first 64 KiB and before the last 64 KiB; the
    // folder is named only there too.
    std::vector<json> records = {user("inicio")};
    const std::string filler(4000, 'f');
    // Forty lines of 4000 characters are at least 160,000 bytes, well over the 65,536 of one
    // window, and the same amount follows the reply.
    for (int i = 0; i < 40; ++i) records.push_back(typed("progress", {{"data", filler}}));
    json reply = assistant("respuesta del medio");
    reply["cwd"] = "/proyecto";
    records.push_back(reply);
    for (int i = 0; i < 40; ++i) records.push_back(typed("progress", {{"data", filler}}));
    records::write(p, records);
    const uint64_t length = fs::file_size(p);
    // Guards the premise of the test: with 131,072 bytes or less, the two windows would cover the
    // whole file and no search would be needed.
    ASSERT_GT(length, 131072u);

    std::optional<ReplySearch> search;
    Info info = summarize_with(p, search);
    EXPECT_EQ(info.preview, "respuesta del medio");
    EXPECT_EQ(info.cwd, "/proyecto");
    ASSERT_TRUE(search);
    // The whole file counts as searched, so the next call only has to look at bytes appended after
    // this point.
    EXPECT_EQ(search->scanned_to, length);

    // The file grows by lines without a reply: the scan starts where it
    // stopped and falls back on what it found before.
    std::string more;
    // Twenty lines make over 80,000 bytes, so the last 64 KiB hold nothing but these and the reply
    // can only come from the stored search.
    for (int i = 0; i < 20; ++i) more += typed("progress", {{"data", filler}}).dump() + "\n";
    more += "{\"type\":\"progress\"";  // a line still being written
    records::append(p, more);
    Info again = summarize_with(p, search);
    EXPECT_EQ(again.preview, "respuesta del medio");
    EXPECT_EQ(again.cwd, "/proyecto");
    // The position stops before the 18 bytes of the unfinished line; counting them would make the
    // next scan start in the middle of a record.
    EXPECT_EQ(search->scanned_to, fs::file_size(p) - std::string("{\"type\":\"progress\"").size());

    // A stored search beyond the end (the file was replaced) is dropped.
    records::write(p, std::vector<json>(1, user("corto", "/otro")));
    // Keeps the replaced file above 131,072 bytes too, so that it is also treated as a large one.
    for (int i = 0; i < 40; ++i) records::append(p, typed("x", {{"d", filler}}).dump() + "\n");
    // Set by hand to just past the end, so the case does not depend on how the sizes of the old
    // and the new file compare.
    search->scanned_to = fs::file_size(p) + 10;
    Info replaced = summarize_with(p, search);
    EXPECT_EQ(replaced.cwd, "/otro");
    // The new file has no reply; a preview here would be the one remembered from the old content.
    EXPECT_EQ(replaced.preview, std::nullopt);
    EXPECT_EQ(search->reply, std::nullopt);
}

TEST(Index, ScanGroupsTitlesAndSorts) {
    lumvane::testing::TempDir tmp;
    const fs::path projects = tmp / "home/.claude/projects";
    const fs::path chats_root = tmp / "datos/claude-chats";
    const fs::path repo = tmp / "repo";
    const fs::path tree = repo / ".claude/worktrees/w";
    const fs::path workspace = chats_root / "2024-05-01 hola";
    for (const auto& d : {repo, tree, workspace / "sub"}) fs::create_directories(d);
    const std::string r = repo.string();

    // The first message supplies the automatic title. Two sessions called "Igual" are listed under
    // theirs, "Auto b" and "Auto c", while "Único" is not shared and stays.
    auto custom = [&](const std::string& first, const std::string& title) {
        return std::vector<json>{user(first, r), typed("custom-title", {{"customTitle", title}})};
    };
    const fs::path own = projects / "-repo";
    // One character over each limit, the shortest texts that are cut.
    records::write(own / "largo.jsonl",
                   {user(std::string(61, 'x'), r), assistant(std::string(121, 'y'))});
    records::write(own / "md.jsonl", {user("md", r), assistant("# Hecho\n- uno\n- dos")});
    records::write(own / "b.jsonl", custom("Auto b", "Igual"));
    records::write(own / "c.jsonl", custom("Auto c", "Igual"));
    records::write(own / "d.jsonl", custom("Auto d", "Único"));
    records::write(own / "old.jsonl",
                   {user("viejo", r), typed("continued-in", {{"continuedInSessionId", "new"}})});
    records::write(own / "new.jsonl", {user("nuevo", r)});
    // This folder is never created, so the session is summarised but appears in no group.
    records::write(own / "gone.jsonl", {user("sin carpeta", (tmp / "borrada").string())});
    records::write(own / "notas.txt", {user("no es transcript", r)});
    // Named like transcripts, but a pipe and links: never opened.
    ASSERT_EQ(::mkfifo((own / "tubo.jsonl").c_str(), 0600), 0);
    // One link leads to the pipe and one to a regular transcript; neither may be listed, or md
    // would turn up twice.
    fs::create_symlink(own / "tubo.jsonl", own / "enlace-tubo.jsonl");
    fs::create_symlink(own / "md.jsonl", own / "enlace.jsonl");
    // Its records name the repo like the others, so only the name of the projects folder can keep
    // this session and the next one out.
    records::write(projects / "-private-tmp-x/e.jsonl", {user("privado", r)});
    records::write(projects / "a-scratchpad-b/f.jsonl", {user("borrador", r)});
    records::write(projects / "-repo-wt/w.jsonl", {user("en worktree", tree.string())});
    records::write(projects / "-chats/g.jsonl", {user("en chat", (workspace / "sub").string())});

    // Modification times one minute apart, in this order from the newest.
    const std::vector<std::string> order = {"new", "largo", "md", "b", "c", "d", "old"};
    auto base_time = fs::file_time_type::clock::now();
    // The position in the list is the age in minutes, from 0 for "new" to 6 for "old"; the
    // worktree session gets a time one minute ahead and so sorts first.
    for (size_t i = 0; i < order.size(); ++i)
        fs::last_write_time(own / (order[i] + ".jsonl"), base_time - std::chrono::minutes(i));
    fs::last_write_time(projects / "-repo-wt/w.jsonl", base_time + std::chrono::minutes(1));

    SessionIndexCache cache;
    std::vector<fs::path> summarised;
    // The hook notes each file that is really summarised, which is how the test tells a cache hit
    // from a fresh read.
    cache.set_summarize_hook([&](const fs::path& p) { summarised.push_back(p); });
    Groups groups = scan(repo, projects, chats_root, cache);

    for (const auto& p : summarised) {
        EXPECT_EQ(p.string().find("private-tmp"), std::string::npos);
        EXPECT_EQ(p.string().find("scratchpad"), std::string::npos);
    }
    // Eight from the "-repo" folder, counting "old" and "gone", which are read but not listed,
    // plus w and g.
    EXPECT_EQ(summarised.size(), 10u);
    ASSERT_EQ(groups.size(), 2u);

    // The trailing slash of repo / "" must lead to the same key as the plain path.
    const auto& sessions = groups.at(ProjectRef::make(repo / "", chats_root));
    EXPECT_EQ(ProjectRef::make(repo, chats_root).name, "repo");
    std::vector<std::string> ids, titles;
    for (const auto& s : sessions) {
        ids.push_back(s.id);
        titles.push_back(s.title);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"w", "new", "largo", "md", "b", "c", "d"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"en worktree", "nuevo", std::string(60, 'x') + "…",
                                                "md", "Auto b", "Auto c", "Único"}));
    EXPECT_EQ(sessions[0].worktree, "w");
    EXPECT_EQ(sessions[1].worktree, std::nullopt);
    EXPECT_EQ(sessions[2].preview, std::string(120, 'y') + "…");
    EXPECT_EQ(sessions[3].preview, "Hecho uno dos");
    EXPECT_EQ(sessions[1].path, own / "new.jsonl");

    const ProjectRef chats = ProjectRef::make(chats_root, chats_root);
    EXPECT_EQ(chats.name, "Chats");
    ASSERT_EQ(groups.at(chats).size(), 1u);
    // The session ran in "sub", but it is attributed to the workspace above it.
    EXPECT_EQ(groups.at(chats)[0].chat_folder, workspace);
    EXPECT_EQ(groups.at(chats)[0].worktree, std::nullopt);

    // Nothing changed: nothing is summarised again.
    summarised.clear();
    EXPECT_EQ(scan(repo, projects, chats_root, cache), groups);
    EXPECT_TRUE(summarised.empty());

    // Once the continuation is gone, the continued session is listed again.
    fs::remove(own / "new.jsonl");
    groups = scan(repo, projects, chats_root, cache);
    // Hiding a continued session is decided on every scan and not stored with its summary, so
    // "old" comes back without being read again.
    EXPECT_TRUE(summarised.empty());
    const auto& after = groups.at(ProjectRef::make(repo, chats_root));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().id, "old");

    // A projects folder that does not exist gives no groups instead of an error.
    EXPECT_TRUE(scan(repo, tmp / "nada", chats_root, cache).empty());
}
