#include "assistant/chat/places.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "base/json.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace places = lumvane::assistant::chat::places;
using places::Reach;

// A work tree, a home with its start-up files and settings, the engine's
// data folder, and links between them.
class Places : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const fs::path& p : {repo / "src", home / ".claude" / "plans", home / "otros",
                                  data / "claude-chats" / "chat", root / "fuera"})
            fs::create_directories(p);
        fs::create_symlink(root / "fuera", repo / "enlace");
        fs::create_symlink(home / ".claude", repo / ".claude");
        fs::create_symlink(root / "no-existe", repo / "roto");
        fs::create_symlink(repo / "src", repo / "fuente");
        // Start-up files kept elsewhere, as a dotfiles folder does.
        fs::create_symlink(root / "puntos" / "bashrc", home / ".bashrc");
        fs::create_directories(root / "puntos");
        lumvane::testing::write_file(data / "lumvane.sqlite3", "");
        protected_ =
            places::protected_places({home,
                                      {{"XDG_CONFIG_HOME", (root / "config").string()},
                                       {"GIT_CONFIG_GLOBAL", (root / "git-global").string()},
                                       {"CARGO_HOME", (root / "cargo").string()},
                                       {"PYTHONUSERBASE", (root / "py").string()},
                                       {"XDG_DATA_HOME", (root / "compartido").string()},
                                       {"npm_config_userconfig", (root / "npmrc").string()},
                                       {"GRADLE_USER_HOME", (root / "gradle").string()},
                                       {"ZDOTDIR", "relativo"}},
                                      data,
                                      data / "claude-chats",
                                      {"claude-confianza.json"}});
    }

    std::optional<places::Target> target(const std::string& tool, const lumvane::base::json& input,
                                         const fs::path& folder) const {
        return places::target_of(tool, input.dump(), folder, protected_, home);
    }

    lumvane::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path repo = root / "repo";
    fs::path home = root / "casa";
    fs::path data = root / "datos";
    std::vector<fs::path> protected_;
};

TEST_F(Places, TheProtectedPlaces) {
    auto has = [&](const fs::path& p) {
        return std::find(protected_.begin(), protected_.end(), p) != protected_.end();
    };
    for (const fs::path& p :
         {home / ".bashrc", root / "puntos" / "bashrc", home / ".profile", home / ".zshenv",
          home / ".gitconfig", root / "git-global", root / "config" / "git",
          home / ".config" / "git", root / "config" / "Lumvane", home / ".config" / "Lumvane",
          root / "config" / "fish", home / ".claude.json", home / ".claude" / "settings.json",
          home / ".claude" / "skills", data / "lumvane.sqlite3", data / "claude-confianza.json",
          fs::path("/etc/gitconfig")})
        EXPECT_TRUE(has(p)) << p;
    // What runs code later: ssh's folder, the folders on PATH and Python's
    // user site, session start-up and autostart, user services, the
    // settings of npm, pip, Cargo and Docker, the program's keys and its
    // settings for the whole machine; also where the environment moves them.
    for (const fs::path& p :
         {home / ".ssh", home / ".local" / "bin", home / ".local" / "lib", home / ".xprofile",
          home / ".xsessionrc", home / ".pam_environment", home / ".npmrc",
          home / ".cargo" / "config.toml", home / ".docker" / "config.json",
          root / "config" / "autostart", home / ".config" / "autostart",
          root / "config" / "systemd", root / "config" / "environment.d", root / "config" / "pip",
          home / ".claude" / "keybindings.json", fs::path("/etc/claude-code"),
          root / "cargo" / "config.toml", root / "py" / "bin", root / "py" / "lib"})
        EXPECT_TRUE(has(p)) << p;
    // What shells, desktops, editors and interpreters source or run at
    // start, also where the environment moves it.
    for (const fs::path& p : {home / ".cargo" / "env",
                              home / ".cargo" / "bin",
                              root / "cargo" / "env",
                              root / "cargo" / "bin",
                              home / "bin",
                              home / ".bash_completion",
                              home / ".local" / "share" / "bash-completion",
                              root / "compartido" / "bash-completion",
                              root / "config" / "plasma-workspace",
                              home / ".config" / "plasma-workspace",
                              home / ".ipython",
                              home / ".gradle" / "init.d",
                              root / "gradle" / "init.d",
                              home / ".vimrc",
                              home / ".vim",
                              root / "config" / "nvim",
                              home / ".lessfilter",
                              home / ".local" / "share" / "applications",
                              root / "compartido" / "applications",
                              root / "config" / "mimeapps.list",
                              home / ".local" / "share" / "systemd",
                              home / ".nvm",
                              root / "npmrc"})
        EXPECT_TRUE(has(p)) << p;
    // The program's plans and the chat workspaces stay open; a relative
    // ZDOTDIR names nothing.
    for (const fs::path& p : {home / ".claude", home / ".claude" / "plans", data,
                              data / "claude-chats", fs::path("relativo") / ".zshrc"})
        EXPECT_FALSE(has(p)) << p;
}

