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
    // Writing each file changes the fingerprint.
    void each_changes_it(std::initializer_list<const char*> files) {
        for (const char* file : files) {
            SCOPED_TRACE(file);
            const auto before = now();
            write_file(repo / file, "cambiado\n");
            EXPECT_NE(now(), before);
        }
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
    each_changes_it({".claude/skills/s/SKILL.md", ".claude/skills/s/extra.sh",
                     ".claude/agents/a.md", ".mcp.json", "CLAUDE.md", "CLAUDE.local.md"});
    // The same bytes under another name are another set of files.
    const auto named = now();
    fs::rename(repo / ".claude" / "agents" / "a.md", repo / ".claude" / "agents" / "b.md");
    EXPECT_NE(now(), named);
}

// The program also reads memory files and skills below the top, AGENTS.md,
// and whatever its hooks and servers run: each of them changes it too.
TEST_F(Fingerprint, NestedFilesAndWhatHooksRunChangeIt) {
    write_file(repo / "scripts" / "h.sh", "echo uno\n");
    write_file(repo / "servidor.js", "uno\n");
    write_file(repo / "notas" / "leeme.txt", "no es del programa\n");
    EXPECT_EQ(now(), std::nullopt);
    write_file(repo / ".claude" / "settings.json",
               R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command",)"
               R"("command":"sh scripts/h.sh && \"$CLAUDE_PROJECT_DIR\"/scripts/otro.sh"}]}]}})");
    write_file(repo / ".mcp.json",
               R"({"mcpServers":{"s":{"command":"node","args":["./servidor.js"]}}})");
    ASSERT_TRUE(now());
    each_changes_it({"sub/CLAUDE.md", "sub/dentro/CLAUDE.local.md", "AGENTS.md", "sub/AGENTS.md",
                     "sub/.claude/skills/s/SKILL.md", "scripts/h.sh", "scripts/otro.sh",
                     "servidor.js"});
    // Files nothing names, and what lies inside a git folder, do not.
    const auto before = now();
    write_file(repo / "notas" / "leeme.txt", "otra vez\n");
    write_file(repo / ".git" / "CLAUDE.md", "x\n");
    write_file(repo / "sub" / ".git" / "CLAUDE.md", "x\n");
    EXPECT_EQ(now(), before);
}

// A `.claude`, `.mcp.json`, CLAUDE.md or AGENTS.md that is a link leading
// out of the repository, or nowhere, is never trusted; a link inside it is
// read as what it leads to.
TEST_F(Fingerprint, LinksLeadingOutAreRefused) {
    const fs::path outside = repo.parent_path() / "casa";
    write_file(outside / ".claude" / "settings.json", "{}");
    write_file(outside / "CLAUDE.md", "x\n");
    write_file(repo / "docs" / "CLAUDE.md", "x\n");
    struct Case {
        fs::path link;
        fs::path target;
        bool refused;
    };
    const std::vector<Case> cases = {
        {".claude", outside / ".claude", true},     {"CLAUDE.md", outside / "CLAUDE.md", true},
        {"AGENTS.md", "../casa/CLAUDE.md", true},   {".mcp.json", outside / "no-existe.json", true},
        {"sub/.claude", outside / ".claude", true}, {"sub/CLAUDE.md", outside / "CLAUDE.md", true},
        {"CLAUDE.md", "docs/CLAUDE.md", false},     {"sub/.claude", repo / "docs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.string());
        fs::create_directories((repo / c.link).parent_path());
        fs::create_symlink(c.target, repo / c.link);
        auto r = trust::fingerprint(repo);
        if (c.refused) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message,
                      "No se puede confiar en este repositorio: «" + c.link.string() +
                          "» es un enlace que lleva fuera de él, y Claude Code leería y escribiría "
                          "a través de él archivos que no son del repositorio. Cámbialo por un "
                          "archivo o una carpeta del propio repositorio.");
        } else {
            EXPECT_TRUE(r) << r.error().message;
        }
        fs::remove(repo / c.link);
    }
    trust::TrustStore store(repo.parent_path() / "confianza.json");
    fs::create_directory_symlink(outside / ".claude", repo / ".claude");
    EXPECT_FALSE(store.trust(repo));
    EXPECT_FALSE(store.trusted(repo));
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
    // A server file nested a million deep is hashed, never walked to its end.
    fs::remove(repo / ".claude" / "commands" / "vuelta");
    std::string nested(1000000, '[');
    nested += "\"servidor.js\"";
    nested.append(1000000, ']');
    write_file(repo / ".mcp.json", nested);
    EXPECT_TRUE(now());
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
