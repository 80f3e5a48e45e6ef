#include "assistant/chat/git_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace git_commands = lumvane::assistant::chat::git_commands;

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

    const char* const reads[] = {"git status",
                                 "git -C /repo log",
                                 "git branch",
                                 "git branch --list",
                                 "git branch nueva",
                                 "git branch -v",
                                 "git branch -a",
                                 "git restore --staged a.txt",
                                 "git restore -S a.txt",
                                 "git clean -n",
                                 "git clean -nd",
                                 "git gc",
                                 "git reflog",
                                 "git reflog show",
                                 "git update-ref refs/heads/x HEAD",
                                 "git config user.name Ana",
                                 "git log --grep push",
                                 "git log -- push",
                                 "gitk",
                                 "mygit commit",
                                 "git '' commit",
                                 "",
                                 "git",
                                 "git -C",
                                 "sh ./publica.sh",
                                 "git rh",
                                 "git help push",
                                 "echo git",
                                 "legit push",
                                 "git log | grep main"};
    for (const char* c : reads) EXPECT_FALSE(git_commands::writes(c)) << c;
}

TEST(GitCommandsChangesBeyondPrefix, OptionsAndConfigValuesThatTurnAReadIntoAWrite) {
    auto split = [](std::string_view command) {
        std::vector<std::string_view> words;
        for (size_t pos = 0; pos <= command.size();) {
            size_t end = command.find(' ', pos);
            if (end == std::string_view::npos) end = command.size();
            if (end > pos) words.push_back(command.substr(pos, end - pos));
            pos = end + 1;
        }
        return words;
    };
    const char* const wider[] = {"git branch x --delete",
                                 "git branch -D x",
                                 "git branch x -f",
                                 "git branch x --force",
                                 "git branch -M a b",
                                 "git branch -C a b",
                                 "git branch x --set-upstream-to=origin/x",
                                 "git config user.name Ana",
                                 "git config core.hooksPath ganchos",
                                 "git config --global user.name Ana",
                                 "git config --unset user.name",
                                 "git config --unset-all x.y",
                                 "git config --add x.y z",
                                 "git config --replace-all x.y z",
                                 "git config --remove-section x",
                                 "git config -e",
                                 "git config set user.name Ana",
                                 "git config unset user.name",
                                 "git tag -d v1",
                                 "git remote x -f"};
    for (const char* c : wider) EXPECT_TRUE(git_commands::changes_beyond_prefix(split(c))) << c;

    const char* const same[] = {"git branch nueva",
                                "git branch --list",
                                "git branch -v",
                                "git config user.name",
                                "git config --get user.name",
                                "git config --list",
                                "git config --global user.name",
                                "git config --file x.cfg user.name",
                                "git status --short",
                                "git log --oneline -5",
                                "git status",
                                "git branch x -- -D"};
    for (const char* c : same) EXPECT_FALSE(git_commands::changes_beyond_prefix(split(c))) << c;
}

}  // namespace
