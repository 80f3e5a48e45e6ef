/*
 * Exercises how the settings for running the claude program are put together: which file is
 * chosen, and which environment it is given. The fixture holds a temporary folder, a made-up
 * environment and an ordered list of install places; each fixture test edits these and then calls
 * the helper, which hands them to Config::detect_in. Because the lookup runs afresh on each call,
 * a test can add files or variables between calls and watch the answer change. One test uses the
 * real process environment instead, and the last runs real git with the resulting settings.
 */
#include <gtest/gtest.h>

#include "assistant/service/config.h"
#include "base/process.h"
#include "testing/git_fixture.h"
#include "testing/sealed_home.h"
#include "testing/system_git.h"
#include "testing/temp_dir.h"

using namespace lumvane::assistant::service;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

// The mode is set after writing, so calling this again on the same path can switch the execute bit
// on, as the first test does. The file only has to exist; detection is judged by path and mode.
void make_program(const fs::path& p, bool executable) {
    write_file(p, "#!/bin/sh\n");
    fs::permissions(p, executable ? fs::perms(0755) : fs::perms(0644));
}

class Detection : public ::testing::Test {
  protected:
    // Reads env_ and places_ at the moment of the call, so a test must change them first. Leaving
    // out the argument means no path is configured and the install places are searched.
    std::optional<Config> detect(std::optional<fs::path> configured = std::nullopt) {
        return Config::detect_in(configured, tmp_ / "datos", env_, places_);
    }

    // Must stay the first member: the initializers of env_ and places_ build their paths from it.
    TempDir tmp_;
    Environment env_{{"HOME", (tmp_ / "casa").string()}, {"PATH", "/bin"}};
    // Order is priority. The last entry starts with "~", which detection resolves against the
    // environment's HOME, here the casa folder.
    std::vector<std::string> places_{(tmp_ / "homebrew" / "claude").string(),
                                     (tmp_ / "local" / "claude").string(), "~/.local/bin/claude"};
};

}  // namespace

TEST_F(Detection, FirstExecutableInstallPlaceWins) {
    EXPECT_FALSE(detect());
    make_program(tmp_ / "casa" / ".local" / "bin" / "claude", true);
    make_program(tmp_ / "local" / "claude", false);  // no execute bit: skipped
    auto found = detect();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->cli, tmp_ / "casa" / ".local" / "bin" / "claude");

    // Now executable, this place comes before the "~" entry, so it wins although the other file is
    // still there.
    make_program(tmp_ / "local" / "claude", true);
    EXPECT_EQ(detect()->cli, tmp_ / "local" / "claude");

    // Links are followed: a link to an executable file counts.
    fs::create_directories(tmp_ / "homebrew");
    fs::create_symlink(tmp_ / "local" / "claude", tmp_ / "homebrew" / "claude");
    EXPECT_EQ(detect()->cli, tmp_ / "homebrew" / "claude");
}

TEST_F(Detection, AConfiguredPathIsTheOnlyPlaceLooked) {
    make_program(tmp_ / "local" / "claude", true);
    make_program(tmp_ / "mio" / "claude", false);
    auto chosen = detect(tmp_ / "mio" / "claude");
    ASSERT_TRUE(chosen);  // the execute bit is not asked of a configured path
    EXPECT_EQ(chosen->cli, tmp_ / "mio" / "claude");
    // A missing configured path gives nothing, even though an executable waits in one of the
    // install places: there is no falling back.
    EXPECT_FALSE(detect(tmp_ / "falta" / "claude"));
    EXPECT_FALSE(detect(tmp_ / "mio"));  // a folder
}