TEST_F(Places, WhereAFileToolReaches) {
    using lumvane::base::json;
    struct Case {
        std::string tool;
        json input;
        Reach reach;
        fs::path real = {};
    };
    const std::vector<Case> cases = {
        {"Write",
         {{"file_path", (repo / "notas.txt").string()}},
         Reach::Inside,
         repo / "notas.txt"},
        {"Write", {{"file_path", "src/nuevo/a.txt"}}, Reach::Inside, repo / "src/nuevo/a.txt"},
        {"Edit",
         {{"file_path", (repo / "fuente" / "a.c").string()}},
         Reach::Inside,
         repo / "src" / "a.c"},
        {"Read",
         {{"file_path", (repo / "src" / ".." / "a.txt").string()}},
         Reach::Inside,
         repo / "a.txt"},
        // Out of the work tree, by name, by "..", through a link.
        {"Read",
         {{"file_path", (root / "fuera" / "hostname").string()}},
         Reach::Outside,
         root / "fuera" / "hostname"},
        {"Write",
         {{"file_path", (repo / ".." / "x.txt").string()}},
         Reach::Outside,
         root / "x.txt"},
        {"Write",
         {{"file_path", (repo / "enlace" / "x.txt").string()}},
         Reach::Outside,
         root / "fuera" / "x.txt"},
        {"NotebookEdit",
         {{"notebook_path", (root / "n.ipynb").string()}},
         Reach::Outside,
         root / "n.ipynb"},
        {"Read",
         {{"file_path", "~/otros/id_ed25519"}},
         Reach::Outside,
         home / "otros" / "id_ed25519"},
        // ".." after a link: the system walks up from where the link leads.
        {"Write",
         {{"file_path", (repo / "enlace" / ".." / "repo" / "a.txt").string()}},
         Reach::Unsure},
        // A link that leads nowhere, a file used as a folder, "~name", no path.
        {"Write", {{"file_path", (repo / "roto").string()}}, Reach::Unsure},
        {"Write", {{"file_path", (repo / "roto" / "x").string()}}, Reach::Unsure},
        {"Write", {{"file_path", "~otro/x"}}, Reach::Unsure},
        {"Write", json::object(), Reach::Unsure},
        {"Write", {{"file_path", 3}}, Reach::Unsure},
        // Protected places, by any way in.
        {"Write", {{"file_path", (home / ".bashrc").string()}}, Reach::Protected},
        {"Write", {{"file_path", (root / "puntos" / "bashrc").string()}}, Reach::Protected},
        {"Write", {{"file_path", "~/.claude/settings.json"}}, Reach::Protected},
        {"Write", {{"file_path", (repo / ".claude" / "settings.json").string()}}, Reach::Protected},
        {"Edit", {{"file_path", (root / "git-global").string()}}, Reach::Protected},
        {"Write", {{"file_path", (data / "claude-confianza.json").string()}}, Reach::Protected},
        {"Read", {{"file_path", (home / ".claude.json").string()}}, Reach::Protected},
        {"Write", {{"file_path", (home / "otros" / ".." / ".profile").string()}}, Reach::Protected},
        {"Write", {{"file_path", "~/.ssh/config"}}, Reach::Protected},
        {"Write", {{"file_path", "~/.local/lib/python3.11/site-packages/x.pth"}}, Reach::Protected},
        {"Write", {{"file_path", "/etc/claude-code/managed-settings.json"}}, Reach::Protected},
        // The program's plans stay open.
        {"Write",
         {{"file_path", (home / ".claude" / "plans" / "p.md").string()}},
         Reach::Outside,
         home / ".claude" / "plans" / "p.md"},
        // Searches: their folder, the work tree when none; a search whose
        // folder holds a protected place reaches it.
        {"Grep", {{"pattern", "x"}}, Reach::Inside, repo},
        {"Glob", {{"pattern", "**/*.c"}, {"path", nullptr}}, Reach::Inside, repo},
        {"Grep",
         {{"pattern", "x"}, {"path", (root / "fuera").string()}},
         Reach::Outside,
         root / "fuera"},
        {"Grep", {{"pattern", "x"}, {"path", home.string()}}, Reach::Protected},
        {"Glob", {{"pattern", "/etc/*"}}, Reach::Unsure},
        {"Glob", {{"pattern", "../*/x"}}, Reach::Unsure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.input.dump());
        const auto t = target(c.tool, c.input, repo);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->reach, c.reach);
        if (!c.real.empty()) {
            EXPECT_EQ(t->real_path, c.real.string());
        }
    }
    EXPECT_FALSE(target("Bash", {{"command", "cat ~/.bashrc"}}, repo));
    EXPECT_EQ(places::target_of("Write", "no es json", repo, protected_, home)->reach,
              Reach::Unsure);
    // A chat workspace is the work tree of its chat.
    const fs::path chat = data / "claude-chats" / "chat";
    EXPECT_EQ(target("Write", {{"file_path", (chat / "a.txt").string()}}, chat)->reach,
              Reach::Inside);
}

