/*
 * Tests how commit records become Commit values. A record is seven NUL-separated fields: id,
 * parents, author, email, date, subject and refs. parse_commit reads one and read_log a whole
 * stream of them, and the last test sends awkward text through a real repository to show that
 * fields do not leak into one another.
 */
#include <gtest/gtest.h>

#include "core/git/history.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using lumvane::base::json;
using namespace lumvane::testing;

namespace {
// Ids of forty characters, the length of a SHA-1 in hex; the shorter "abc" is refused further
// down.
const std::string kA(40, 'a');
const std::string kB(40, 'b');

std::string record(std::initializer_list<std::string> fields) {
    std::string out;
    for (const auto& f : fields) {
        // Compares addresses to find the first field, which works because f refers to the element
        // itself. The separator goes only between fields, so a trailing empty field still shows as
        // a final NUL.
        if (&f != fields.begin()) out += '\0';
        out += f;
    }
    return out;
}
}  // namespace

TEST(CommitRecord, ReadsEveryField) {
    // Newlines before the id are skipped. Parents are split at spaces and refs at the comma and
    // space, so "HEAD -> main" stays one ref.
    auto c =
        history::parse_commit("\n\n" + record({kA, "p1 p2", "Ana", "ana@x.es", "1700000000",
                                               "Asunto", "HEAD -> main, tag: v1, origin/main"}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sha, kA);
    EXPECT_EQ(c->parents, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(c->author, "Ana");
    EXPECT_EQ(c->email, "ana@x.es");
    EXPECT_EQ(c->date, 1700000000);
    EXPECT_EQ(c->subject, "Asunto");
    EXPECT_EQ(c->refs, (std::vector<std::string>{"HEAD -> main", "tag: v1", "origin/main"}));
}

TEST(CommitRecord, RootCommitAndExtraFields) {
    auto c = history::parse_commit(record({kA, "", "A", "e", "5", "s", "", "extra", "more"}));
    ASSERT_TRUE(c);
    // An empty field must give an empty list, not a list holding one empty text. Fields after the
    // seventh are ignored.
    EXPECT_TRUE(c->parents.empty());
    EXPECT_TRUE(c->refs.empty());
}

TEST(CommitRecord, RefusesShortRecordsAndAnEmptyId) {
    // Six fields are one too few; the next two records have all seven but an id that cannot be
    // right.
    EXPECT_FALSE(history::parse_commit(record({kA, "", "A", "e", "5", "s"})));
    EXPECT_FALSE(history::parse_commit(record({"abc", "", "A", "e", "5", "s", ""})));
    EXPECT_FALSE(history::parse_commit(record({"", "", "A", "e", "5", "s", ""})));
    EXPECT_FALSE(history::parse_commit(""));
}

TEST(CommitRecord, DateField) {
    // The whole field must be a number that fits int64_t. One past either limit gives 0, not the
    // nearest limit, and "4x" is not read as 4. A bad date never costs the commit itself.
    const std::pair<std::string, int64_t> cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"", 0},
        {"-", 0},
        {"4x", 0},
        {"nope", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", 0},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", 0},
    };
    for (const auto& [text, want] : cases) {
        auto c = history::parse_commit(record({kA, "", "A", "e", text, "s", ""}));
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->date, want) << text;
    }
}

TEST(CommitRecord, ReadLogKeepsOrderAndSkipsJunk) {
    // Both records end in an empty refs field, so two NULs stand together after each. The stray
    // word and the empty piece between them must not shift the fields of the second record.
    std::string text = record({kA, kB, "A", "e", "1", "uno", ""}) + '\0' + "basura" + '\0' + '\0' +
                       record({kB, "", "A", "e", "2", "dos", ""}) + '\0';
    auto commits = history::read_log(text);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].sha, kA);
    EXPECT_EQ(commits[1].sha, kB);
}

TEST(CommitRecord, JsonHasTheSevenKeys) {
    // Writing JSON does not check the id, so a short one will do. The keys come out in
    // alphabetical order, not in the order of the fields.
    Commit c{"abc", {"p"}, "Ana", "a@x", 7, "s", {"tag: v1"}};
    EXPECT_EQ(
        json(c).dump(),
        R"({"author":"Ana","date":7,"email":"a@x","parents":["p"],"refs":["tag: v1"],"sha":"abc","subject":"s"})");
}

// Subjects and names are free text: a separator character inside one stays in
// it and cannot make up branch or tag badges in the fields after it.
TEST(CommitRecord, ControlCharactersStayInTheirField) {
    TempDir dir;
    init_repo(dir.path());
    commit_files(dir.path(), {{"a.txt", "a\n"}}, "uno");
    // The literal is split before the 0 because a hex escape takes in every hex digit that
    // follows: "\x1f0" would be one escape, not a separator and a zero.
    const std::string subject =
        "x\x1f\x1f"
        "0\x1ftag: v9.9, HEAD -> inventada";
    git_ok(dir.path(), {"commit", "-q", "--allow-empty",
                        "--author=Ana\x1f"
                        "0\x1ftag: falsa <a@x.es>",
                        "-m", subject});
    auto log = history::log(opened_repo(dir.path()), std::nullopt, false, 0, 10);
    ASSERT_TRUE(log) << log.error().debug();
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0].subject, subject);
    EXPECT_EQ((*log)[0].author,
              "Ana\x1f"
              "0\x1ftag: falsa");
    // Only the ref that really points at the commit may appear, neither of the invented ones from
    // the subject or the author.
    EXPECT_EQ((*log)[0].refs, std::vector<std::string>{"HEAD -> main"});
    EXPECT_EQ((*log)[1].refs, std::vector<std::string>{});
    auto detail = history::detail(opened_repo(dir.path()), "HEAD");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->commit.subject, subject);
    // The message is a single line, so it equals the subject, control characters included.
    EXPECT_EQ(detail->message, subject);
    EXPECT_EQ(detail->commit.refs, std::vector<std::string>{"HEAD -> main"});
}
