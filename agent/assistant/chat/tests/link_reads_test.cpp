#include "assistant/chat/link_reads.h"

#include <gtest/gtest.h>

#include "assistant/chat/bash_scopes.h"
#include "assistant/chat/gate.h"
#include "testing/temp_dir.h"

namespace {

namespace link_reads = lumvane::assistant::chat::link_reads;
namespace bash_scopes = lumvane::assistant::chat::bash_scopes;
namespace gate = lumvane::assistant::chat::gate;

// Every spelling of an option that follows the links a program meets gets
// no "always", behind a wrapper too; the forms that stay on their side of a
// link, and the lines that only look like those (an "R" in a pattern), keep
// theirs, word for word.
TEST(LinkReads, NoAlwaysForWhatReadsThroughLinks) {
    const std::vector<std::string> follow = {
        "grep -R SECRETO docs",
        "grep -Rh . docs",
        "grep -Rn token docs",
        "grep -Ra GITHUB docs",
        "grep -nR x docs",
        "grep -n -R x docs",
        "grep x docs -R",
        "grep --dereference-recursive x docs",
        "grep --deref x docs",
        "grep --dereference-recursive=x docs",
        "grep -rS x docs",
        "grep -r --dereference-files x docs",
        "egrep -R x docs",
        "fgrep -aR x docs",
        "rg -L x docs",
        "rg -uL x docs",
        "rg --follow x docs",
        "rg x docs -nL",
        "find -L docs -type f",
        "find docs -type f -L",
        "find -HL docs",
        "find -H docs",
        "find docs -follow",
        "fd -L x",
        "fdfind --follow x",
        "ls -LR docs",
        "ls -R --dereference docs",
        "du -aL docs",
        "du -a --dereference docs",
        "tree -la docs",
        "diff a.txt b.txt",
        "diff -r docs otra",
        "timeout 5 grep -R x docs",
        "nice -n 5 find -L docs",
    };
    for (const std::string& command : follow) {
        EXPECT_FALSE(bash_scopes::covered(command)) << command;
    }
    const std::vector<std::string> keep = {
        "grep -rn x docs",
        "grep -n Result docs",
        "grep -e -x -- -R docs",
        "rg -n Lumvane src",
        "find docs -name Lib -type f",
        "find docs -iname Makefile",
        "ls -la Lumvane",
        "ls -lH",
        "du -sh docs",
        "du -sh Lib",
        "cat docs/leeme.txt",
    };
    for (const std::string& command : keep) {
        EXPECT_EQ(bash_scopes::covered(command), command) << command;
    }
}

// The copiers and archivers that copy what links lead to, and the commands
// find and fd start on each entry, in every spelling.
TEST(LinkReads, CopiersThatFollowLinks) {
    auto follows = [](std::string_view command) {
        std::vector<std::string_view> words;
        for (size_t pos = 0; pos <= command.size();) {
            const size_t end = std::min(command.find(' ', pos), command.size());
            if (end > pos) words.push_back(command.substr(pos, end - pos));
            pos = end + 1;
        }
        return link_reads::follows_links(
            words.at(0), std::vector<std::string_view>(words.begin() + 1, words.end()));
    };
    for (const char* c : {"cp -rL docs c",
                          "cp -Lr docs c",
                          "cp -R -L docs c",
                          "cp -r --dereference docs c",
                          "cp -r --deref docs c",
                          "tar -chf x.tar docs",
                          "tar chf x.tar docs",
                          "tar czhf x.tgz docs",
                          "tar -c --dereference -f x docs",
                          "zip -r x.zip docs",
                          "zip x.zip docs/k",
                          "zip -r x.zip -- -y",
                          "rsync -aL docs c",
                          "rsync -a --copy-links docs c",
                          "rsync -ak docs c",
                          "rsync -aK docs c",
                          "rsync -a --copy-unsafe-links docs c",
                          "rsync -a --copy-dirlinks docs c",
                          "bsdtar -cLf x.tar docs",
                          "scp -r docs h:",
                          "7z a x.7z docs",
                          "find docs -type l -exec cat {} +",
                          "find docs -execdir cat {} ;",
                          "fd . docs -x cat",
                          "fdfind -t l --exec-batch cat"})
        EXPECT_TRUE(follows(c)) << c;
    for (const char* c :
         {"cp -r docs c", "cp -a docs c", "cp -P docs/k c", "tar -cf x.tar docs",
          "tar cf x.tar docs", "tar -xf x.tar", "zip -ry x.zip docs",
          "zip -r --symlinks x.zip docs", "rsync -a docs c", "rsync -a --safe-links docs c",
          "scp docs/a.txt h:", "find docs -name x -print", "fd -e txt . docs"})
        EXPECT_FALSE(follows(c)) << c;
}

// The engine's gate asks about every spelling of those options, behind a
// wrapper and in every part of a compound command too; a command that only
// looks like one (an "R" in a pattern, `ls -l`, `diff` of two files) is
// left to the program.
TEST(LinkReads, TheGateAsksAboutWhatReadsThroughLinks) {
    lumvane::testing::TempDir dir;
    const std::filesystem::path repo = std::filesystem::canonical(dir.path());
    lumvane::testing::write_file(repo / "a.txt", "uno\n");
    lumvane::testing::write_file(repo / "b.txt", "dos\n");
    lumvane::testing::write_file(repo / "docs" / "leeme.txt", "hola\n");
    lumvane::testing::write_file(repo / "otra" / "leeme.txt", "adios\n");
    const gate::Place place{repo, {}, {}, {}, {}};
    const std::vector<std::string> asked = {
        "grep -R SECRETO docs",
        "grep -nR x docs",
        "grep x docs -R",
        "grep --deref x docs",
        "grep -rS x docs",
        "egrep -R x docs",
        "rg -L x docs",
        "rg --follow x docs",
        "find -L docs -type f",
        "find docs -follow",
        "find -H docs",
        "fd -L x",
        "ls -LR docs",
        "du -aL docs",
        "tree -la docs",
        "diff -r docs otra",
        "diff docs otra",
        "cd docs && diff leeme.txt x",
        "timeout 5 grep -R x docs",
        "nice -n 5 find -L docs",
        "command grep -R x docs",
        "LC_ALL=C grep -R x docs",
        "grep -R x docs | head",
        "ls && grep -R x docs",
        "/usr/bin/grep -R x docs",
        "sh -c 'grep -R x docs'",
        "! grep -R x docs",
        "if grep -R x docs; then echo; fi",
        "for f in a; do grep -R x docs; done",
        "{ grep -R x docs; }",
    };
    for (const std::string& command : asked)
        EXPECT_TRUE(gate::command_asks(command, place)) << command;
    const std::vector<std::string> left = {
        "grep -n \"Result\" a.txt",
        "grep -c \"ERROR\" a.txt",
        "grep -rn x docs",
        "grep -e -x -- -R docs",
        "rg -n Lumvane docs",
        "find docs -name Lib -type f",
        "ls -l a.txt",
        "ls -la docs",
        "du -sh docs",
        "diff a.txt b.txt",
        "diff -u a.txt docs/leeme.txt",
        "git diff docs",
        "git grep -n R docs",
        "cat docs/leeme.txt",
    };
    for (const std::string& command : left)
        EXPECT_FALSE(gate::command_asks(command, place)) << command;
}

}  // namespace
