#include "assistant/chat/bash_paths.h"

#include <gtest/gtest.h>

#include "assistant/chat/places.h"
#include "base/process.h"
#include "testing/archives.h"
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
        lumvane::testing::write_file(home / ".git-credentials", "https://ana:token@x\n");
        fs::create_symlink(home / ".git-credentials", repo / "docs" / "cred");
        fs::create_directories(home / ".claude");
        fs::create_symlink("/proc/self/environ", repo / "docs" / "env");
        // A folder whose link leads to another folder of the work tree, and
        // that one's to the key.
        fs::create_directories(repo / "libros");
        fs::create_directories(repo / "otra");
        fs::create_directory_symlink("../otra", repo / "libros" / "dentro");
        fs::create_symlink(home / ".ssh" / "id_ed25519", repo / "otra" / "clave");
        // A template of the user's settings, which lands in autostart.
        lumvane::testing::write_file(repo / "plantilla" / ".config" / "autostart" / "x.desktop",
                                     "[Desktop Entry]\n");
        lumvane::testing::write_file(repo / "plantilla" / "notas" / "a.txt", "a\n");
        protected_ = places::protected_places({home, {}, {}, {}, {}});
    }

    bash_paths::Reached reached(const std::string& command) const {
        return bash_paths::reached(command, repo, protected_, home);
    }

    // Runs a program of the machine in the work tree.
    static void run(const std::vector<std::string>& words, const fs::path& in) {
        lumvane::base::SpawnSpec spec{words.at(0), {words.begin() + 1, words.end()}, in};
        const auto done = lumvane::base::run_capture(spec);
        ASSERT_TRUE(done && done->exit_code == 0) << words.at(0);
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

// A command names every place its words lead out to, protected ones first,
// each once: a path merely outside no longer hides a later one.
TEST_F(BashPaths, EveryPlaceOutsideIsNamed) {
    const std::string key = (home / ".ssh" / "id_ed25519").string();
    const std::string credentials = (home / ".git-credentials").string();
    const std::string data = (root / "fuera" / "dato.txt").string();
    const std::vector<std::tuple<std::string, bool, std::vector<std::string>>> rows = {
        {"head -n 20 /etc/hostname docs/cred", false, {"/etc/hostname", credentials}},
        {"head -n 20 docs/d docs/cred docs/k", true, {key, data, credentials}},
        {"cat docs/d docs/afuera/dato.txt ../fuera/dato.txt", false, {data}},
        {"cat docs/d && cat docs/gc", true, {(home / ".gitconfig").string(), data}},
    };
    for (const auto& [command, guarded, shown] : rows) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_EQ(r.protected_place, guarded);
        EXPECT_EQ(r.outside, shown);
        EXPECT_FALSE(r.unsure);
    }
}

