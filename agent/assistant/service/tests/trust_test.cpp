// What a trust's fingerprint covers: every file the program may read from a
// repository, read safely, and nothing the program itself keeps there.
#include "assistant/service/trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace trust = lumvane::assistant::service::trust;
using lumvane::testing::write_file;

class Fingerprint : public ::testing::Test {
  protected:
    void SetUp() override {
        lumvane::testing::init_repo(repo);
        lumvane::testing::commit_files(repo, {{"a.txt", "uno\n"}}, "primero");
    }
    std::optional<std::string> now() {
        auto r = trust::fingerprint(repo);
        EXPECT_TRUE(r) << r.error().message;
        return r ? *r : std::nullopt;
    }
    lumvane::testing::TempDir dir;
    fs::path repo = fs::canonical(dir.path()) / "repo";
};

TEST_F(Fingerprint, EveryFileTheProgramReadsChangesIt) {
    EXPECT_EQ(now(), std::nullopt);
    write_file(repo / "claude" / "x.md", "no es del programa\n");
    EXPECT_EQ(now(), std::nullopt);
    write_file(repo / ".claude" / "skills" / "s" / "SKILL.md", "uno\n");
    const auto skill = now();
    ASSERT_TRUE(skill);
    for (const char* file : {".claude/skills/s/SKILL.md", ".claude/skills/s/extra.sh",
                             ".claude/agents/a.md", ".mcp.json", "CLAUDE.md", "CLAUDE.local.md"}) {
        SCOPED_TRACE(file);
        const auto before = now();
        write_file(repo / file, "cambiado\n");
        EXPECT_NE(now(), before);
    }
    // The same bytes under another name are another set of files.
    const auto named = now();
    fs::rename(repo / ".claude" / "agents" / "a.md", repo / ".claude" / "agents" / "b.md");
    EXPECT_NE(now(), named);
}

// A pipe, a device behind a link, or a loop of linked folders never hang the
// engine nor read without end.
TEST_F(Fingerprint, HostileFilesAreNeverWaitedOnOrReadWhole) {
    fs::create_directories(repo / ".claude" / "commands");
    ASSERT_EQ(::mkfifo((repo / ".claude" / "commands" / "tubo.md").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", repo / ".claude" / "commands" / "cero.md");
    fs::create_symlink("/dev/stdin", repo / ".claude" / "commands" / "entrada.md");
    EXPECT_TRUE(now());
    // A loop ends at the system's limit on links, or at the count.
    fs::create_directory_symlink("..", repo / ".claude" / "commands" / "vuelta");
    const auto looped = trust::fingerprint(repo);
    const bool refused = !looped && looped.error().message == trust::kTooLargeMessage;
    EXPECT_TRUE(refused || (looped && *looped == *trust::fingerprint(repo)));
}

TEST_F(Fingerprint, PastTheLimitsTheRepositoryIsRefused) {
    for (size_t i = 0; i <= trust::kMaxTrustedFiles; ++i)
        write_file(repo / ".claude" / "commands" / (std::to_string(i) + ".md"), "x");
    auto many = trust::fingerprint(repo);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message, trust::kTooLargeMessage);
    fs::remove_all(repo / ".claude");
    write_file(repo / ".mcp.json", std::string(trust::kMaxTrustedBytes, 'x'));
    EXPECT_TRUE(now());
    write_file(repo / ".claude" / "x", "y");
    auto large = trust::fingerprint(repo);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().message, trust::kTooLargeMessage);
}

// The checkouts the program makes for its own chats at
// .claude/worktrees/<name> are the repository's files, not settings: making
// one or working in it leaves the fingerprint as it was. Any other folder
// there is read as the rest.
TEST_F(Fingerprint, TheProgramsOwnWorktreesAreLeftOut) {
    write_file(repo / ".claude" / "settings.json", "{}");
    const auto before = now();
    lumvane::testing::git_ok(
        repo, {"worktree", "add", "-q", (repo / ".claude" / "worktrees" / "w").string()});
    EXPECT_EQ(now(), before);
    write_file(repo / ".claude" / "worktrees" / "w" / "a.txt", "cambiado por el asistente\n");
    EXPECT_EQ(now(), before);
    write_file(repo / ".claude" / "worktrees" / "otro" / "SKILL.md", "x\n");
    EXPECT_NE(now(), before);
}

}  // namespace