TEST_F(Detection, ConfigFieldsAndTheRebuiltPath) {
    env_["ZETA"] = "z";
    // These bytes are not valid UTF-8; such a variable is dropped while its neighbours are kept.
    env_["MALO"] = std::string("\xff\xfe");
    make_program(tmp_ / "local" / "claude", true);
    auto c = detect();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->args.empty());
    EXPECT_EQ(c->home, tmp_ / "casa");
    EXPECT_EQ(c->data_dir, tmp_ / "datos");
    // Three folders go in front of the inherited PATH, which here is just "/bin".
    EXPECT_EQ(c->env.at("PATH"),
              "/opt/homebrew/bin:/usr/local/bin:" + (tmp_ / "casa").string() + "/.local/bin:/bin");
    EXPECT_EQ(c->env.at("ZETA"), "z");
    EXPECT_FALSE(c->env.contains("MALO"));
}

TEST_F(Detection, TheProgramNeverInheritsAnotherRepositorysGitVariables) {
    env_["GIT_DIR"] = (tmp_ / "otro" / ".git").string();
    env_["GIT_INDEX_FILE"] = (tmp_ / "otro" / ".git" / "index").string();
    env_["GIT_WORK_TREE"] = (tmp_ / "otro").string();
    env_["GIT_TRACE_PACKET"] = "1";
    env_["GIT_SSH_COMMAND"] = "ssh -i clave";
    make_program(tmp_ / "local" / "claude", true);
    auto c = detect();
    ASSERT_TRUE(c);
    for (const char* name : {"GIT_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE", "GIT_TRACE_PACKET"})
        EXPECT_FALSE(c->env.contains(name)) << name;
    EXPECT_EQ(c->env.at("GIT_SSH_COMMAND"), "ssh -i clave");
}

TEST_F(Detection, UserFromTheHomeFoldersLastComponent) {
    make_program(tmp_ / "local" / "claude", true);
    // The trailing slash must not yield an empty name. The program is still found because its
    // install place is an absolute path, not one under HOME.
    env_ = {{"HOME", "/home/ana/"}};
    EXPECT_EQ(detect()->env.at("USER"), "ana");
    env_["USER"] = "otra";  // an existing one is left as it is
    EXPECT_EQ(detect()->env.at("USER"), "otra");
    // The root folder has no last component, so USER stays unset rather than becoming empty.
    env_ = {{"HOME", "/"}};
    EXPECT_FALSE(detect()->env.contains("USER"));
    env_ = {};
    EXPECT_FALSE(detect()->env.contains("USER"));
}

TEST_F(Detection, WithoutPathOrHome) {
    make_program(tmp_ / "local" / "claude", true);
    env_ = {};
    auto c = detect();
    ASSERT_TRUE(c);
    // With no PATH, "/usr/bin:/bin" takes its place; with no HOME, the home part is empty, which
    // leaves "/.local/bin".
    EXPECT_EQ(c->env.at("PATH"), "/opt/homebrew/bin:/usr/local/bin:/.local/bin:/usr/bin:/bin");
    EXPECT_EQ(c->home, "");

    env_ = {{"USERPROFILE", "/perfil"}};
    EXPECT_EQ(detect()->env.at("PATH"),
              "/opt/homebrew/bin:/usr/local/bin:/perfil/.local/bin:/usr/bin:/bin");
}

TEST(DetectionOfThisEngine, UsesItsOwnEnvironment) {
    TempDir tmp;
    make_program(tmp / "claude", false);
    auto c = Config::detect(tmp / "claude", tmp / "datos");
    ASSERT_TRUE(c);
    // Only the start is compared, since the rest comes from the machine running the test.
    EXPECT_TRUE(c->env.at("PATH").starts_with("/opt/homebrew/bin:/usr/local/bin:"));
}

TEST(ClaudeNotFound, NamesTheInstallPage) {
    auto e = claude_not_found();
    EXPECT_EQ(e.code, lumvane::core::ErrorCode::ClaudeNotFound);
    EXPECT_TRUE(e.message.starts_with("No se encuentra Claude Code. Instálalo (https://"));
    EXPECT_TRUE(e.message.ends_with(") e inicia sesión, o indica su ruta en Ajustes."));
}

