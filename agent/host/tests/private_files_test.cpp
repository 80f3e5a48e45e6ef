// What the engine keeps (its store, the backups of discarded files) is its
// user's alone whatever the umask, and a discard gives a file back the
// permission bits it had.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using namespace lumvane::testing;
namespace fs = std::filesystem;

namespace {

// The umask of a default Debian session while the test runs.
class Umask {
  public:
    explicit Umask(mode_t mask) : before_(::umask(mask)) {}
    ~Umask() { ::umask(before_); }

  private:
    mode_t before_;
};

std::string mode_of(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
    return text;
}

}  // namespace

TEST(PrivateFiles, DataFolderBackupsAndDiscardedFilesUnderUmask022) {
    Umask umask(022);
    TempDir dir;
    const fs::path repo = dir / "proj";
    init_repo(repo);
    write_file(repo / "run.sh", "echo\n");
    fs::permissions(repo / "run.sh", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    commit_files(repo, {{".env", "CLAVE=1\n"}}, "uno");
    // Only the owner may read them; git tracks none of that but run.sh's
    // executable bit.
    fs::permissions(repo / ".env", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(repo / "run.sh", fs::perms::owner_all, fs::perm_options::replace);
    write_file(repo / ".env", "CLAVE=mía\n");
    write_file(repo / "run.sh", "echo mío\n");
    write_file(repo / "notas/privadas.txt", "n\n");
    fs::permissions(repo / "notas/privadas.txt",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::path data = dir / "datos" / "Lumvane";
    EngineProcess e(LUMVANE_AGENT_BINARY, {"--data-dir", data.string()});
    std::string id = e.call("repo.open", {{"path", repo.string()}})["result"]["id"];
    const json paths = {".env", "run.sh", "notas/privadas.txt"};
    json preview = e.call("preview.discard", {{"repositoryId", id}, {"paths", paths}});
    ASSERT_TRUE(preview.contains("result")) << preview.dump();
    json discarded = e.call(
        "changes.discard",
        {{"repositoryId", id}, {"paths", paths}, {"previewToken", preview["result"]["token"]}});
    ASSERT_TRUE(discarded.contains("result")) << discarded.dump();
    const fs::path backup = discarded["result"]["backupPath"].get<std::string>();
    // The assistant's file of trusted repositories lists the user's folders.
    write_file(repo / ".claude" / "settings.json", "{}\n");
    json trusted = e.call("claude.trust", {{"repositoryId", id}});
    ASSERT_TRUE(trusted.contains("result")) << trusted.dump();

    const std::pair<fs::path, std::string> expected[] = {
        {dir / "datos", "0700"},
        {data, "0700"},
        {data / "lumvane.sqlite3", "0600"},
        {data / "lumvane.sqlite3-wal", "0600"},
        {data / "claude-confianza.json", "0600"},
        {data / "backups", "0700"},
        {backup, "0700"},
        {backup / "notas", "0700"},
        {backup / ".env", "0600"},
        {backup / "run.sh", "0700"},
        {backup / "notas/privadas.txt", "0640"},
        {repo / ".env", "0600"},
        {repo / "run.sh", "0700"},
    };
    for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
    EXPECT_EQ(read_file(repo / ".env"), "CLAVE=1\n");
    EXPECT_FALSE(fs::exists(repo / "notas"));
}
