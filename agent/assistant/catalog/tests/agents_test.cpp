/*
 * Exercises the shared file helpers, the front matter parser and the agent readers. The helpers
 * and the parser are checked with tables of inputs and results, while the readers work on real
 * files in temporary folders. Several files are broken on purpose, to fix which ones are skipped
 * and which are read as plain instructions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "assistant/catalog/agents.h"
#include "assistant/catalog/common.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumvane::assistant::catalog;
using lumvane::base::json;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

// Blank here means tab, space and Unicode space separators only; line ends, vertical tabs and form
// feeds must survive, since marker detection relies on the same trimming.
TEST(Common, BlankTrimKeepsLineEnds) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {" \t hola \t", "hola"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},  // no-break space, ideographic space
        {"\xE2\x80\x8A"
         "a b\xE2\x80\xAF",
         "a b"},             // hair space, narrow no-break space
        {"---\r", "---\r"},  // a carriage return is not blank
        {"\nx\n", "\nx\n"},
        {"\v\fx\xC2\x85", "\v\fx\xC2\x85"},  // vertical tab, form feed, next line
        {"x\xE2\x80\xA8", "x\xE2\x80\xA8"},  // line separator
        {"   ", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(common::trim_spaces(r.in), r.out) << r.in;
}

// A leading dot belongs to the stem, so ".md" has no extension, and a trailing slash does not hide
// a folder's name. The case of the extension is kept, and a bad byte becomes the replacement
// character.
TEST(Common, ExtensionAndStem) {
    struct Row {
        std::string path, ext, stem;
    };
    const Row rows[] = {
        {"/a/review.md", "md", "review"},
        {"/a/Review.MD", "MD", "Review"},
        {"/a/.md", "", ".md"},
        {"/a/x.tar.gz", "gz", "x.tar"},
        {"/a/noext", "", "noext"},
        {"/a/dot.", "", "dot"},
        {"/a/b\xFF.m\xFF", "m\xEF\xBF\xBD", "b\xEF\xBF\xBD"},
        {"/a/folder.md/", "md", "folder"},
        {"", "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(common::extension(r.path), r.ext) << r.path;
        EXPECT_EQ(common::without_extension(r.path), r.stem) << r.path;
    }
}

TEST(Common, EntriesSortedByNameBytes) {
    TempDir dir;
    // Byte order puts "B" (0x42) before "a.md" (0x61), and the accented letter, which starts with
    // 0xC3, after all the ASCII names.
    for (const char* name : {"b", "\xC3\xA1", "B", "a.md"}) write_file(dir / name, "x");
    fs::create_directory(dir / "c");
    std::vector<fs::path> got = common::entries(dir.path());
    std::vector<fs::path> want = {dir / "B", dir / "a.md", dir / "b", dir / "c", dir / "\xC3\xA1"};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(common::entries(dir / "missing").empty());
    EXPECT_TRUE(common::entries(dir / "b").empty());  // a file, not a folder
}

TEST(Common, ObjectsAndDeepOrder) {
    // An empty list gives an empty result, which is not the same as the "nothing" returned for a
    // value of the wrong shape.
    EXPECT_EQ(common::objects(json::array()), std::vector<json>{});
    EXPECT_EQ(common::objects(json::parse(R"([{"a":1},{}])"))->size(), 2u);
    EXPECT_FALSE(common::objects(json::parse(R"([{"a":1},"x"])")));
    EXPECT_FALSE(common::objects(json::parse(R"({"a":1})")));
    EXPECT_FALSE(common::objects(json()));

    // The nested objects sit inside a list, so this fails if sorting stops at the top level or if
    // it reorders the list itself.
    json deep = json::parse(R"({"z":[{"y":1,"b":{"d":2,"c":3}}],"a":null})");
    EXPECT_EQ(common::sorted_json::sort_items(deep).dump(),
              R"({"a":null,"z":[{"b":{"c":3,"d":2},"y":1}]})");
}

// The rows fix the parser's limits as well as its features: without both markers the whole text is
// body, only the first colon splits a line, and a "---" after the closing marker is ordinary body
// text. Keys with an empty plain value are absent from the map, while an empty block is present
// with an empty text.
TEST(Agents, FrontMatter) {
    using Map = std::map<std::string, std::string>;
    struct Row {
        const char* what;
        std::string text;
        Map fields;
        std::string body;
    };
    const Row rows[] = {
        {"no front matter", "hola\nmundo\n", {}, "hola\nmundo\n"},
        {"no closing marker", "---\nname: x\ncuerpo", {}, "---\nname: x\ncuerpo"},
        {"carriage returns",
         "---\r\nname: x\r\n---\r\ncuerpo",
         {},
         "---\r\nname: x\r\n---\r\ncuerpo"},
        {"one line only", "---", {}, "---"},
        {"plain values",
         "---\nname: revisor\nmodel: sonnet\n---\nHaz esto.\nY esto.",
         {{"name", "revisor"}, {"model", "sonnet"}},
         "Haz esto.\nY esto."},
        {"markers with blanks", " --- \t\nname: a\n---\xC2\xA0\nb", {{"name", "a"}}, "b"},
        {"folded block",
         "---\ndescription: >\n  uno\n\tdos \nname: a\n---\n",
         {{"description", "uno dos"}, {"name", "a"}},
         ""},
        {"literal block",
         "---\ndescription: |\n  uno\n  dos\n---\nb",
         {{"description", "uno\ndos"}},
         "b"},
        {"chomping signs change nothing",
         "---\na: >-\n  x\n  y\nb: |-\n  x\n  y\n---",
         {{"a", "x y"}, {"b", "x\ny"}},
         ""},
        {"an empty line ends the block",
         "---\ndescription: |\n  uno\n\n  dos\n---",
         {{"description", "uno"}},
         ""},
        {"a block without lines is empty",
         "---\ndescription: >\nname: a\n---",
         {{"description", ""}, {"name", "a"}},
         ""},
        {"quotes stripped",
         "---\na: 'x'\nb: \"y z\"\nc: ''\nd: \"'\"\n---",
         {{"a", "x"}, {"b", "y z"}},
         ""},
        {"list items under a key", "---\ntools:\n  - a\n  - b\nname: x\n---", {{"name", "x"}}, ""},
        {"last value wins", "---\nname: a\nname: b\n---", {{"name", "b"}}, ""},
        {"first colon splits",
         "---\nurl: http://x:1\nsin dos puntos\n---",
         {{"url", "http://x:1"}},
         ""},
        {"indented line without block", "---\n  suelto: x\nname: a\n---", {{"name", "a"}}, ""},
        {"body keeps its lines",
         "---\na: 1\n---\n\nuno\n---\ndos\n",
         {{"a", "1"}},
         "\nuno\n---\ndos\n"},
    };
    for (const Row& r : rows) {
        agents::FrontMatter fm = agents::frontmatter(r.text);
        EXPECT_EQ(fm.fields, r.fields) << r.what;
        EXPECT_EQ(fm.body, r.body) << r.what;
    }
}

namespace {

// Returns a pointer into the given vector, valid only while that vector lives unchanged, or null
// when no agent has the name.
const agents::AgentDefinition* find(const std::vector<agents::AgentDefinition>& defs,
                                    const std::string& name) {
    for (const auto& d : defs)
        if (d.name == name) return &d;
    return nullptr;
}

}  // namespace

// Puts usable and unusable files side by side in one folder, so that the list of names shows both
// what is skipped and in which order the rest arrive.
TEST(Agents, ReadsOneFolder) {
    TempDir dir;
    fs::path agents = dir / "agents";
    write_file(agents / "plano.md", "  Solo instrucciones.\n\n");
    // The front matter is never closed, so "name: x" is not a field; the agent is named after the
    // file and its prompt is the whole text.
    write_file(agents / "sin-cierre.md", "---\nname: x\nHaz algo");
    write_file(agents / "crlf.md", "---\r\nname: otro\r\n---\r\nCuerpo\r\n");
    // The quoted empty name falls back to the file name, the folded lines join as "Revisa código",
    // and the list under "tools" is ignored, which leaves that field unset.
    write_file(agents / "citado.md",
               "---\nname: ''\ndescription: >\n  Revisa\n  código\ntools:\n  - Read\n"
               "model: \"opus\"\ncolor: red\n---\n\n Revisa con cuidado. \n");
    write_file(agents / "herramientas.md", "---\nname: 'hábil'\ntools: Read, Grep\n---\nx");
    // The extension is compared with its case, so "MD" is not accepted.
    write_file(agents / "MAYUS.MD", "---\nname: mayus\n---\n");
    write_file(agents / "nota.txt", "x");
    // The byte 0xFF never occurs in valid UTF-8, so the file is skipped although its front matter
    // is well formed.
    write_file(agents / "roto.md", "---\nname: roto\n---\n\xFF");
    // A folder passes the extension test, but it can't be read as a file and must not become an
    // agent.
    fs::create_directories(agents / "carpeta.md");

    std::vector<agents::AgentDefinition> defs = agents::read(agents, agents::AgentSource::User);
    std::vector<std::string> names;
    for (const auto& d : defs) names.push_back(d.name);
    // Listing order of the files: citado, crlf, herramientas, plano, sin-cierre.
    EXPECT_EQ(names, (std::vector<std::string>{"citado", "crlf", "hábil", "plano", "sin-cierre"}));

    const auto* quoted = find(defs, "citado");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->description, "Revisa código");
    EXPECT_EQ(quoted->prompt, "Revisa con cuidado.");
    EXPECT_EQ(quoted->model, "opus");
    EXPECT_FALSE(quoted->tools);
    EXPECT_EQ(quoted->path, agents / "citado.md");
    EXPECT_EQ(quoted->source, agents::AgentSource::User);

    // The agent is found by the name in its front matter, not by its file name.
    EXPECT_EQ(find(defs, "hábil")->tools, "Read, Grep");
    const auto* plain_ = find(defs, "plano");
    EXPECT_EQ(plain_->description, "");
    EXPECT_EQ(plain_->prompt, "Solo instrucciones.");
    EXPECT_FALSE(plain_->model);
    EXPECT_EQ(find(defs, "sin-cierre")->prompt, "---\nname: x\nHaz algo");
    // The final line end is trimmed from the prompt, while the carriage returns inside it stay.
    EXPECT_EQ(find(defs, "crlf")->prompt, "---\r\nname: otro\r\n---\r\nCuerpo");

    EXPECT_TRUE(agents::read(dir / "missing", agents::AgentSource::User).empty());
}

// Covers both kinds of clash, between the two roots and within one folder, along with the order of
// the merged list.
TEST(Agents, ProjectReplacesUserAndListIsSortedByName) {
    TempDir home, repo;
    write_file(home / ".claude/agents/a.md", "---\nname: zeta\ndescription: del usuario\n---\n");
    write_file(home / ".claude/agents/b.md", "---\nname: Alfa\n---\n");
    write_file(home / ".claude/agents/c.md", "---\nname: alfa\ndescription: primero\n---\n");
    // Same name as c.md; entries are read in order of file name, so d.md is inserted later and
    // replaces it.
    write_file(home / ".claude/agents/d.md", "---\nname: alfa\ndescription: segundo\n---\n");
    write_file(repo / ".claude/agents/z.md", "---\nname: zeta\ndescription: del proyecto\n---\n");
    // Without front matter the name is the file's stem, "m", and the text becomes the prompt.
    write_file(repo / ".claude/agents/m.md", "medio");

    std::vector<agents::AgentDefinition> defs = agents::load(home.path(), repo.path());
    ASSERT_EQ(defs.size(), 4u);
    // "Alfa" and "alfa" stay separate agents because names are compared by bytes, where the
    // capital letter sorts first.
    EXPECT_EQ(defs[0].name, "Alfa");
    EXPECT_EQ(defs[1].name, "alfa");
    EXPECT_EQ(defs[1].description, "segundo");  // the later file of one folder wins
    EXPECT_EQ(defs[2].name, "m");
    EXPECT_EQ(defs[2].source, agents::AgentSource::Project);
    EXPECT_EQ(defs[3].name, "zeta");
    EXPECT_EQ(defs[3].description, "del proyecto");
    EXPECT_EQ(defs[3].source, agents::AgentSource::Project);
    EXPECT_EQ(agents::source_name(defs[3].source), "project");
    EXPECT_EQ(agents::source_name(defs[0].source), "user");
}
