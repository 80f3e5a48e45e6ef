/*
 * Checks how history reads commits from log text: fields joined by the 0x1F character, records
 * separated by NUL, and the JSON made from a Commit. The record helper joins the fields in the
 * order id, parents, author, email, date, subject and refs.
 */
#include <gtest/gtest.h>

#include "core/history.h"

using namespace lumvane_core;
using lumvane::base::json;

namespace {
std::string record(std::initializer_list<std::string> fields) {
    std::string out;
    for (const auto& f : fields) {
        if (!out.empty()) out += '\x1f';
        out += f;
    }
    return out;
}
}  // namespace

TEST(CommitRecord, ReadsEveryField) {
    // The leading newlines must not end up in the id. Parents are split at blanks, refs at commas.
    auto c =
        history::parse_commit("\n\n" + record({"abc", "p1 p2", "Ana", "ana@x.es", "1700000000",
                                               "Asunto", "HEAD -> main, tag: v1, origin/main"}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sha, "abc");
    EXPECT_EQ(c->parents, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(c->author, "Ana");
    EXPECT_EQ(c->email, "ana@x.es");
    EXPECT_EQ(c->date, 1700000000);
    EXPECT_EQ(c->subject, "Asunto");
    EXPECT_EQ(c->refs, (std::vector<std::string>{"HEAD -> main", "tag: v1", "origin/main"}));
}

TEST(CommitRecord, RootCommitAndExtraFields) {
    // An empty parents field must give an empty list, not one empty parent. Fields after the
    // seventh are ignored.
    auto c = history::parse_commit(record({"abc", "", "A", "e", "5", "s", "", "extra", "more"}));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->parents.empty());
    EXPECT_TRUE(c->refs.empty());
}

TEST(CommitRecord, RefusesShortRecordsAndAnEmptyId) {
    // Six fields are too few: refs may be empty, but its separator must be there.
    EXPECT_FALSE(history::parse_commit(record({"abc", "", "A", "e", "5", "s"})));
    EXPECT_FALSE(history::parse_commit(record({"", "", "A", "e", "5", "s", ""})));
    EXPECT_FALSE(history::parse_commit(""));
}

TEST(CommitRecord, DateField) {
    // A date that is not a whole number within 64 bits becomes 0 and the commit is still accepted.
    // The last four rows sit on the edges: 9223372036854775807 is kept and one more gives 0.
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
        auto c = history::parse_commit(record({"abc", "", "A", "e", text, "s", ""}));
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->date, want) << text;
    }
}

TEST(CommitRecord, ReadLogKeepsOrderAndSkipsJunk) {
    // Between the two commits lie a piece with a single field and an empty one; both are dropped
    // without ending the read.
    std::string text = record({"a", "b", "A", "e", "1", "uno", ""}) + '\0' + "basura" + '\0' +
                       '\0' + record({"b", "", "A", "e", "2", "dos", ""}) + '\0';
    auto commits = history::read_log(text);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].sha, "a");
    EXPECT_EQ(commits[1].sha, "b");
}

TEST(CommitRecord, JsonHasTheSevenKeys) {
    Commit c{"abc", {"p"}, "Ana", "a@x", 7, "s", {"tag: v1"}};
    EXPECT_EQ(
        json(c).dump(),
        R"({"author":"Ana","date":7,"email":"a@x","parents":["p"],"refs":["tag: v1"],"sha":"abc","subject":"s"})");
}