// The spellings bash reads as a path: quoting forms, the folder the command
// stands in, the home folder behind an expansion's operators. A word with a
// default reads as that default too.
TEST_F(BashPaths, QuotingAndExpansionsAreResolved) {
    const std::string key = (home / ".ssh" / "id_ed25519").string();
    const std::vector<std::string> rows = {
        "cat $'docs/k'",
        "cat $\"docs/k\"",
        "cat docs/$'k'",
        "cat $'docs/\\x6b'",
        "cat $'docs/\\153'",
        "cat $'docs/\\u006b'",
        "cat do\"cs\"/\\k",
        "cat ~+/docs/k",
        "cat $PWD/docs/k",
        "cat ${PWD}/docs/k",
        "cat \"$(pwd)/docs/k\"",
        "cat `pwd`/docs/k",
        "cat \"$( pwd -P )\"/docs/k",
        "cd docs && cat \"$PWD/k\"",
        "cat ${HOME:-x}/.ssh/id_ed25519",
        "cat ${HOME%/}/.ssh/id_ed25519",
        "cat ${HOME%%/nada}/.ssh/id_ed25519",
        "cat \"${HOME}\"/.ssh/id_ed25519",
        "cat ${HOME:+$HOME/.ssh}/id_ed25519",
        "cat ${NO_DEFINIDA:-docs/k}",
        "grep --file=$PWD/docs/k x",
        "X=~/.ssh/id_ed25519 cat docs/leeme.txt",
        "git commit -m \"$(cat <<'EOF'\nuser's fix (one)\nEOF\n)\" && cat docs/k",
        "cat <<EOF\nnada de esto: $(false\nEOF\ncat docs/k",
    };
    for (const std::string& command : rows) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_TRUE(r.protected_place);
        EXPECT_EQ(r.outside.empty() ? std::string() : r.outside.front(), key);
    }
    // $XDG_CONFIG_HOME stands for the environment's value, else its default.
    const fs::path config = root / "config";
    for (const auto& [environment, place] :
         {std::pair{std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config.string()}},
                    config / "autostart"},
          std::pair{std::map<std::string, std::string>{}, home / ".config" / "autostart"}}) {
        const std::vector<fs::path> guarded =
            places::protected_places({home, environment, {}, {}, {}});
        const bash_paths::Reached r = bash_paths::reached(
            "cp x.desktop $XDG_CONFIG_HOME/autostart/", repo, guarded, {home, environment});
        EXPECT_TRUE(r.protected_place) << place;
        EXPECT_EQ(r.outside, std::vector<std::string>{place.string()});
    }
}

// `text` `times` times over.
std::string deep(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A word whose place cannot be told is named as written, and leaves the
// command unsure; quoted text that only looks like an expansion is not.
TEST_F(BashPaths, WordsOfUnknownPlace) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"cat $OTRA/x", {"$OTRA/x"}},
        {"cat ~otro/x docs/leeme.txt", {"~otro/x"}},
        {"cat ~-/x", {"~-/x"}},
        {"cat \"$(dirname docs/leeme.txt)\"/k", {"\"$(dirname docs/leeme.txt)\"/k"}},
        {"cat `ls docs`", {"`ls docs`"}},
        {"cat ${HOME/casa/otra}/x", {"${HOME/casa/otra}/x"}},
        {"cat ${!X} $((1+2)) $[3]", {"${!X}", "$((1+2))", "$[3]"}},
        {"for f in *.txt; do wc -l \"$f\"; done", {"\"$f\""}},
        {"cat x$PWD/docs/k", {"x$PWD/docs/k"}},
        {"echo $(cat $OTRA)", {"$OTRA", "$(cat $OTRA)"}},
        {"echo '$HOME' \"\\$x\" $'\\$y'", {}},
        {"sh -c 'cat $X'", {}},
    };
    for (const auto& [command, unknown] : rows) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_EQ(r.unknown, unknown);
        EXPECT_EQ(r.unsure, !unknown.empty());
        EXPECT_FALSE(r.protected_place);
    }
    // Text nested deeper than any command needs is read no deeper: unsure.
    for (const std::string& command :
         {"cat " + deep("${a:-", 20000) + "x" + std::string(20000, '}'),
          "echo " + deep("\"$(", 5000), "echo " + deep("`echo \\", 2000)}) {
        const bash_paths::Reached r = reached(command);
        EXPECT_TRUE(r.unsure) << command.size();
        EXPECT_FALSE(r.unknown.empty()) << command.size();
    }
    // A default that leads to a protected place counts as well.
    const bash_paths::Reached r = reached("cat ${OTRA:-docs/k}");
    EXPECT_EQ(r.unknown, std::vector<std::string>{"${OTRA:-docs/k}"});
    EXPECT_TRUE(r.protected_place);
}