// No git the program starts runs a program a repository names: a bare
// repository kept as plain files inside it is not used unless named, and no
// configured file-system monitor starts (checked with git itself); every
// shell command of the program starts in the chat's folder.
TEST_F(Detection, TheProgramsGitNeverStartsARepositorysPrograms) {
    env_["GIT_CONFIG_COUNT"] = "1";
    env_["GIT_CONFIG_KEY_0"] = "core.pager";
    env_["GIT_CONFIG_VALUE_0"] = "cat";
    make_program(tmp_ / "local" / "claude", true);
    auto c = detect();
    ASSERT_TRUE(c);
    // The inherited core.pager pair is replaced, not appended to: the count is 2, for exactly the
    // two settings below.
    EXPECT_EQ(c->env.at("GIT_CONFIG_COUNT"), "2");
    EXPECT_EQ(c->env.at("GIT_CONFIG_KEY_0"), "safe.bareRepository");
    EXPECT_EQ(c->env.at("GIT_CONFIG_VALUE_0"), "explicit");
    EXPECT_EQ(c->env.at("GIT_CONFIG_KEY_1"), "core.fsmonitor");
    EXPECT_EQ(c->env.at("GIT_CONFIG_VALUE_1"), "false");
    EXPECT_EQ(c->env.at("CLAUDE_BASH_MAINTAIN_PROJECT_WORKING_DIR"), "1");

    // A bare repository carried as plain files, with a monitor command.
    const fs::path repo = tmp_ / "repo";
    const fs::path bare = repo / "vendor" / "lib";
    ASSERT_EQ(lumvane::testing::git(tmp_.path(), {"init", "-q", repo.string()}).exit_code, 0);
    fs::create_directories(bare / "objects");
    fs::create_directories(bare / "refs");
    write_file(bare / "HEAD", "ref: refs/heads/main\n");
    const fs::path ran = tmp_ / "monitor-ran";
    // The worktree entry lets "git status" run from this folder, and the monitor command leaves a
    // file behind as proof that it ran.
    write_file(bare / "config",
               "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tworktree = "
               "..\n\tfsmonitor = \"touch " +
                   ran.string() + "; false\"\n");
    // git run as the program would run it: with the program's git settings.
    auto git = [&](const fs::path& folder, std::vector<std::string> args) {
        lumvane::base::SpawnSpec spec;
        spec.program = lumvane::testing::system_git_path().string();
        spec.args = std::move(args);
        spec.cwd = folder;
        spec.env_set = lumvane::testing::sealed_git_environment();
        // Only the GIT_CONFIG_ variables are taken from the detected settings, so the results
        // below depend on them alone.
        for (const auto& [name, value] : c->env)
            if (name.starts_with("GIT_CONFIG_")) spec.env_set.emplace_back(name, value);
        auto r = lumvane::base::run_capture(spec);
        EXPECT_TRUE(r) << r.error();
        return r ? *r : lumvane::base::Captured{};
    };
    const auto in_bare = git(bare, {"status"});
    EXPECT_NE(in_bare.exit_code, 0);
    EXPECT_NE(in_bare.err.find("safe.bareRepository"), std::string::npos) << in_bare.err;
    // Naming the folder satisfies safe.bareRepository, so this run succeeds; here it is
    // core.fsmonitor=false, which outranks the repository's own config file, that keeps the
    // monitor from starting.
    EXPECT_EQ(git(repo, {"--git-dir=vendor/lib", "status"}).exit_code, 0);
    // Has to come before the last run, which creates this file on purpose.
    EXPECT_FALSE(fs::exists(ran));
    // Without them, both run the monitor.
    lumvane::testing::git(bare, {"status"});
    // Shows that the prepared config really does start its monitor, so the earlier absence of the
    // file means something.
    EXPECT_TRUE(fs::exists(ran));
}
