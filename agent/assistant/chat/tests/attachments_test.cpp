#include <gtest/gtest.h>
#include <sys/stat.h>

#include "assistant/chat/send.h"
#include "assistant/chat/work/attachments.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lumvane::assistant::chat::send_request::import_if_chat;
using lumvane::assistant::chat::work::attachments::copy_entry;
using lumvane::assistant::chat::work::attachments::Count;
using lumvane::testing::read_file;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

struct Space {
    TempDir dir;
    fs::path chats_root = dir / "datos/claude-chats";
    fs::path chat = chats_root / "2026-12-16 informe";
    fs::path attachments = chat / "adjuntos";
    TempDir outside;

    Space() { fs::create_directories(chat); }
    std::vector<fs::path> import_(const std::vector<fs::path>& paths) const {
        return import_if_chat(chat, paths, chats_root);
    }
    size_t copied() const {
        if (!fs::exists(attachments)) return 0;
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(attachments), fs::directory_iterator()));
    }
};

TEST(ImportIfChat, CopiesIntoTheWorkspaceUnderFreeNames) {
    Space e;
    for (const char* d : {"a", "b", "c"}) write_file(e.outside / d / "report.pdf", d);
    write_file(e.outside / "Makefile", "all:");
    write_file(e.attachments / "Makefile", "previo");
    write_file(e.chat / "notas/dentro.txt", "ya está dentro");

    auto r = e.import_({e.outside / "a/report.pdf", e.outside / "b/report.pdf",
                        e.outside / "c/report.pdf", e.outside / "Makefile",
                        e.chat / "notas/dentro.txt", e.attachments / "Makefile"});
    EXPECT_EQ(r,
              (std::vector<fs::path>{e.attachments / "report.pdf", e.attachments / "report 2.pdf",
                                     e.attachments / "report 3.pdf", e.attachments / "Makefile 2",
                                     e.chat / "notas/dentro.txt", e.attachments / "Makefile"}));
    EXPECT_EQ(read_file(e.attachments / "report 3.pdf"), "c");
    EXPECT_EQ(read_file(e.attachments / "Makefile 2"), "all:");
    EXPECT_EQ(read_file(e.attachments / "Makefile"), "previo");
    EXPECT_EQ(e.copied(), 5u);
}

TEST(ImportIfChat, LeavesProjectsOutsideTheChatsRootAlone) {
    Space e;
    write_file(e.outside / "a.txt", "a");
    const fs::path repo = e.dir / "repo";
    fs::create_directories(repo);
    const std::vector<fs::path> given = {e.outside / "a.txt"};
    EXPECT_EQ(import_if_chat(repo, given, e.chats_root), given);
    EXPECT_EQ(import_if_chat(e.chats_root, given, e.chats_root), given);
    EXPECT_FALSE(fs::exists(repo / "adjuntos"));
    EXPECT_TRUE(import_if_chat(e.chat, {}, e.chats_root).empty());
}

TEST(ImportIfChat, CopiesLinksAsLinksAndFoldersWhole) {
    Space e;
    fs::create_directories(e.outside / "carpeta/sub");
    write_file(e.outside / "carpeta/sub/x.txt", "x");
    fs::create_symlink("sub/x.txt", e.outside / "carpeta/enlace");
    fs::create_symlink("/no/existe", e.outside / "roto");

    auto r = e.import_({e.outside / "carpeta", e.outside / "roto"});
    ASSERT_EQ(r, (std::vector<fs::path>{e.attachments / "carpeta", e.attachments / "roto"}));
    EXPECT_EQ(read_file(e.attachments / "carpeta/sub/x.txt"), "x");
    EXPECT_TRUE(fs::is_symlink(e.attachments / "carpeta/enlace"));
    EXPECT_EQ(fs::read_symlink(e.attachments / "carpeta/enlace"), "sub/x.txt");
    EXPECT_EQ(fs::read_symlink(e.attachments / "roto"), "/no/existe");
}

TEST(ImportIfChat, AFolderHoldingAFifoStaysOutside) {
    Space e;
    write_file(e.outside / "carpeta/a.txt", "a");
    ASSERT_EQ(::mkfifo((e.outside / "carpeta/tubo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((e.outside / "suelto").c_str(), 0600), 0);
    auto r = e.import_({e.outside / "carpeta", e.outside / "suelto"});
    EXPECT_EQ(r, (std::vector<fs::path>{e.outside / "carpeta", e.outside / "suelto"}));
    EXPECT_EQ(e.copied(), 0u);
}

TEST(ImportIfChat, AttachmentsPastTheLimitsStayOutside) {
    Space e;
    for (int i = 0; i < 1999; ++i) write_file(e.outside / "justa" / std::to_string(i), "");
    fs::copy(e.outside / "justa", e.outside / "larga");
    write_file(e.outside / "larga/una-mas", "");
    // Sparse: its size counts, and it is refused before anything is read.
    write_file(e.outside / "grande.bin", "");
    fs::resize_file(e.outside / "grande.bin", Count::kMaxBytes + 1);

    auto r = e.import_({e.outside / "justa", e.outside / "larga", e.outside / "grande.bin"});
    EXPECT_EQ(r, (std::vector<fs::path>{e.attachments / "justa", e.outside / "larga",
                                        e.outside / "grande.bin"}));
    EXPECT_EQ(e.copied(), 1u);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(e.attachments / "justa"), fs::directory_iterator()),
        1999);
}

TEST(AttachmentCount, LimitsAreInclusive) {
    struct Case {
        Count before;
        uint64_t bytes;
        bool passes;
    };
    const std::vector<Case> cases = {
        {{0, 0}, Count::kMaxBytes, true},
        {{0, 0}, Count::kMaxBytes + 1, false},
        {{1999, 0}, 0, true},
        {{2000, 0}, 0, false},
    };
    for (const Case& c : cases) {
        Count count = c.before;
        auto r = count.add_up(c.bytes);
        EXPECT_EQ(bool(r), c.passes) << c.before.entries << " " << c.bytes;
        if (!r) {
            EXPECT_EQ(r.error().message, "demasiado grande para adjuntarlo");
        }
    }

    // A file that reaches the byte limit exactly is copied; one byte more is not.
    TempDir dir;
    write_file(dir / "diez", "0123456789");
    Count exact{0, Count::kMaxBytes - 10};
    EXPECT_TRUE(copy_entry(dir / "diez", dir / "copia", exact));
    Count exceeded{0, Count::kMaxBytes - 9};
    auto r = copy_entry(dir / "diez", dir / "otra", exceeded);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "demasiado grande para adjuntarlo");
    EXPECT_FALSE(fs::exists(dir / "otra"));
}

}  // namespace
