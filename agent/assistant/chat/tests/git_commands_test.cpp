#include "assistant/chat/git_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace {

namespace git_commands = lumvane::assistant::chat::git_commands;

// `test` of a git command line given without "git": its subcommand and the
// words after it, split at spaces.
template <class Test>
auto on_words(Test test, std::string_view command) {
    std::vector<std::string_view> w;
    for (size_t pos = 0; pos <= command.size();) {
        const size_t end = std::min(command.find(' ', pos), command.size());
        if (end > pos) w.push_back(command.substr(pos, end - pos));
        pos = end + 1;
    }
    return test(w.at(0), std::vector<std::string_view>(w.begin() + 1, w.end()));
}

TEST(GitCommandsWrites, EveryFormGitAcceptsOfARefusedCommand) {
    const char* const writes[] = {
        // The history-writing subcommands, plain and wrapped.
        "git commit -m x", "git push", "git pull", "git merge dev", "git rebase main",
        "git reset --hard", "git checkout -f", "git switch x", "git stash drop", "git stash clear",
        "git tag v1", "sudo git reset --hard", "FOO=1 git stash", "env git push",
        "command git push", "/usr/bin/git tag release", "cd . && git push", "ls; git\tswitch x",
        "xargs git push", "git  push", "'git' 'rebase' main", "git com'mit'",
        // After git's global options.
        "git -C . push", "git -c x.y=z push", "git --no-pager push",
        "git --git-dir=.git --work-tree=. reset --hard", "git --git-dir .git reset --hard",
        "git --no-pager -C /repo -c a=b checkout main", "git --config-env a=B push",
        // Destructive forms of otherwise harmless subcommands.
        "git branch -D old", "git branch -d old", "git branch --delete --force feature",
        "git branch feature --delete --force", "git branch -f main HEAD~1", "git branch -Df x",
        "git branch --force x", "git branch -m a b", "git branch --move a b",
        "git update-ref -d refs/heads/x", "git clean -fdx", "git clean -d -f", "git clean -xdf",
        "git clean --force", "git restore a.txt", "git restore .", "git restore -W a.txt",
        "git restore --staged --worktree a.txt", "git restore -SW a.txt",
        "git restore --source=HEAD~1 a.txt", "git reflog expire --expire=now --all",
        "git gc --prune=now", "git gc --aggressive --prune=now",
        // What only the text shows: shells, scripts, substitutions, aliases.
        "sh -c 'git push origin main'", "bash -c \"cd . && git reset --hard\"", "$(which git) push",
        "\"$(command -v git)\" branch -D x", "echo $(git merge dev)", "`which git` push",
        "echo 'git push' > publica.sh && sh publica.sh",
        "git config alias.rh 'reset --hard HEAD~1' && git rh", "git config --global alias.p push",
        "git -c alias.rh='reset --hard HEAD~1' rh", "git config alias.x '!git clean -fdx'",
        "eval git push"};
    for (const char* c : writes) EXPECT_TRUE(git_commands::writes(c)) << c;

    // Every git command that is not a known read counts too, whatever its
    // subcommand: creating branches, unstaging, aliases, plumbing, and the
    // prefixes git accepts for a long option.
    const char* const not_reads[] = {
        "git branch nueva", "git branch x -- -D", "git restore --staged a.txt",
        "git restore -S a.txt", "git clean -n", "git gc", "git update-ref refs/heads/x HEAD",
        "git config user.name Ana", "git rh", "git -c color.ui=never status",
        "git --config-env=core.pager=P log", "GIT_EXTERNAL_DIFF=sh git diff",
        "git branch --del --forc feature", "git branch --cop --forc main feature",
        "git branch --mov a b", "git branch --set-u origin/x", "git branch --edit-d",
        "git config --remove-sec user", "git config --unset-al user.name", "git config --ad x.y z",
        "git config --rep x.y z", "git config -e", "git config set user.name Ana",
        "git config edit", "git remote add o /x", "git remote remove origin",
        "git remote rename origin x", "git remote set-url origin /x", "git remote prune origin",
        "git worktree remove --forc ../wt", "git update-ref refs/heads/feature main",
        "git gc --prune=all", "git prune --expire=now", "git fetch . +main:feature",
        "git symbolic-ref HEAD refs/heads/feature", "git tag -d v1", "git tag -v v1",
        "git tag --del v1", "git log --output=/tmp/x", "git log --outp=x", "git diff --ext-diff",
        "git diff --textconv", "git show --show-signature", "git grep -O x",
        "git grep --open-files-in-pager=sh x", "git grep --open x", "git grep --textc x",
        "git cat-file --textconv HEAD:a", "git cat-file --filt HEAD:a", "git status -uno -x",
        "git reflog expire --all", "git reflog delete HEAD@{1}", "git remote -v update",
        "cd x && git add .", "git stash list",
        // A path inside a `.git` folder, whoever writes it.
        "rm -f .git/index.lock", "cp x .git/hooks/post-commit", "echo x >.git/hooks/pre-push",
        "echo x > .git/config", "sed -i s/a/b/ sub/.git/config", "rm -rf .git",
        "mv a ../repo/.git/refs/heads/x", "tee .git/HEAD"};
    for (const char* c : not_reads) EXPECT_TRUE(git_commands::writes(c)) << c;

    const char* const reads[] = {"git status",
                                 "git -C /repo log",
                                 "git branch",
                                 "git branch --list",
                                 "git branch -v",
                                 "git branch -a",
                                 "git log --grep push",
                                 "git log -- push",
                                 "gitk",
                                 "mygit commit",
                                 "git '' commit",
                                 "",
                                 "git",
                                 "git -C",
                                 "git --version",
                                 "sh ./publica.sh",
                                 "git help push",
                                 "echo git",
                                 "grep -rn git src/",
                                 "grep git README.md",
                                 "legit push",
                                 "git log | grep main",
                                 "cat .gitignore .github/x .gitattributes x.git",
                                 "echo https://example.com/x.git"};
    for (const char* c : reads) EXPECT_FALSE(git_commands::writes(c)) << c;
}

