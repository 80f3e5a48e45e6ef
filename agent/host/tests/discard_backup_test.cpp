// A discard's backup holds copies of their own, made before anything is
// discarded: whatever later happens to the working files (a program that
// still has one open, an engine killed half way, edits made afterwards)
// never reaches the backup, and a backup that cannot be made (a full disk)
// stops the discard before it changes anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "base/json.h"
#include "base/unique_fd.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/mounts.h"
#include "testing/processes.h"
#include "testing/temp_dir.h"

using lumvane::base::json;
using lumvane::base::UniqueFd;
using namespace lumvane::testing;
namespace fs = std::filesystem;

namespace {

// Bytes that do not compress: git's objects take as much room as the files.
std::string noise(unsigned seed, size_t size) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// A file system of its own, of the given size ("4m"): a disk that fills up,
// or one that may only be read.
class SmallDisk {
  public:
    SmallDisk(const fs::path& at, const std::string& size, bool read_only = false) : at_(at) {
        fs::create_directories(at);
        const std::string options = "size=" + size + ",mode=0700";
        mounted_ =
            ::mount("tmpfs", at.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills it with one file but for about `left` bytes.
    void fill(const fs::path& file, uint64_t left) const {
        struct statvfs vfs;
        ASSERT_EQ(::statvfs(at_.c_str(), &vfs), 0);
        const uint64_t free = uint64_t{vfs.f_bavail} * vfs.f_frsize;
        ASSERT_GT(free, left);
        write_file(file, std::string(free - left, 'r'));
    }

  private:
    fs::path at_;
    bool mounted_ = false;
};

// Each file's bytes, and how many there are.
std::string contents(const fs::path& folder, const std::vector<std::string>& names) {
    std::ostringstream out;
    for (const auto& name : names) {
        out << name << ": ";
        if (fs::exists(folder / name)) {
            const std::string bytes = read_file(folder / name);
            out << bytes.size() << " bytes, " << std::hash<std::string>{}(bytes);
        } else {
            out << "missing";
        }
        out << "\n";
    }
    return out.str();
}

// The file a refused backup names: «name» in its message.
std::string named_file(const json& answer) {
    const std::string message = answer["error"]["message"].get<std::string>();
    const size_t open = message.find("«");
    const size_t close = message.find("»", open);
    if (open == std::string::npos || close == std::string::npos) return "";
    return message.substr(open + 2, close - open - 2);
}

std::vector<fs::path> backups_in(const fs::path& data) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data / "backups", ec)) {
        found.push_back(entry.path());
    }
    return found;
}

// Writes the file where it is, as editors that keep the file do; a file no
// longer there is left alone.
void write_in_place(const fs::path& file, const std::string& bytes) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC));
    if (!fd.valid() && errno == ENOENT) return;
    ASSERT_TRUE(fd.valid()) << file;
    ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

}  // namespace