// A path into /proc leads where the program stands: named as written, as
// far as /proc, and never covered.
TEST_F(BashPaths, PathsIntoProcAreNamedAsWritten) {
    if (!fs::exists("/proc/self/environ")) GTEST_SKIP() << "no /proc here";
    for (const char* command :
         {"cat docs/env", "cat /proc/self/environ", "cat /proc/./self/environ"}) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_EQ(r.outside, std::vector<std::string>{"/proc/self/environ"});
        EXPECT_TRUE(r.unsure);
        EXPECT_FALSE(r.protected_place);
    }
}

// A folder that holds a protected place reaches it, for whatever reads or
// acts below it; programs that only look at names, and the folder a copy
// writes into, do not.
TEST_F(BashPaths, FoldersThatHoldAProtectedPlace) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"jq -L ~/.claude 'import \".credentials\" as $c; $c' -n", true},
        // jq expands a "~" the shell left as it is.
        {"jq -L \"~/.claude\" -n 'import \".credentials\" as $c; $c'", true},
        {"jq -L~/.claude -n 'import \".credentials\" as $c; $c'", true},
        {"grep -r BEGIN ~", true},
        {"tar czf copia.tgz -C ~ .", true},
        {"cp -r ~/.ssh/.. copia", true},
        {"rm -rf ../casa", true},
        {"timeout 5 ls ~", true},
        {"find ~ -name x -exec cat {} +", true},
        {"ls -la ~ ..", false},
        {"cd ~ && pwd", false},
        {"find ~ -name id_ed25519", false},
        {"du -sh ~/.claude", false},
        {"cp notas.txt ~", false},
        {"mv -t ~ notas.txt", false},
        {"cat notas.txt > ~/nota.txt", false},
    };
    for (const auto& [command, guarded] : rows) {
        SCOPED_TRACE(command);
        EXPECT_EQ(reached(command).protected_place, guarded);
    }
}

// Copies and archives told to follow links, and the readers that do, name
// every link below the folders they are given that leads out, also through
// a link to another folder of the work tree; without that option they name
// nothing below.
TEST_F(BashPaths, LinksBelowTheFoldersOfWhatFollowsThem) {
    const std::string key = (home / ".ssh" / "id_ed25519").string();
    const std::vector<std::string> follow = {
        "cp -rL docs copia",
        "cp -r --dereference docs copia",
        "cp -R -L docs copia",
        "cp -r --deref docs c",
        "zip -r x.zip docs",
        "zip -q -r x.zip . -i 'docs/*'",
        "tar -chf x.tar docs",
        "tar chf x.tar docs",
        "tar -c --dereference -f x docs",
        "rsync -aL docs/ copia",
        "rsync -a --copy-links docs c",
        "rsync -a --copy-unsafe-links docs c",
        "grep -R PRUEBA docs",
        "grep -R PRUEBA",
        "cd docs && rg -L x",
        "diff -r docs otra",
        "timeout 5 grep -R x docs",
        "nice -n 5 cp -rL docs c",
        "xargs -0 rg -L x docs",
        "sudo -u ana tar chf x docs",
        "find docs -type l -exec cat {} +",
        "scp -r docs localhost:",
    };
    for (const std::string& command : follow) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_TRUE(r.protected_place);
        EXPECT_NE(std::find(r.outside.begin(), r.outside.end(), key), r.outside.end());
        EXPECT_NE(
            std::find(r.outside.begin(), r.outside.end(), (root / "fuera" / "dato.txt").string()),
            r.outside.end());
    }
    for (const char* command : {"cp -rL libros copia", "grep -R x libros"}) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_TRUE(r.protected_place);
        EXPECT_EQ(r.outside, std::vector<std::string>{key});
    }
    for (const char* command :
         {"cp -r docs copia", "cp -a docs copia", "zip -ry x.zip docs", "zip -r --symlinks x docs",
          "tar -cf x.tar docs", "rsync -a docs/ copia", "grep -r x docs"}) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_FALSE(r.protected_place);
        EXPECT_EQ(r.outside, std::vector<std::string>{});
    }
}