// Git spelt with escapes or `$'…'` is git as the shell runs it; a variable
// set before a git run, whatever its name, may make it start a program of
// its own (a pager, less's filter, an editor, a preloaded library), but for
// the few that only change how text is shown; `git var` reads every level
// of the configuration.
TEST(GitCommandsWrites, EscapedSpellingsAndVariablesBeforeGit) {
    for (const char* c :
         {"\\git push", "git pu\\sh", "$'git' push", "$'\\x67it' push", "g\\it stash drop",
          "PAGER='sh -c x' git -p log", "LESSOPEN='|sh x' git log", "export PAGER=x; git -p log",
          "EDITOR=x git log", "LD_PRELOAD=./x.so git status", "env PAGER=x git log",
          "X=1 git status"})
        EXPECT_TRUE(git_commands::writes(c)) << c;
    for (const char* c : {"LC_ALL=C git log", "LANG=C.UTF-8 TZ=UTC git status",
                          "TERM=dumb git log -1", "NO_COLOR=1 git diff", "git log --format=x=y",
                          "echo \\; git status", "git status; echo a=b"})
        EXPECT_FALSE(git_commands::writes(c)) << c;
    for (const char* c :
         {"\\git config -l", "git c\\onfig -l", "git $'config' -l", "git $'\\x63onfig' --get x.y",
          "git var -l", "git var GIT_EDITOR", "\\git var -l", "timeout 5 git var -l"})
        EXPECT_TRUE(git_commands::user_config(c)) << c;
}

