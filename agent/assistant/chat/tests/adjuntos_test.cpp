#include <gtest/gtest.h>
#include <sys/stat.h>

#include "assistant/chat/envio.h"
#include "assistant/chat/trabajo/adjuntos.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine::chat::envio::importar_si_chat;
using engine::trabajo::adjuntos::copiar_elemento;
using engine::trabajo::adjuntos::Cuenta;
using lumvane::testing::read_file;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

struct Espacio {
    TempDir dir;
    fs::path chats_root = dir / "datos/claude-chats";
    fs::path chat = chats_root / "2026-12-16 informe";
    fs::path adjuntos = chat / "adjuntos";
    TempDir fuera;

    Espacio() { fs::create_directories(chat); }
    std::vector<fs::path> importar(const std::vector<fs::path>& paths) const {
        return importar_si_chat(chat, paths, chats_root);
    }
    size_t copiados() const {
        if (!fs::exists(adjuntos)) return 0;
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(adjuntos), fs::directory_iterator()));
    }
};

TEST(ImportarSiChat, CopiesIntoTheWorkspaceUnderFreeNames) {
    Espacio e;
    for (const char* d : {"a", "b", "c"}) write_file(e.fuera / d / "report.pdf", d);
    write_file(e.fuera / "Makefile", "all:");
    write_file(e.adjuntos / "Makefile", "previo");
    write_file(e.chat / "notas/dentro.txt", "ya está dentro");

    auto r =
        e.importar({e.fuera / "a/report.pdf", e.fuera / "b/report.pdf", e.fuera / "c/report.pdf",
                    e.fuera / "Makefile", e.chat / "notas/dentro.txt", e.adjuntos / "Makefile"});
    EXPECT_EQ(r, (std::vector<fs::path>{e.adjuntos / "report.pdf", e.adjuntos / "report 2.pdf",
                                        e.adjuntos / "report 3.pdf", e.adjuntos / "Makefile 2",
                                        e.chat / "notas/dentro.txt", e.adjuntos / "Makefile"}));
    EXPECT_EQ(read_file(e.adjuntos / "report 3.pdf"), "c");
    EXPECT_EQ(read_file(e.adjuntos / "Makefile 2"), "all:");
    EXPECT_EQ(read_file(e.adjuntos / "Makefile"), "previo");
    EXPECT_EQ(e.copiados(), 5u);
}

TEST(ImportarSiChat, LeavesProjectsOutsideTheChatsRootAlone) {
    Espacio e;
    write_file(e.fuera / "a.txt", "a");
    const fs::path repo = e.dir / "repo";
    fs::create_directories(repo);
    const std::vector<fs::path> dados = {e.fuera / "a.txt"};
    EXPECT_EQ(importar_si_chat(repo, dados, e.chats_root), dados);
    EXPECT_EQ(importar_si_chat(e.chats_root, dados, e.chats_root), dados);
    EXPECT_FALSE(fs::exists(repo / "adjuntos"));
    EXPECT_TRUE(importar_si_chat(e.chat, {}, e.chats_root).empty());
}

TEST(ImportarSiChat, CopiesLinksAsLinksAndFoldersWhole) {
    Espacio e;
    fs::create_directories(e.fuera / "carpeta/sub");
    write_file(e.fuera / "carpeta/sub/x.txt", "x");
    fs::create_symlink("sub/x.txt", e.fuera / "carpeta/enlace");
    fs::create_symlink("/no/existe", e.fuera / "roto");

    auto r = e.importar({e.fuera / "carpeta", e.fuera / "roto"});
    ASSERT_EQ(r, (std::vector<fs::path>{e.adjuntos / "carpeta", e.adjuntos / "roto"}));
    EXPECT_EQ(read_file(e.adjuntos / "carpeta/sub/x.txt"), "x");
    EXPECT_TRUE(fs::is_symlink(e.adjuntos / "carpeta/enlace"));
    EXPECT_EQ(fs::read_symlink(e.adjuntos / "carpeta/enlace"), "sub/x.txt");
    EXPECT_EQ(fs::read_symlink(e.adjuntos / "roto"), "/no/existe");
}

TEST(ImportarSiChat, AFolderHoldingAFifoStaysOutside) {
    Espacio e;
    write_file(e.fuera / "carpeta/a.txt", "a");
    ASSERT_EQ(::mkfifo((e.fuera / "carpeta/tubo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((e.fuera / "suelto").c_str(), 0600), 0);
    auto r = e.importar({e.fuera / "carpeta", e.fuera / "suelto"});
    EXPECT_EQ(r, (std::vector<fs::path>{e.fuera / "carpeta", e.fuera / "suelto"}));
    EXPECT_EQ(e.copiados(), 0u);
}

TEST(ImportarSiChat, AttachmentsPastTheLimitsStayOutside) {
    Espacio e;
    for (int i = 0; i < 1999; ++i) write_file(e.fuera / "justa" / std::to_string(i), "");
    fs::copy(e.fuera / "justa", e.fuera / "larga");
    write_file(e.fuera / "larga/una-mas", "");
    // Sparse: its size counts, and it is refused before anything is read.
    write_file(e.fuera / "grande.bin", "");
    fs::resize_file(e.fuera / "grande.bin", Cuenta::kMaxBytes + 1);

    auto r = e.importar({e.fuera / "justa", e.fuera / "larga", e.fuera / "grande.bin"});
    EXPECT_EQ(r, (std::vector<fs::path>{e.adjuntos / "justa", e.fuera / "larga",
                                        e.fuera / "grande.bin"}));
    EXPECT_EQ(e.copiados(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(e.adjuntos / "justa"), fs::directory_iterator()),
              1999);
}

TEST(CuentaDeAdjunto, LimitsAreInclusive) {
    struct Caso {
        Cuenta antes;
        uint64_t bytes;
        bool pasa;
    };
    const std::vector<Caso> casos = {
        {{0, 0}, Cuenta::kMaxBytes, true},
        {{0, 0}, Cuenta::kMaxBytes + 1, false},
        {{1999, 0}, 0, true},
        {{2000, 0}, 0, false},
    };
    for (const Caso& c : casos) {
        Cuenta cuenta = c.antes;
        auto r = cuenta.sumar(c.bytes);
        EXPECT_EQ(bool(r), c.pasa) << c.antes.entries << " " << c.bytes;
        if (!r) EXPECT_EQ(r.error().mensaje, "demasiado grande para adjuntarlo");
    }

    // A file that reaches the byte limit exactly is copied; one byte more is not.
    TempDir dir;
    write_file(dir / "diez", "0123456789");
    Cuenta justa{0, Cuenta::kMaxBytes - 10};
    EXPECT_TRUE(copiar_elemento(dir / "diez", dir / "copia", justa));
    Cuenta pasada{0, Cuenta::kMaxBytes - 9};
    auto r = copiar_elemento(dir / "diez", dir / "otra", pasada);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje, "demasiado grande para adjuntarlo");
    EXPECT_FALSE(fs::exists(dir / "otra"));
}

}  // namespace
