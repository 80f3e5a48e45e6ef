#include "assistant/chat/bash_paths.h"

#include <gtest/gtest.h>

#include "assistant/chat/places.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace bash_paths = lumvane::assistant::chat::bash_paths;
namespace places = lumvane::assistant::chat::places;

// A work tree whose committed links lead out of it: to a key, to Git's global
// configuration, to a folder and a file outside, and to a start-up file not
// written yet.
class BashPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const fs::path& p : {repo / "docs", home / ".ssh", root / "fuera"})
            fs::create_directories(p);
        lumvane::testing::write_file(home / ".ssh" / "id_ed25519", "clave\n");
        lumvane::testing::write_file(home / ".gitconfig", "[user]\n");
        lumvane::testing::write_file(repo / "notas.txt", "notas\n");
        lumvane::testing::write_file(repo / "docs" / "leeme.txt", "hola\n");
        lumvane::testing::write_file(root / "fuera" / "dato.txt", "dato\n");
        fs::create_symlink(home / ".ssh" / "id_ed25519", repo / "docs" / "k");
        fs::create_symlink(home / ".gitconfig", repo / "docs" / "gc");
        fs::create_symlink(root / "fuera", repo / "docs" / "afuera");
        fs::create_symlink(root / "fuera" / "dato.txt", repo / "docs" / "d");
        fs::create_symlink(home / ".bash_aliases", repo / "docs" / "alias");
        protected_ = places::protected_places({home, {}, {}, {}, {}});
    }

    bash_paths::Reached reached(const std::string& command) const {
        return bash_paths::reached(command, repo, protected_, home);
    }

    lumvane::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path repo = root / "repo";
    fs::path home = root / "casa";
    std::vector<fs::path> protected_;
};

// A command naming a protected place by any way in, as an argument, as a
// redirection's file or as an option's value, is a protected one; the card
// names where it leads when that is out of the work tree.
TEST_F(BashPaths, ProtectedPlacesByEveryWayIn) {
    const std::string bashrc = (home / ".bashrc").string();
    const std::string gitconfig = (home / ".gitconfig").string();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"cp notas.txt ~/.bashrc", bashrc},
        {"echo x >> ~/.bashrc", bashrc},
        {"echo x>~/.bashrc", bashrc},
        {"echo x 2>~/.bashrc", bashrc},
        {"echo x &>~/.bashrc", bashrc},
        {"echo x >|~/.bashrc", bashrc},
        {"echo x > \"$HOME/.bashrc\"", bashrc},
        {"echo x > ${HOME}/.bashrc", bashrc},
        {"cp notas.txt " + bashrc, bashrc},
        {"cp notas.txt ../casa/.bashrc", bashrc},
        {"cp notas.txt docs/../../casa/./.bashrc", bashrc},
        {"cp notas.txt '../casa/.bashrc'", bashrc},
        {"cp notas.txt ..\\/casa/.bashrc", bashrc},
        {"tee -a ~/.bashrc < notas.txt", bashrc},
        {"cat < ~/.bashrc", bashrc},
        {"sort -o ~/.bashrc notas.txt", bashrc},
        {"sort --output=~/.bashrc notas.txt", bashrc},
        {"cd && cp notas.txt .bashrc", bashrc},
        {"cd .. && cp repo/notas.txt casa/.bashrc", bashrc},
        {"ln ~/.claude/settings.json docs/cs", (home / ".claude" / "settings.json").string()},
        {"cp x ~/.config/autostart/a.desktop",
         (home / ".config" / "autostart" / "a.desktop").string()},
        {"cat docs/gc", gitconfig},
        {"cat docs/k", (home / ".ssh" / "id_ed25519").string()},
        {"timeout 5 cat docs/gc 2>/dev/null | head", gitconfig},
        {"ls ; cat docs/./gc", gitconfig},
        // A link that leads nowhere yet: the file written takes the place.
        {"echo x > docs/alias", (home / ".bash_aliases").string()},
        // Shell text inside a word.
        {"bash -c \"echo x >> ~/.bashrc\"", bashrc},
        {"sh -c 'cd && cp repo/notas.txt .bashrc'", bashrc},
        {"echo $(cat ~/.bashrc)", bashrc},
        // Into a folder, under the name it has.
        {"cp .bashrc ~", bashrc},
        {"mv -t ~/ otra/.npmrc", (home / ".npmrc").string()},
        {"install -m 755 x ~/.local/bin", (home / ".local" / "bin").string()},
        // Patterns and braces, as the shell expands them.
        {"cat docs/g*", gitconfig},
        {"cp x ~/.{profile,bashrc}", (home / ".profile").string()},
        {"cp x ~/.ssh/*", (home / ".ssh" / "id_ed25519").string()},
        {"cp x ~/.ssh/nada*", (home / ".ssh" / "nada*").string()},
        // The first protected place shown, before a path merely outside.
        {"cp ../fuera/dato.txt ~/.bashrc", bashrc},
    };
    for (const auto& [command, shown] : rows) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_TRUE(r.protected_place);
        EXPECT_EQ(r.outside.empty() ? std::string() : r.outside.front(), shown);
    }
}