// The reading forms with the options they may carry, long ones also by the
// prefixes git accepts; any other option, or a word that creates, is not a
// read.
TEST(GitCommandsReads, ReadingFormsAndTheirOwnOptions) {
    auto reads = [](std::string_view command) { return on_words(git_commands::reads, command); };
    const char* const reading[] = {"status",
                                   "status --short --branch",
                                   "status --shor -b",
                                   "status -uno",
                                   "status -sb -- a",
                                   "log",
                                   "log --oneline --graph --all -20",
                                   "log -p -n5 --stat=80 --format=%h main -- a.txt",
                                   "log -Sfoo --author=Ana --since=2.weeks",
                                   "show",
                                   "show --stat HEAD~1",
                                   "show HEAD:a.txt",
                                   "diff",
                                   "diff --cached --name-only",
                                   "diff --no-index a b",
                                   "diff HEAD~2 -- src",
                                   "blame -L 1,20 a.txt",
                                   "blame --porc a.txt",
                                   "grep -n -e foo",
                                   "grep -C3 foo -- src",
                                   "grep --ignore-c foo",
                                   "ls-files",
                                   "ls-files -m --others --exclude-standard",
                                   "ls-tree -r HEAD",
                                   "rev-parse --abbrev-ref HEAD",
                                   "rev-parse --show-toplevel",
                                   "describe --tags --always",
                                   "shortlog -sn",
                                   "cat-file -p HEAD",
                                   "merge-base main x",
                                   "show-ref --heads",
                                   "branch",
                                   "branch --list",
                                   "branch --list feat*",
                                   "branch -a",
                                   "branch -vv",
                                   "branch -r",
                                   "branch --show-current",
                                   "branch --sh",
                                   "branch --sort x",
                                   "tag",
                                   "tag -l",
                                   "tag --list v1.*",
                                   "tag -n5",
                                   "remote",
                                   "remote -v",
                                   "remote --verb",
                                   "remote show origin",
                                   "remote get-url origin",
                                   "config --get user.name",
                                   "config --get-all remote.origin.fetch",
                                   "config --list",
                                   "config -l --show-origin",
                                   "config --global --get user.name",
                                   "config --file x.cfg user.name",
                                   "config user.name",
                                   "config --get user.name --local",
                                   "reflog",
                                   "reflog show --all",
                                   "worktree list",
                                   "worktree list --porcelain",
                                   "version"};
    for (const char* c : reading) EXPECT_TRUE(reads(c)) << c;
    const char* const changing[] = {"branch nueva",
                                    "branch -a nueva",
                                    "branch -v nueva",
                                    "branch --list --no-list x",
                                    "branch --c x",
                                    "branch --s",
                                    "tag v2",
                                    "tag -n5 v2",
                                    "config user.name Ana",
                                    "config user.name --local",
                                    "config core.hooksPath --global",
                                    "config list",
                                    "config --get-c x",
                                    "config --ge x.y",
                                    "remote add o /x",
                                    "remote -v add o",
                                    "remote --ve=1",
                                    "status --porcelain --x",
                                    "status -s -o",
                                    "log --exec=x",
                                    "log -O/tmp/o",
                                    "grep -Ox",
                                    "grep --o foo",
                                    "rev-parse --output=x",
                                    "rev-parse -x",
                                    "worktree add x",
                                    "worktree list --expire=now",
                                    "reflog HEAD",
                                    "add .",
                                    "fetch",
                                    "frobnicate",
                                    "log --textconv",
                                    "show --ext-diff"};
    for (const char* c : changing) EXPECT_FALSE(reads(c)) << c;
}

// Git takes a long option by any unique prefix, and by its exact name when
// another option starts with it: the reading forms' own options must be
// git's, and no other option of git may be a prefix of one of them (its
// exact name would be read as that other option).
TEST(GitCommandsReads, OwnOptionsAreGitsAndNoOtherIsAPrefixOfOne) {
    lumvane::testing::TempDir dir;
    lumvane::testing::init_repo(dir.path());
    for (const char* sub :
         {"status", "blame", "grep", "ls-files", "ls-tree", "describe", "shortlog", "cat-file",
          "merge-base", "show-ref", "branch", "tag", "config"}) {
        SCOPED_TRACE(sub);
        const lumvane::testing::GitResult listed =
            lumvane::testing::git(dir.path(), {sub, "--git-completion-helper-all"});
        std::set<std::string> gits;
        std::istringstream in(listed.out);
        for (std::string w; in >> w;) {
            if (!w.starts_with("--") || w == "--") continue;
            w = w.substr(2);
            if (w.ends_with('=')) w.pop_back();
            gits.insert(w);
        }
        ASSERT_GT(gits.size(), 3u) << listed.out << listed.err;
        const std::vector<std::string_view> own = git_commands::own_options(sub);
        ASSERT_FALSE(own.empty());
        for (std::string_view option : own) {
            EXPECT_TRUE(gits.count(std::string(option))) << option;
            for (const std::string& other : gits) {
                if (std::find(own.begin(), own.end(), other) != own.end()) continue;
                EXPECT_FALSE(option.starts_with(other) && option != other)
                    << other << " is a prefix of " << option;
            }
        }
    }
}

}  // namespace

