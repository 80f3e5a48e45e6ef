/*
 * Runs backups and discards on real repositories in temporary folders and checks what is left on
 * disk and in the index. A plan sorts the chosen paths into files to restore, files to remove and
 * staged versions to keep. A save copies the working files the plan touches, with those staged
 * versions, into a new folder; an apply then changes the repository, and a restore brings the copy
 * back. The order matters: the save needs the plan's lists and must come before the apply, which
 * overwrites what was copied. Refusals and failed backups must leave the user's files as they
 * were.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "base/unique_fd.h"
#include "core/git/backup.h"
#include "core/git/discard.h"
#include "support/merge_fixture.h"
#include "support/opened_repo.h"
#include "testing/file_size_limit.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;
using lumvane::base::UniqueFd;
using lumvane::testing::opened_repo;
namespace fs = std::filesystem;

TEST(Backup, CopiesFilesAndLinksIntoAFreshFolderEachTime) {
    TempDir dir;
    init_repo(dir / "repo");
    write_file(dir / "repo/a.txt", "a\n");
    write_file(dir / "repo/deep/b.txt", "b\n");
    fs::create_symlink("a.txt", dir / "repo/link");
    fs::create_directories(dir / "repo/folder");
    // A folder and a missing file are passed over without failing the save. "./a.txt" is a second
    // spelling of the first entry, and copying the same file twice must not fail either.
    const std::vector<std::string> paths = {"a.txt",  "deep/b.txt", "link",
                                            "folder", "gone.txt",   "./a.txt"};
    auto repo = opened_repo(dir / "repo");

    auto first = backup::save(dir / "backups", "repo", 1700000000123, repo, paths);
    ASSERT_TRUE(first) << first.error().debug();
    ASSERT_TRUE(*first);
    EXPECT_EQ(**first, dir / "backups/repo-1700000000123");
    EXPECT_EQ(read_file(**first / "deep/b.txt"), "b\n");
    // The link is kept as a link with the same target text, not replaced by the bytes of the file
    // it leads to.
    EXPECT_EQ(fs::read_symlink(**first / "link"), "a.txt");
    EXPECT_FALSE(fs::exists(**first / "folder"));

    // The same millisecond again (a quick second discard, or another
    // repository with the same name) gets a folder of its own.
    write_file(dir / "repo/a.txt", "a2\n");
    auto second = backup::save(dir / "backups", "repo", 1700000000123, repo, {"a.txt"});
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, dir / "backups/repo-1700000000123-2");
    EXPECT_EQ(read_file(**first / "a.txt"), "a\n");
    EXPECT_EQ(read_file(**second / "a.txt"), "a2\n");
    auto third = backup::save(dir / "backups", "repo", 1700000000123, repo, {"a.txt"});
    EXPECT_EQ(**third, dir / "backups/repo-1700000000123-3");
}

TEST(Backup, NothingToCopyMakesNoFolder) {
    TempDir dir;
    init_repo(dir / "repo");
    fs::create_directories(dir / "repo/folder");
    auto r =
        backup::save(dir / "backups", "repo", 5, opened_repo(dir / "repo"), {"folder", "gone.txt"});
    ASSERT_TRUE(r);
    // Success with an empty optional means there was nothing to copy, which callers must tell
    // apart from an error. The parent folder is not made either, so creating it has to wait until
    // a file really needs it.
    EXPECT_FALSE(*r);
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

// A backup that cannot be made says which file and why, in the user's words,
// with the place and the system's own words in the detail; the copies made
// so far go again, so a full disk is not left fuller.
TEST(Backup, ABackupThatCannotBeMadeNamesTheFileAndTheCause) {
    struct Row {
        const char* what;
        // Permissions do not bind root: such a row runs only for other users.
        bool permissions;
        std::function<void(const fs::path& repo, const fs::path& backups)> arrange;
        std::vector<std::string> prepared;
        std::string message;
        // The detail: the place, relative to the test's folder, and the
        // system's words.
        std::string place;
        int error;
        // Writes fail past 100 KiB while the backup is made.
        bool size_limit = false;
    };
    // The index gets the 300 KiB version and the working file then shrinks to two bytes. The
    // working copy therefore fits under the 100 KiB limit, and only the staged version can hit it.
    const auto staged_big = [](const fs::path& repo, const fs::path&) {
        write_file(repo / "big.bin", std::string(300 * 1024, 'x'));
        git_ok(repo, {"add", "big.bin"});
        write_file(repo / "big.bin", "s\n");
    };
    const Row rows[] = {
        {"a copy fails half way",
         false,
         [](const fs::path&, const fs::path&) {},
         {},
         "No se pudo hacer la copia de seguridad de «big.bin»: el archivo supera el tamaño máximo "
         "que se permite escribir.",
         "backups/repo-5/big.bin",
         EFBIG,
         true},
        {"a staged version fails half way",
         false,
         staged_big,
         {"big.bin"},
         "No se pudo hacer la copia de seguridad de la versión preparada de «big.bin»: el archivo "
         "supera el tamaño máximo que se permite escribir.",
         "backups/repo-5/versiones preparadas/big.bin",
         EFBIG,
         true},
        {"the backups folder may not be written",
         true,
         [](const fs::path&, const fs::path& backups) {
             fs::permissions(backups, fs::perms::owner_read | fs::perms::owner_exec);
         },
         {},
         "No se pudo hacer la copia de seguridad de «small.txt»: no tienes permiso para escribir "
         "en la carpeta de las copias de seguridad.",
         "backups/repo-5",
         EACCES},
        {"the file may not be read",
         true,
         [](const fs::path& repo, const fs::path&) {
             fs::permissions(repo / "big.bin", fs::perms::none);
         },
         {},
         "No se pudo hacer la copia de seguridad de «big.bin»: no tienes permiso para leer el "
         "archivo.",
         "repo/big.bin",
         EACCES},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.permissions && ::geteuid() == 0) {
            std::cout << "not run as root, whom permissions do not bind: " << row.what << "\n";
            continue;
        }
        TempDir dir;
        init_repo(dir / "repo");
        write_file(dir / "repo/small.txt", "s\n");
        write_file(dir / "repo/big.bin", std::string(300 * 1024, 'x'));
        fs::create_directories(dir / "backups");
        row.arrange(dir / "repo", dir / "backups");
        auto repo = opened_repo(dir / "repo");
        // Starts as a success, so the check for failure below passes only if the save itself put
        // an error here. It is declared outside the block to outlive the size limit.
        Result<std::optional<fs::path>> r = std::optional<fs::path>{};
        {
            // Built only for the rows that ask for it, and destroyed at the end of the block,
            // before the checks run.
            std::optional<FileSizeLimit> limit;
            if (row.size_limit) limit.emplace(100 * 1024);
            r = backup::save(dir / "backups", "repo", 5, repo, {"small.txt", "big.bin"},
                             row.prepared);
        }
        fs::permissions(dir / "backups", fs::perms::owner_all);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::Internal);
        EXPECT_EQ(r.error().message, row.message);
        // The place is the path where the system call failed: the destination when a write does
        // not fit or is not allowed, the source when the file cannot be read.
        EXPECT_EQ(r.error().detail,
                  (dir / row.place).string() + ": " + std::generic_category().message(row.error));
        // "small.txt" comes before "big.bin" in the list, so its copy may already exist when the
        // big one fails. That copy and the "repo-5" folder must both be gone.
        EXPECT_TRUE(fs::is_empty(dir / "backups"));
    }
}

// Whether two files hold the same bytes, read a piece at a time.
bool same_bytes(const fs::path& a, const fs::path& b) {
    UniqueFd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC)),
        fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fa.valid() || !fb.valid()) return false;
    std::string pa(1 << 20, '\0'), pb(1 << 20, '\0');
    for (;;) {
        const ssize_t na = ::read(fa.get(), pa.data(), pa.size());
        const ssize_t nb = ::read(fb.get(), pb.data(), pb.size());
        if (na != nb || na < 0) return false;
        if (na == 0) return true;
        if (std::memcmp(pa.data(), pb.data(), static_cast<size_t>(na)) != 0) return false;
    }
}

// A sparse file (a disk image, mostly empty) is copied with its holes: the
// copy takes the room of the file's data, not of its length, and reads the
// same.
TEST(Backup, HolesStayHolesInTheCopy) {
    TempDir dir;
    init_repo(dir / "repo");
    constexpr off_t kSize = 64 << 20;
    struct Row {
        std::string name;
        // Where the data stands, and how much; the rest is holes.
        std::vector<std::pair<off_t, size_t>> data;
    };
    // The second piece of the first image starts at 33554432 + 1000, away from a block boundary,
    // so data and hole share a block there. In the second image the data ends on the very last
    // byte, with no hole after it. The third has no data at all, so only its length can tell the
    // copy how long to be.
    const Row rows[] = {
        {"data at the start and in the middle.img", {{0, 65536}, {kSize / 2 + 1000, 100000}}},
        {"data at the very end.img", {{kSize - 70001, 70001}}},
        {"holes only.img", {}},
    };
    std::vector<std::string> names;
    for (const auto& row : rows) {
        const fs::path file = dir / "repo" / row.name;
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd.valid());
        // Sets the length without writing anything, so whatever the writes below do not cover
        // stays a hole.
        ASSERT_EQ(::ftruncate(fd.get(), kSize), 0);
        // A fixed start gives the same bytes in each run. They are all letters, never zero, so a
        // piece of data lost in the copy cannot pass for a hole when the files are compared.
        unsigned seed = 1;
        for (const auto& [at, size] : row.data) {
            std::string bytes(size, '\0');
            for (auto& c : bytes)
                c = static_cast<char>('a' + (seed = seed * 1103515245 + 12345) % 26);
            ASSERT_EQ(::pwrite(fd.get(), bytes.data(), size, at), static_cast<ssize_t>(size));
        }
        names.push_back(row.name);
    }
    // Counts the space really taken, not the length: st_blocks is in units of 512 bytes, whatever
    // block size the file system uses.
    auto room = [](const fs::path& p) {
        struct stat st;
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return uint64_t(st.st_blocks) * 512;
    };
    // The image with no data should take no room. If it does, the file system has filled the holes
    // and the comparison of sizes would prove nothing.
    if (room(dir / "repo" / rows[2].name) > 0) {
        GTEST_SKIP() << "this file system keeps no holes";
    }
    auto saved = backup::save(dir / "backups", "repo", 7, opened_repo(dir / "repo"), names);
    ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().debug());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path original = dir / "repo" / row.name;
        const fs::path copy = **saved / row.name;
        EXPECT_EQ(fs::file_size(copy), uint64_t(kSize));
        // A few blocks more at most, where data and holes meet.
        EXPECT_LE(room(copy), room(original) + 64 * 1024);
        EXPECT_TRUE(same_bytes(copy, original));
    }
}

// What the working tree and the index hold for one path: the kind and bytes of
// the working entry ("-" when absent), and the staged entry's line.
std::string snapshot(const fs::path& repo, const std::string& rel) {
    std::string out;
    fs::path p = repo / rel;
    auto st = fs::symlink_status(p);
    if (fs::is_symlink(st)) {
        out = "link " + fs::read_symlink(p).string();
    } else if (fs::is_regular_file(st)) {
        bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
        out = std::string(exec ? "exec " : "file ") + read_file(p);
    } else {
        out = "-";
    }
    return out + " | " + git_ok(repo, {"ls-files", "-s", "--", rel});
}

// A discard followed by a restore of its backup gives back every working file,
// every staged version, links as links and the executable bit.
TEST(Backup, ADiscardIsUndoneByRestoringItsBackup) {
    TempDir outside;
    write_file(outside / "secreto.txt", "de fuera\n");
    struct Case {
        const char* what;
        std::string path;
        std::function<void(const fs::path&)> arrange;
        // True in the rows where the index holds a version found neither in HEAD nor in the
        // working tree. Discarding would lose that version, so the backup must carry it in its own
        // folder.
        bool keeps_prepared;
        // A deleted file has nothing to copy: the discard brings it back from
        // HEAD, and no backup is made.
        bool nothing_saved = false;
    };
    const Case cases[] = {
        {"modified", "f.txt", [](const fs::path& r) { write_file(r / "f.txt", "B\n"); }, false},
        {"staged then edited", "f.txt",
         [](const fs::path& r) {
             write_file(r / "f.txt", "A\n");
             git_ok(r, {"add", "f.txt"});
             write_file(r / "f.txt", "B\n");
         },
         true},
        {"added then edited", "nuevo/n.txt",
         [](const fs::path& r) {
             write_file(r / "nuevo/n.txt", "A\n");
             git_ok(r, {"add", "nuevo/n.txt"});
             write_file(r / "nuevo/n.txt", "B\n");
         },
         true},
        {"added then deleted", "n.txt",
         [](const fs::path& r) {
             write_file(r / "n.txt", "A\n");
             git_ok(r, {"add", "n.txt"});
             fs::remove(r / "n.txt");
         },
         true},
        {"deleted", "f.txt", [](const fs::path& r) { fs::remove(r / "f.txt"); }, false, true},
        {"untracked", "u.txt", [](const fs::path& r) { write_file(r / "u.txt", "U\n"); }, false},
        {"untracked link to a file outside", "secretlink",
         [&](const fs::path& r) { fs::create_symlink(outside / "secreto.txt", r / "secretlink"); },
         false},
        {"staged link then edited", "l",
         [](const fs::path& r) {
             fs::create_symlink("f.txt", r / "l");
             git_ok(r, {"add", "l"});
             fs::remove(r / "l");
             fs::create_symlink("x.sh", r / "l");
         },
         true},
        {"executable", "x.sh",
         [](const fs::path& r) {
             write_file(r / "x.sh", "#!/bin/sh\necho B\n");
             fs::permissions(r / "x.sh", fs::perms::owner_exec, fs::perm_options::add);
         },
         false},
        {"staged executable then edited", "x.sh",
         [](const fs::path& r) {
             write_file(r / "x.sh", "#!/bin/sh\necho A\n");
             git_ok(r, {"add", "x.sh"});
             write_file(r / "x.sh", "#!/bin/sh\necho B\n");
         },
         true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path r = dir / "repo";
        init_repo(r);
        commit_files(r, {{"f.txt", "HEAD\n"}}, "uno");
        // Committed apart from "f.txt" so that the executable bit is set before git adds the file,
        // and HEAD records it.
        write_file(r / "x.sh", "#!/bin/sh\necho HEAD\n");
        fs::permissions(r / "x.sh", fs::perms::owner_exec, fs::perm_options::add);
        git_ok(r, {"add", "x.sh"});
        git_ok(r, {"commit", "-q", "-m", "dos"});
        c.arrange(r);
        // Taken after the row has made its changes and before the discard: this is the state that
        // the restore must bring back.
        const std::string before = snapshot(r, c.path);

        auto repo = opened_repo(r);
        auto plan = discard::plan(repo, {c.path});
        ASSERT_TRUE(plan) << c.what << ": " << plan.error().debug();
        auto saved =
            backup::save(dir / "backups", "repo", 7, repo, plan->touched({c.path}), plan->prepared);
        ASSERT_TRUE(saved) << c.what;
        ASSERT_TRUE(discard::apply(repo, *plan)) << c.what;
        ASSERT_EQ(!*saved, c.nothing_saved) << c.what;
        // Without this check a discard that did nothing would also pass, since the state would
        // still match at the end.
        EXPECT_NE(snapshot(r, c.path), before) << c.what;
        if (c.nothing_saved) {
            EXPECT_EQ(read_file(r / c.path), "HEAD\n") << c.what;
            continue;
        }
        EXPECT_EQ(fs::exists(**saved / backup::kPreparedFolder), c.keeps_prepared) << c.what;

        auto restored = backup::restore(repo, **saved);
        ASSERT_TRUE(restored) << c.what << ": " << restored.error().debug();
        EXPECT_EQ(snapshot(r, c.path), before) << c.what;
    }
    // One row discards, saves and restores a link to this file. Had any of those steps written
    // through the link, the text here would differ.
    EXPECT_EQ(read_file(outside / "secreto.txt"), "de fuera\n");
}

// Looks at the entry itself, not at what a link leads to. A path that cannot be examined gives 0,
// so a missing backup file fails the comparison with 1 instead of passing.
nlink_t links_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_nlink : 0;
}

// The discard's backup holds copies of their own: no backup file shares its
// bytes with the working tree, so nothing done to the working files later,
// in place or through another name, reaches the backup.
TEST(Backup, ABackupNeverChangesWithTheWorkingFiles) {
    TempDir dir;
    fs::path r = dir / "repo";
    init_repo(r);
    commit_files(r, {{"f.txt", "HEAD\n"}, {"same.txt", "igual\n"}, {"twin.txt", "HEAD\n"}}, "uno");
    // An untracked neighbour whose name extends "same.txt". It must be saved under its own name
    // like any other file, and no "same.txt.lumvane-2" may turn up beside it in the backup.
    write_file(r / "same.txt.lumvane-1", "vecino\n");
    write_file(r / "f.txt", "B\n");
    write_file(r / "u.txt", "U\n");
    // A file with a second name outside the repository.
    write_file(r / "twin.txt", "gemelo\n");
    fs::create_hard_link(r / "twin.txt", dir / "alias.txt");
    auto repo = opened_repo(r);
    // "same.txt" has no change: the discard leaves it where it is.
    const std::vector<std::string> paths = {"f.txt", "u.txt", "twin.txt", "same.txt",
                                            "same.txt.lumvane-1"};
    auto plan = discard::plan(repo, paths);
    ASSERT_TRUE(plan);
    auto saved = backup::save(dir / "backups", "repo", 7, repo, plan->touched(paths));
    ASSERT_TRUE(saved && *saved);
    const fs::path b = **saved;
    ASSERT_TRUE(discard::apply(repo, *plan));

    // A backup made with a hard link would count at least 2 for "same.txt", which the discard
    // leaves in place and which would still share its bytes with the copy.
    for (const char* name : {"f.txt", "u.txt", "twin.txt", "same.txt", "same.txt.lumvane-1"}) {
        EXPECT_EQ(links_of(b / name), 1u) << name;
    }
    EXPECT_EQ(read_file(r / "f.txt"), "HEAD\n");
    EXPECT_FALSE(fs::exists(r / "u.txt"));
    EXPECT_EQ(read_file(r / "twin.txt"), "HEAD\n");
    // The discard gave "twin.txt" a new file instead of writing into the old one, so the alias is
    // now the only name of the old bytes. A backup hard-linked to them would make this 2, and the
    // write to the alias below would change it.
    EXPECT_EQ(links_of(dir / "alias.txt"), 1u);
    // Written in place, as some editors do.
    write_file(r / "same.txt", "editado\n");
    write_file(dir / "alias.txt", "editado\n");
    EXPECT_EQ(read_file(b / "f.txt"), "B\n");
    EXPECT_EQ(read_file(b / "u.txt"), "U\n");
    EXPECT_EQ(read_file(b / "twin.txt"), "gemelo\n");
    EXPECT_EQ(read_file(b / "same.txt"), "igual\n");
    EXPECT_EQ(read_file(b / "same.txt.lumvane-1"), "vecino\n");
    EXPECT_FALSE(fs::exists(b / "same.txt.lumvane-2"));
}

// Backups on another file system (where no clone of the blocks can reach)
// are byte copies.
TEST(Backup, BackupsOnAnotherFileSystemAreCopies) {
    TempDir dir;
    struct stat here, shm;
    // The test needs a writable folder on another device. It is skipped when either place cannot
    // be examined, when both lie on the same device, or when /dev/shm may not be written.
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second file system to write to";
    }
    init_repo(dir / "repo");
    write_file(dir / "repo/u.txt", "U\n");
    // mkdtemp replaces the X's in place, so this must be a writable array, and it holds the real
    // folder name afterwards. The folder lies outside the TempDir, hence the explicit removal at
    // the end.
    char pattern[] = "/dev/shm/lumvane-backups-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path backups = pattern;
    auto saved = backup::save(backups, "repo", 7, opened_repo(dir / "repo"), {"u.txt"});
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(read_file(**saved / "u.txt"), "U\n");
    EXPECT_EQ(links_of(**saved / "u.txt"), 1u);
    fs::remove_all(backups);
}

// Many staged versions come from one read of the index and of git's objects:
// each one whole, an empty one, a link and an executable among them, whatever
// their names spell.
TEST(Backup, EveryStagedVersionOfAManyFileDiscardIsKept) {
    TempDir dir;
    fs::path r = dir / "repo";
    init_repo(r);
    // Names that git could take for something else: "*" and ":(glob)b.txt" are patterns when used
    // as path arguments, a newline splits output read line by line, and git by default quotes
    // names with accents when it lists them.
    const std::vector<std::string> names = {
        "vacío.txt",          "x.sh",        "enlace", "*", "línea\nnueva.txt",
        "carpeta/grande.bin", ":(glob)b.txt"};
    std::vector<std::pair<std::string, std::string>> head;
    // Each name starts as a plain file reading "HEAD", so every version staged later differs from
    // the commit and from the edited working file.
    for (const auto& n : names) head.push_back({n, "HEAD\n"});
    commit_files(r, head, "uno");
    // The old files go first because a symlink cannot be created where a file already stands.
    for (const auto& n : names) fs::remove(r / n);
    write_file(r / "vacío.txt", "");
    write_file(r / "x.sh", "#!/bin/sh\n");
    fs::permissions(r / "x.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("x.sh", r / "enlace");
    write_file(r / "*", "estrella\n");
    write_file(r / "línea\nnueva.txt", "salto\n");
    write_file(r / "carpeta/grande.bin", std::string(3 * 1024 * 1024, 'g'));
    write_file(r / ":(glob)b.txt", "magia\n");
    git_ok(r, {"add", "-A"});
    std::vector<std::string> staged;
    // A leading colon asks for the staged version of exactly that path, with no pattern matching.
    // For the link, git stores the target as the content, so this yields "x.sh"; that is why the
    // comparison below reads the link's target and not the file behind it.
    for (const auto& n : names) staged.push_back(git_ok(r, {"show", ":" + n}));
    for (const auto& n : names) {
        // Removing the entry first matters for the link: writing to "enlace" while it still exists
        // would go through it into "x.sh".
        fs::remove(r / n);
        write_file(r / n, "editado\n");
    }
    auto repo = opened_repo(r);
    auto plan = discard::plan(repo, names);
    ASSERT_TRUE(plan);
    // All seven names have a staged version of their own, so none may be dropped or merged,
    // whatever pattern its name would match.
    EXPECT_EQ(plan->prepared.size(), names.size());
    auto saved =
        backup::save(dir / "backups", "repo", 7, repo, plan->touched(names), plan->prepared);
    ASSERT_TRUE(saved && *saved) << (saved ? "" : saved.error().debug());
    const fs::path prepared = **saved / backup::kPreparedFolder;
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path p = prepared / names[i];
        const std::string kept = fs::is_symlink(p) ? fs::read_symlink(p).string() : read_file(p);
        EXPECT_EQ(kept, staged[i]) << names[i];
    }
    EXPECT_TRUE(fs::is_symlink(prepared / "enlace"));
    EXPECT_NE(fs::status(prepared / "x.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// A repository folder with the prepared folder's name does not mix with it.
TEST(Backup, APathNamedLikeThePreparedFolderStaysApart) {
    TempDir dir;
    fs::path r = dir / "repo";
    init_repo(r);
    commit_files(r, {{"f.txt", "HEAD\n"}}, "uno");
    // This is the very path at which the backup would otherwise keep the staged version of
    // "f.txt". The two would collide, so the working file keeps the name and the prepared folder
    // becomes the one ending in " (2)".
    const std::string mine = std::string(backup::kPreparedFolder) + "/f.txt";
    write_file(r / mine, "mío\n");
    // Three versions of one file now exist: "HEAD" in the commit, "A" in the index and "B" on
    // disk. The restore must put the last two back in their own places.
    write_file(r / "f.txt", "A\n");
    git_ok(r, {"add", "f.txt"});
    write_file(r / "f.txt", "B\n");
    auto repo = opened_repo(r);
    const std::vector<std::string> paths = {mine, "f.txt"};
    auto plan = discard::plan(repo, paths);
    ASSERT_TRUE(plan);
    auto saved =
        backup::save(dir / "backups", "repo", 7, repo, plan->touched(paths), plan->prepared);
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(read_file(**saved / mine), "mío\n");
    EXPECT_EQ(read_file(**saved / (std::string(backup::kPreparedFolder) + " (2)/f.txt")), "A\n");
    ASSERT_TRUE(discard::apply(repo, *plan));
    // The restore has to know which of the two folders holds staged versions. If it took the
    // user's folder for the prepared one, "mío" would end up staged as "f.txt" and the user's own
    // file would not come back.
    ASSERT_TRUE(backup::restore(repo, **saved));
    EXPECT_EQ(read_file(r / mine), "mío\n");
    EXPECT_EQ(read_file(r / "f.txt"), "B\n");
    EXPECT_EQ(git_ok(r, {"show", ":f.txt"}), "A\n");
}

// Gives each test a new repository with four committed files, so what the status shows afterwards
// comes from that test alone.
class DiscardApply : public ::testing::Test {
  protected:
    void SetUp() override {
        init_repo(dir.path());
        commit_files(
            dir.path(),
            {{"mod.txt", "m\n"}, {"del.txt", "d\n"}, {"old.txt", "o\n"}, {"sub/f.txt", "f\n"}},
            "uno");
    }
    // Plans and applies in one go, without a backup. An error from the plan is returned just like
    // one from the apply, so a test that expects a refusal does not depend on which of the two
    // steps refused.
    Result<Unit> apply(const std::vector<std::string>& paths) {
        auto repo = opened_repo(dir.path());
        auto plan = discard::plan(repo, paths);
        if (!plan) return std::move(plan).error();
        return discard::apply(repo, *plan);
    }
    // Empty when nothing has changed. With -uall each untracked file is listed by itself, where
    // git would otherwise show only the folder that holds it.
    std::string state() { return git_ok(dir.path(), {"status", "--porcelain", "-uall"}); }
    TempDir dir;
};

TEST_F(DiscardApply, RestoresTrackedFilesAndDeletesNewOnes) {
    write_file(dir / "mod.txt", "cambiado\n");
    fs::remove(dir / "del.txt");
    write_file(dir / "keep/sibling.txt", "s\n");
    write_file(dir / "keep/nested/deep/new.txt", "n\n");
    write_file(dir / "added.txt", "a\n");
    git_ok(dir.path(), {"add", "added.txt"});
    git_ok(dir.path(), {"mv", "old.txt", "renamed.txt"});

    // "old.txt" is not in the list, yet it comes back: discarding a staged rename removes the new
    // name and restores the former one. The last path has no change and is no error.
    ASSERT_TRUE(apply({"mod.txt", "del.txt", "keep/nested/deep/new.txt", "added.txt", "renamed.txt",
                       "unchanged-or-missing.txt"}));
    EXPECT_EQ(read_file(dir / "mod.txt"), "m\n");
    EXPECT_EQ(read_file(dir / "del.txt"), "d\n");
    EXPECT_EQ(read_file(dir / "old.txt"), "o\n");
    EXPECT_FALSE(fs::exists(dir / "renamed.txt"));
    EXPECT_FALSE(fs::exists(dir / "added.txt"));
    // Emptied folders go, up to the first one that still holds something.
    EXPECT_FALSE(fs::exists(dir / "keep/nested"));
    EXPECT_TRUE(fs::exists(dir / "keep/sibling.txt"));
    EXPECT_EQ(state(), "?? keep/sibling.txt\n");
}

TEST_F(DiscardApply, ARestoredFormerNameCountsAsTouched) {
    git_ok(dir.path(), {"mv", "old.txt", "renamed.txt"});
    // A new file now stands at the former name, and the request does not mention it. Undoing the
    // rename will overwrite it, so the plan has to report the name for the backup to include it.
    write_file(dir / "old.txt", "otro archivo con el nombre viejo\n");
    write_file(dir / "mod.txt", "cambiado\n");
    auto plan = discard::plan(opened_repo(dir.path()), {"renamed.txt", "mod.txt"});
    ASSERT_TRUE(plan);
    // The rename splits in two: its former name is restored and its new name removed. The touched
    // list keeps the requested paths in order and adds "old.txt" at the end, since the apply
    // writes there as well.
    EXPECT_EQ(plan->restore, (std::vector<std::string>{"old.txt", "mod.txt"}));
    EXPECT_EQ(plan->remove, std::vector<std::string>{"renamed.txt"});
    EXPECT_EQ(plan->touched({"renamed.txt", "mod.txt"}),
              (std::vector<std::string>{"renamed.txt", "mod.txt", "old.txt"}));
}

TEST_F(DiscardApply, ANewLinkIsRemovedNotItsTarget) {
    TempDir elsewhere;
    write_file(elsewhere / "outside.txt", "fuera\n");
    fs::create_symlink(elsewhere / "outside.txt", dir / "link");
    ASSERT_TRUE(apply({"link"}));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(elsewhere / "outside.txt"), "fuera\n");
}

TEST_F(DiscardApply, AnUntrackedFolderNamedWholeIsLeftAlone) {
    write_file(dir / "carpeta/x.txt", "x\n");
    // The call succeeds but deletes nothing: naming a folder does not stand for choosing the
    // untracked files in it.
    ASSERT_TRUE(apply({"carpeta"}));
    EXPECT_TRUE(fs::exists(dir / "carpeta/x.txt"));
}

// Git would clear whatever stands where a restored file goes; that content
// was never chosen, so the restore is refused and everything stays.
TEST_F(DiscardApply, ARestoreWhosePlaceIsTakenIsRefused) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> paths;
        std::string message;
        fs::path kept;
    };
    const Case cases[] = {
        {"a folder with notes where a deleted file was",
         [&] {
             fs::remove(dir / "del.txt");
             write_file(dir / "del.txt/notas.txt", "mías\n");
         },
         {"del.txt"},
         "No se puede restaurar «del.txt»: ahora hay una carpeta con archivos en su lugar. "
         "Muévela o elimínala antes.",
         "del.txt/notas.txt"},
        {"a file where the folder of a deleted file was",
         [&] {
             fs::remove_all(dir / "sub");
             write_file(dir / "sub", "no es una carpeta\n");
         },
         {"sub/f.txt"},
         "No se puede restaurar «sub/f.txt»: «sub» ocupa el lugar de su carpeta. Muévelo o "
         "elimínalo antes.",
         "sub"},
        {"a folder at the former name of a staged rename",
         [&] {
             // The request names "nuevo.txt", but the restore would land on "old.txt", so the
             // message must name the place that is taken.
             git_ok(dir.path(), {"mv", "old.txt", "nuevo.txt"});
             write_file(dir / "old.txt/dentro.txt", "mío\n");
         },
         {"nuevo.txt"},
         "No se puede restaurar «old.txt»: ahora hay una carpeta con archivos en su lugar. "
         "Muévela o elimínala antes.",
         "old.txt/dentro.txt"},
    };
    for (const auto& c : cases) {
        // The rows share one repository. The reset brings back tracked files and the index, and
        // the clean removes untracked files and folders, ignored ones included, so no row starts
        // with the leftovers of another.
        git_ok(dir.path(), {"reset", "-q", "--hard"});
        git_ok(dir.path(), {"clean", "-q", "-fdx"});
        c.arrange();
        const std::string before = read_file(dir / c.kept);
        auto r = apply(c.paths);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
        EXPECT_EQ(read_file(dir / c.kept), before) << c.what;
    }
}

TEST_F(DiscardApply, AnEmptyFolderInTheWayHoldsNothingToLose) {
    fs::remove(dir / "del.txt");
    // The folder in the way holds another folder, itself empty. Looking only for entries would
    // refuse this restore; what counts is whether there is a file at any depth.
    fs::create_directories(dir / "del.txt/vacía");
    ASSERT_TRUE(apply({"del.txt"}));
    EXPECT_EQ(read_file(dir / "del.txt"), "d\n");
}

TEST(DiscardConflicted, RefusesBeforeTouchingAnything) {
    TempDir dir;
    lumvane::core::testing::stopped_merge(dir.path());
    write_file(dir / "b.txt", "editado\n");
    // "b.txt" comes first and could be discarded by itself, but one conflicted path refuses the
    // whole request. The refusal comes from the plan, before any backup or apply, so the edit to
    // "b.txt" stays.
    auto r = discard::plan(opened_repo(dir.path()), {"b.txt", "a.txt"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(r.error().message, "«a.txt» tiene conflictos; resuélvelo desde Conflictos.");
    EXPECT_EQ(read_file(dir / "b.txt"), "editado\n");
}