TEST(DiscardBackups, TheBackupKeepsTheDiscardedBytes) {
    // 100 tracked files of 8 KiB, edited, and one new file.
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("src/f" + std::to_string(100 + i) + ".bin");
    names.push_back("nuevo.bin");
    const std::string later = "escrito después del descarte\n";

    struct Scene {
        fs::path repo, data;
        EngineProcess* engine;
        std::string id;
        json request;
    };
    struct Row {
        std::string name;
        // Needs mounting: a file system of its own, filled up; or the backups
        // folder on a disk that may only be read.
        bool small_disk;
        bool read_only_backups;
        // Runs the discard and whatever happens around it; the backup it made.
        std::function<std::optional<fs::path>(Scene&)> run;
    };
    // A discard whose backup cannot be made answers which file and why, and
    // changes nothing.
    const auto refused = [&](Scene& s, const std::string& cause, int error) {
        const std::string before = contents(s.repo, names);
        const std::string index = git_ok(s.repo, {"ls-files", "-s", "--debug"});
        json answer = s.engine->call("changes.discard", s.request);
        EXPECT_EQ(answer["error"]["data"]["kind"], "INTERNAL") << answer.dump();
        const std::string file = named_file(answer);
        EXPECT_NE(std::find(names.begin(), names.end(), file), names.end()) << answer.dump();
        EXPECT_EQ(answer["error"]["message"],
                  "No se pudo hacer la copia de seguridad de «" + file + "»: " + cause + ".");
        const json& detail = answer["error"]["data"]["detail"];
        EXPECT_TRUE(detail.is_string() && detail.get<std::string>().ends_with(
                                              ": " + std::generic_category().message(error)))
            << answer.dump();
        EXPECT_EQ(contents(s.repo, names), before);
        EXPECT_EQ(git_ok(s.repo, {"ls-files", "-s", "--debug"}), index);
        EXPECT_TRUE(backups_in(s.data).empty());
    };
    const Row rows[] = {
        {"a program keeps discarded files open and rewrites them afterwards", false, false,
         [&](Scene& s) -> std::optional<fs::path> {
             std::vector<UniqueFd> open;
             for (const char* name : {"src/f100.bin", "nuevo.bin"}) {
                 open.emplace_back(::open((s.repo / name).c_str(), O_RDWR));
                 EXPECT_TRUE(open.back().valid()) << name;
             }
             json answer = s.engine->call("changes.discard", s.request);
             EXPECT_TRUE(answer.contains("result")) << answer.dump();
             if (!answer.contains("result")) return std::nullopt;
             EXPECT_EQ(read_file(s.repo / "src/f100.bin"), noise(0, 8192));
             EXPECT_FALSE(fs::exists(s.repo / "nuevo.bin"));
             for (const auto& fd : open) {
                 EXPECT_EQ(::ftruncate(fd.get(), 0), 0);
                 EXPECT_EQ(::pwrite(fd.get(), later.data(), later.size(), 0),
                           static_cast<ssize_t>(later.size()));
             }
             return fs::path(answer["result"]["backupPath"].get<std::string>());
         }},
        {"the engine is killed between the backup and the restore; the files are edited later",
         false, false,
         [&](Scene& s) -> std::optional<fs::path> {
             // git's restore waits in a filter that tells who runs it.
             const fs::path started = s.data.parent_path() / "filtro";
             git_ok(s.repo,
                    {"config", "filter.lento.smudge",
                     "echo $PPID $$ > '" + started.string() + ".tmp' && mv '" + started.string() +
                         ".tmp' '" + started.string() + "' && exec sleep 100000"});
             s.engine->request(json(7), "changes.discard", s.request);
             EXPECT_TRUE(eventually([&] { return fs::exists(started); }, std::chrono::seconds(60)));
             EXPECT_EQ(::kill(s.engine->pid(), SIGKILL), 0);
             pid_t git = 0, filter = 0;
             std::istringstream(read_file(started)) >> git >> filter;
             for (pid_t pid : {git, filter}) {
                 if (pid > 0) (void)::kill(pid, SIGKILL);
                 EXPECT_TRUE(process_ends(pid)) << pid;
             }
             for (const auto& name : names) write_in_place(s.repo / name, later);
             const auto found = backups_in(s.data);
             EXPECT_EQ(found.size(), 1u);
             if (found.size() != 1) return std::nullopt;
             return found[0];
         }},
        {"the disk is full", true, false,
         [&](Scene& s) -> std::optional<fs::path> {
             refused(s, "no queda espacio en el disco", ENOSPC);
             return std::nullopt;
         }},
        {"the backups folder is on a disk that may only be read", false, true,
         [&](Scene& s) -> std::optional<fs::path> {
             refused(s, "la carpeta de las copias de seguridad está en un disco de solo lectura",
                     EROFS);
             return std::nullopt;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        std::optional<SmallDisk> disk;
        fs::path root = dir.path();
        if ((row.small_disk || row.read_only_backups) && !mounting_permitted()) {
            std::cout << "not run where mounting is refused: " << row.name << "\n";
            continue;
        }
        if (row.small_disk) {
            disk.emplace(dir / "disco", "4m");
            ASSERT_TRUE(disk->mounted()) << std::strerror(errno);
            root = dir / "disco";
        }
        const fs::path repo = root / "proj";
        init_repo(repo);
        std::vector<std::pair<std::string, std::string>> head = {
            {".gitattributes", "*.bin filter=lento\n"}};
        for (size_t i = 0; i + 1 < names.size(); ++i) head.push_back({names[i], noise(i, 8192)});
        commit_files(repo, head, "uno");
        for (size_t i = 0; i < names.size(); ++i) {
            write_file(repo / names[i], noise(static_cast<unsigned>(1000 + i), 8192));
        }
        const std::string discarded = contents(repo, names);

        Scene s{repo, root / "datos", nullptr, {}, {}};
        EngineProcess engine(LUMVANE_AGENT_BINARY, {"--data-dir", s.data.string()});
        s.engine = &engine;
        s.id = engine.call("repo.open", {{"path", repo.string()}})["result"]["id"];
        json preview = engine.call("preview.discard", {{"repositoryId", s.id}, {"paths", names}});
        ASSERT_TRUE(preview.contains("result")) << preview.dump();
        s.request = {
            {"repositoryId", s.id}, {"paths", names}, {"previewToken", preview["result"]["token"]}};
        if (disk) disk->fill(root / "relleno", 64 * 1024);
        std::optional<SmallDisk> read_only;
        if (row.read_only_backups) {
            read_only.emplace(s.data / "backups", "1m", true);
            ASSERT_TRUE(read_only->mounted()) << std::strerror(errno);
        }

        const auto backup = row.run(s);
        if (row.small_disk || row.read_only_backups) continue;
        ASSERT_TRUE(backup);
        EXPECT_EQ(contents(*backup, names), discarded);
    }
}

// Disk images hold little data in a large length: their backups keep the
// holes, so two of them back up on a disk with room for little more than
// their data, and read the same.
TEST(DiscardBackups, SparseFilesBackUpWithTheirHoles) {
    if (!mounting_permitted()) GTEST_SKIP() << "needs a small disk of its own: mounting is refused";
    TempDir dir;
    SmallDisk disk(dir / "disco", "8m");
    ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
    const fs::path repo = dir / "disco/proj";
    init_repo(repo);
    commit_files(repo, {{"a.txt", "a\n"}}, "uno");
    // Each 1 GiB long, with 1 MiB of data in two places.
    constexpr off_t kLength = off_t{1} << 30;
    const std::vector<std::string> names = {"docs/a.img", "docs/b.img"};
    const std::vector<off_t> places = {4096, kLength / 2 + 12345};
    fs::create_directories(repo / "docs");
    for (size_t i = 0; i < names.size(); ++i) {
        UniqueFd fd(::open((repo / names[i]).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(::ftruncate(fd.get(), kLength), 0);
        for (size_t j = 0; j < places.size(); ++j) {
            const std::string bytes = noise(static_cast<unsigned>(10 * i + j), 512 * 1024);
            ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), places[j]),
                      static_cast<ssize_t>(bytes.size()));
        }
    }

    const fs::path data = dir / "disco/datos";
    EngineProcess engine(LUMVANE_AGENT_BINARY, {"--data-dir", data.string()});
    const std::string id = engine.call("repo.open", {{"path", repo.string()}})["result"]["id"];
    json preview = engine.call("preview.discard", {{"repositoryId", id}, {"paths", names}});
    ASSERT_TRUE(preview.contains("result")) << preview.dump();
    json answer = engine.call(
        "changes.discard",
        {{"repositoryId", id}, {"paths", names}, {"previewToken", preview["result"]["token"]}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    const fs::path backup = answer["result"]["backupPath"].get<std::string>();
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_FALSE(fs::exists(repo / names[i]));
        const fs::path copy = backup / names[i];
        struct stat st;
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, kLength);
        // Its data, and a few pages more at most where data and holes meet.
        EXPECT_LE(uint64_t(st.st_blocks) * 512, uint64_t{1100} * 1024);
        UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        for (size_t j = 0; j < places.size(); ++j) {
            std::string bytes(512 * 1024 + 2, '\0');
            ASSERT_EQ(::pread(fd.get(), bytes.data(), bytes.size(), places[j] - 1),
                      static_cast<ssize_t>(bytes.size()));
            EXPECT_TRUE(bytes ==
                        '\0' + noise(static_cast<unsigned>(10 * i + j), 512 * 1024) + '\0');
        }
    }
}
