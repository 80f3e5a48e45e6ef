#include "assistant/chat/link_reads.h"

#include <gtest/gtest.h>

#include "assistant/chat/bash_scopes.h"

namespace {

namespace link_reads = lumvane::assistant::chat::link_reads;
namespace bash_scopes = lumvane::assistant::chat::bash_scopes;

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
// find and fd start on each entry, in every spelling; the program asks about
// them by itself, so no rule of ours names them.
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
    for (const std::string& rule : link_reads::ask_rules())
        for (const char* copier :
             {"Bash(cp ", "Bash(tar ", "Bash(zip ", "Bash(rsync ", "Bash(scp ", "Bash(7z"})
            EXPECT_FALSE(rule.starts_with(copier)) << rule;
}

// The rules name each program's options in the shapes the program's own
// rules read: a word that starts with "-" and holds the letter, first or
// after other words, and the start of each long option.
TEST(LinkReads, RulesForEachWayIn) {
    const std::vector<std::string> rules = link_reads::ask_rules();
    for (const char* rule :
         {"Bash(grep -*R*)", "Bash(grep * -*R*)", "Bash(grep *--der*)", "Bash(egrep -*R*)",
          "Bash(fgrep * -*R*)", "Bash(rg -*L*)", "Bash(rg * -*L*)", "Bash(rg *--fol*)",
          "Bash(find -*L*)", "Bash(find * -*L*)", "Bash(find *-follow*)", "Bash(fd *--fol*)",
          "Bash(ls * -*L*)", "Bash(ls *--der*)", "Bash(du -*L*)", "Bash(tree * -*l*)",
          "Bash(diff *)"})
        EXPECT_NE(std::find(rules.begin(), rules.end(), rule), rules.end()) << rule;
    EXPECT_EQ(std::count(rules.begin(), rules.end(), "Bash(grep *--der*)"), 1);
}

}  // namespace