// The reading forms that read files outside the repository: a file named to
// be read instead of git's own, or a path outside the work tree, which `git
// diff` compares outside git (checked against git itself below).
TEST(GitCommandsReads, FormsThatReadOutsideTheRepository) {
    const char* const outside[] = {"diff --no-index a.txt b.txt",
                                   "diff --stat --no-index /etc/hostname a.txt",
                                   "diff /etc/hostname a.txt",
                                   "diff ../fuera.txt a.txt",
                                   "diff -- src/../../fuera.txt a.txt",
                                   "config --file ../x.cfg --list",
                                   "config --file=/etc/gitconfig user.name",
                                   "config --fil=x.cfg user.name",
                                   "config -f x.cfg user.name",
                                   "config --blob HEAD:x.cfg --list",
                                   "blame --contents ../fuera.txt a.txt",
                                   "blame --cont=../fuera.txt a.txt",
                                   "blame --ignore-revs-file=../revs a.txt",
                                   "blame -wS../revs a.txt",
                                   "blame -S revs a.txt",
                                   "grep -f ../patrones -- a.txt",
                                   "grep -nf patrones",
                                   "ls-files -o -i --exclude-from=../patrones",
                                   "ls-files -o -i -X ../patrones",
                                   "log -- /etc",
                                   "show HEAD -- ../x"};
    auto reads_outside = [](std::string_view command) {
        return on_words(git_commands::reads_outside, command);
    };
    for (const char* c : outside) EXPECT_TRUE(reads_outside(c)) << c;
    const char* const inside[] = {"diff",
                                  "diff --stat HEAD~1 -- src",
                                  "diff main..feature",
                                  "diff a.txt b.txt",
                                  "config --get user.name",
                                  "config --list --show-origin",
                                  "blame -L 1,5 a.txt",
                                  "grep -n foo -- src",
                                  "ls-files -o --exclude-standard",
                                  "log --oneline -5",
                                  "show HEAD:src/a.txt",
                                  "status"};
    for (const char* c : inside) EXPECT_FALSE(reads_outside(c)) << c;

    // What git itself does with a path outside the work tree: diff compares
    // it, the others refuse it.
    lumvane::testing::TempDir dir;
    const std::filesystem::path repo = dir.path() / "repo";
    lumvane::testing::init_repo(repo);
    lumvane::testing::commit_files(repo, {{"a.txt", "dentro\n"}}, "uno");
    lumvane::testing::write_file(dir.path() / "fuera.txt", "secreto de fuera\n");
    EXPECT_NE(lumvane::testing::git(repo, {"diff", "../fuera.txt", "a.txt"}).out.find("secreto"),
              std::string::npos);
    EXPECT_NE(lumvane::testing::git(repo, {"blame", "--contents=../fuera.txt", "a.txt"})
                  .out.find("secreto"),
              std::string::npos);
    EXPECT_NE(lumvane::testing::git(repo, {"log", "--", "../fuera.txt"}).exit_code, 0);
}