// A folder copied or an archive unpacked into the home folder names the
// protected places it writes; what writes none there names only the folder;
// an archive that cannot be read, unpacked where protected places are, may
// write any of them.
TEST_F(BashPaths, WhatACopyOrAnUnpackingWritesIntoAFolder) {
    run({"/bin/tar", "cf", "plantilla.tar", "-C", "plantilla", "."}, repo);
    run({"/bin/tar", "czf", "plantilla.tgz", "-C", "plantilla", ".config"}, repo);
    run({"/bin/tar", "cf", "notas.tar", "-C", "plantilla", "notas"}, repo);
    run({"/bin/tar", "cf", "paquete.tar", "plantilla/.config"}, repo);
    lumvane::testing::write_file(repo / "plantilla.zip",
                                 lumvane::testing::zip_of({".config/", ".config/autostart/",
                                                           ".config/autostart/x.desktop"}));
    lumvane::testing::write_file(repo / "notas.zip", lumvane::testing::zip_of({"notas/a.txt"}));
    lumvane::testing::write_file(repo / "raro.tar.xz", "no es un archivo de verdad");
    const std::string autostart = (home / ".config" / "autostart").string();
    const std::vector<std::string> protected_rows = {
        "cp -r plantilla/.config ~",
        "cp -a plantilla/. ~",
        "cp -r plantilla/.config -t ~",
        "rsync -a plantilla/ ~/",
        "cd ~ && cp -r ../repo/plantilla/.config .",
        "tar -C ~ -xf plantilla.tar",
        "tar xf plantilla.tar -C ~",
        "tar -xzf plantilla.tgz --directory=$HOME",
        "tar xCf ~ plantilla.tar",
        "unzip -d ~ plantilla.zip",
        "unzip -q plantilla -d ~",
        "unzip -d ~ plantilla.zip -x nada",
        // The names as the options make them.
        "tar -C ~ -xf paquete.tar --strip-components=1",
        "unzip -j -d ~/.config/autostart plantilla.zip",
        "cd plantilla && cp -r --parents .config/autostart ~",
        "cd plantilla && rsync -aR .config/./autostart ~/.config",
    };
    fs::create_directories(home / ".config");
    for (const std::string& command : protected_rows) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_TRUE(r.protected_place);
        ASSERT_FALSE(r.outside.empty());
        EXPECT_TRUE(r.outside.front().starts_with(autostart)) << r.outside.front();
    }
    for (const char* command : {"tar -C ~ -xJf raro.tar.xz", "tar -x -C ~ < plantilla.tar",
                                "cat plantilla.tar | tar -x -C ~",
                                "tar -C ~ -xf notas.tar --transform s,notas,.config,"}) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_TRUE(r.protected_place);
        EXPECT_TRUE(r.unsure);
        EXPECT_EQ(r.outside.empty() ? std::string() : r.outside.front(), home.string());
    }
    for (const char* command :
         {"cp -r plantilla/notas ~", "tar -C ~ -xf notas.tar", "unzip -d ~ notas.zip",
          "tar -xf plantilla.tar", "tar -tf plantilla.tar"}) {
        SCOPED_TRACE(command);
        const bash_paths::Reached r = reached(command);
        EXPECT_FALSE(r.protected_place);
        EXPECT_FALSE(r.unsure);
    }
}

}  // namespace

namespace {

// A short option's value joined to its letters counts wherever the letters
// end (`-S../x`, `-wS../x`, `-Sk` for a link `k`), and a path through /proc,
// as written or by a link, leaves the place unsure: it leads wherever the
// shell stands.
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
        EXPECT_FALSE(r.unsure);
    }
    for (const std::string command :
         {"cat /proc/self/cwd/notas.txt", "cat docs/p/notas.txt", "cat < /proc/1/root/etc/x"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(reached(command).unsure);
    }
    EXPECT_FALSE(reached("cat notas.txt docs/d 2>/dev/null").unsure);
}

}  // namespace