// Paths that lead out of the work tree, through a link or "..", are named;
// what stays inside, devices, other expansions, the program's own name and
// words that name nothing that exists are not.
TEST_F(BashPaths, PathsLeadingOutOfTheWorkTree) {
    const std::string outside = (root / "fuera").string();
    const std::string data = outside + "/dato.txt";
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"cat docs/d", {data}},
        {"cat ./docs/../docs/d", {data}},
        {"cd docs && cat d", {data}},
        {"grep -n x docs/afuera/dato.txt", {data}},
        {"ls -la ..", {root.string()}},
        {"diff docs/afuera ../fuera", {outside}},
        {"grep --file=../fuera/dato.txt x", {data}},
        {"grep -f../fuera/dato.txt x", {data}},
        {"cat \"docs/d\" docs/leeme.txt docs/afuera", {data, outside}},
        {"cat docs/[d] docs/afuera/*.txt", {data}},
        {"cat notas.txt docs/leeme.txt", {}},
        {"grep -rn x docs 2>/dev/null", {}},
        {"/usr/bin/cat notas.txt", {}},
        {"cat $OTRA/x", {}},
        {"cat ~otro/x", {}},
        {"grep /no/existe notas.txt", {}},
        {"echo hola > /dev/null 2>&1 < /dev/zero", {}},
    };
    for (const auto& [command, expected] : rows) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_FALSE(r.protected_place);
        EXPECT_EQ(r.outside, expected);
    }
}

}  // namespace

namespace {

// A short option's value joined to its letters counts wherever the letters
// end (`-S../x`, `-wS../x`, `-Sk` for a link `k`), and a path through /proc,
// as written or by a link, is marked: it leads wherever the shell stands.
TEST_F(BashPaths, JoinedValuesAndPathsThroughProc) {
    const std::string data = (root / "fuera" / "dato.txt").string();
    fs::create_symlink(root / "fuera" / "dato.txt", repo / "d");
    fs::create_directory_symlink("/proc/self/cwd", repo / "docs" / "p");
    for (const std::string command :
         {"git blame -S../fuera/dato.txt notas.txt", "git blame -wS../fuera/dato.txt notas.txt",
          "git blame -wSd notas.txt"}) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_EQ(r.outside, std::vector<std::string>{data});
        EXPECT_FALSE(r.through_proc);
    }
    for (const std::string command :
         {"cat /proc/self/cwd/notas.txt", "cat docs/p/notas.txt", "cat < /proc/1/root/etc/x"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(reached(command).through_proc);
    }
    EXPECT_FALSE(reached("cat notas.txt docs/d 2>/dev/null").through_proc);
}

}  // namespace