// A path into /proc, as written, through a link or by "..", leads where the
// program stands (`/proc/self/cwd` is its folder), not where the engine
// does: it is asked as written, never covered, unless a protected place is
// reached on the way.
TEST_F(Places, PathsThroughProcAreAskedAsWritten) {
    using lumvane::base::json;
    if (!fs::is_directory("/proc/self/cwd")) GTEST_SKIP() << "no /proc here";
    fs::create_directories(repo / "docs");
    fs::create_symlink("/proc/self/cwd", repo / "docs" / "p");
    fs::create_symlink("/proc/self/root", repo / "docs" / "r");
    std::string up;
    for (const fs::path& part : repo.relative_path()) up += "../", (void)part;
    fs::create_symlink("../" + up + "proc", repo / "docs" / "relativo");
    const std::string pid = std::to_string(::getpid());
    const std::vector<std::pair<std::string, json>> unsure = {
        {"Write", {{"file_path", "/proc/self/cwd/por-proc.txt"}}},
        {"Write", {{"file_path", "/proc/self/root" + (root / "fuera" / "x.txt").string()}}},
        {"Write", {{"file_path", "/proc/thread-self/cwd/x.txt"}}},
        {"Write", {{"file_path", "/proc/./self/cwd/x.txt"}}},
        {"Edit", {{"file_path", "/proc/" + pid + "/cwd/x.txt"}}},
        {"Read", {{"file_path", "/proc/self/environ"}}},
        {"Read", {{"file_path", up + "proc/self/cwd/a.txt"}}},
        {"Write", {{"file_path", (repo / "docs" / "p" / "x.txt").string()}}},
        {"Write", {{"file_path", "docs/r" + (root / "fuera" / "x.txt").string()}}},
        {"Write", {{"file_path", "docs/relativo/self/cwd/x.txt"}}},
        {"Grep", {{"pattern", "x"}, {"path", "/proc/self/cwd"}}},
        {"Glob", {{"pattern", "*.txt"}, {"path", "docs/p"}}},
    };
    for (const auto& [tool, input] : unsure) {
        SCOPED_TRACE(tool + " " + input.dump());
        const auto t = target(tool, input, repo);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->reach, Reach::Unsure) << t->real_path;
    }
    // A protected place stays one, by /proc too.
    EXPECT_EQ(
        target("Write", {{"file_path", "/proc/self/root" + (home / ".profile").string()}}, repo)
            ->reach,
        Reach::Protected);
    EXPECT_EQ(
        target("Write", {{"file_path", "docs/r" + (home / ".gitconfig").string()}}, repo)->reach,
        Reach::Protected);
}

}  // namespace