// A `git config` that may read or change git's global or system
// configuration: any read with no file of its own, in every spelling git
// takes (an option after the first argument is an argument), and any line
// naming the global or system file or following includes. Only a `--local`
// or `--worktree` read is kept to one file.
TEST(GitCommandsConfig, WhatReachesTheUsersConfiguration) {
    const char* const reaching[] = {
        "git config -l", "git config --list", "git config --li", "git config -lz",
        "git config --global --list", "git config --glob -l", "git config --system -l",
        "git config --sys --get x.y", "git config http.extraheader", "git config --get x.y",
        "git config --get-all x.y", "git config --get-regexp http",
        "git config --get-urlmatch http https://x", "git config --show-origin --list",
        "git config --show-scope -l", "git config --name-only -l", "git config --get x.y --local",
        "git config -l --null --type=bool",
        // Includes may lead anywhere, from any file.
        "git config --local --includes -l", "git config --inc --worktree -l",
        "git config --file x.cfg --includes --list",
        "git config --includes --no-includes --local -l",
        // Writes to those files, and the newer subcommands.
        "git config --global user.name Ana", "git config --global --unset x.y",
        "git config --system -e", "git config list", "git config list --show-origin",
        "git config get user.name", "git config set --global x.y z",
        // However git is reached.
        "git --no-pager config -l", "git -C sub config --get x.y", "git -c a.b=c config -l",
        "timeout 9 git config -l", "command git config --get x.y", "ls && git config --get x.y",
        "sh -c 'git config -l'", "git config '--global' -l", "git config -l | grep token",
        "/usr/bin/git config -l"};
    for (const char* c : reaching) EXPECT_TRUE(git_commands::user_config(c)) << c;
    const char* const local[] = {"git config --local --list",
                                 "git config --loc -l",
                                 "git config -l --local",
                                 "git config --worktree --get-regexp user",
                                 "git config --local --get x.y --global",
                                 "git config --local --get-urlmatch http https://x",
                                 "git config --local --show-origin --list",
                                 "git config --local --no-includes -l",
                                 "git config --file x.cfg --list",
                                 "git config --blob HEAD:x.cfg --list",
                                 "git config -f x.cfg x.y",
                                 "git config user.name Ana",
                                 "git config --unset user.name",
                                 "git config set user.name Ana",
                                 "git config list --local",
                                 "git status",
                                 "ls -la"};
    for (const char* c : local) EXPECT_FALSE(git_commands::user_config(c)) << c;

    auto file = [](std::string_view command) {
        return on_words(
            [](std::string_view, const std::vector<std::string_view>& w) {
                return git_commands::config_file(w);
            },
            command);
    };
    EXPECT_EQ(file("config --local -l"), "--local");
    EXPECT_EQ(file("config -l --loc"), "--local");
    EXPECT_EQ(file("config --worktree --get x.y"), "--worktree");
    for (const char* c :
         {"config -l", "config --local --includes -l", "config --local --worktree -l",
          "config --global -l", "config --file x.cfg -l", "config --get x.y --local",
          "config --local x.y z", "config --local --unset x.y"})
        EXPECT_EQ(file(c), std::nullopt) << c;

    // Git reads every word after the first argument as an argument: this
    // sets x.y to "--local" in the repository's own file.
    lumvane::testing::TempDir dir;
    lumvane::testing::init_repo(dir.path());
    lumvane::testing::git_ok(dir.path(), {"config", "x.y", "--local"});
    EXPECT_EQ(lumvane::testing::git_line(dir.path(), {"config", "--local", "--get", "x.y"}),
              "--local");
}

// Where each git run of a command is pointed, as written, relative to where
// the command starts.
TEST(GitCommandsRunFolders, TheFolderOfEachGitRun) {
    using Folders = std::vector<std::string>;
    const std::pair<const char*, Folders> cases[] = {
        {"git status", {"."}},
        {"git -C vendor/lib status", {"vendor/lib"}},
        {"git -C vendor -C lib log", {"vendor/lib"}},
        {"git --git-dir=vendor/lib status", {"vendor/lib", "."}},
        {"git --git-dir vendor/lib --work-tree=.. status", {"vendor/lib", "..", "."}},
        {"cd vendor/lib && git status", {"vendor/lib"}},
        {"cd vendor; git -C lib status", {"vendor/lib"}},
        {"cd /tmp/otro && git log", {"/tmp/otro"}},
        {"pushd sub >/dev/null && git status && popd", {"sub"}},
        {"cd && git status", {"~"}},
        {"cd - && git status", {"-"}},
        {"sh -c 'cd sub && git status'", {"sub"}},
        {"git status && cd sub", {"."}},
        {"git log | grep cd", {"."}},
        {"ls -la", {}},
        {"echo git", {}},
        {"git", {}},
    };
    for (const auto& [command, folders] : cases)
        EXPECT_EQ(git_commands::run_folders(command), folders) << command;
}
