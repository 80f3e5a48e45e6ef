/*
 * Checks reading one file's text as it stood at a given revision, against real commits in a
 * temporary repository. Each test commits its own files, then asks through the fixture's helper
 * and compares either the text or the exact error code and Spanish message. Between them they
 * cover deleted files, refused revisions and paths, equivalent spellings of a path, and the size
 * and binary limits at their exact edges.
 */
#include <gtest/gtest.h>

#include "core/git/history.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

using namespace lumvane::core;
using namespace lumvane::testing;

namespace {

class FileAtTest : public ::testing::Test {
  protected:
    void SetUp() override { init_repo(dir.path()); }
    // The repository is opened anew for each call, so commits made earlier in a test need no
    // refresh.
    Result<std::string> file_at(const std::string& rev, const std::string& path) {
        return history::file_at(opened_repo(dir.path()), rev, path);
    }
    TempDir dir;
};

}  // namespace

TEST_F(FileAtTest, TextAtEachRevision) {
    std::string first = commit_files(dir.path(), {{"src/a.txt", "uno\n"}}, "uno");
    commit_files(dir.path(), {{"src/a.txt", "dos\n"}}, "dos");
    git_ok(dir.path(), {"rm", "-q", "src/a.txt"});
    git_ok(dir.path(), {"commit", "-q", "-m", "borrar"});

    // Three commits exist by now: the first holds "uno", HEAD~1 holds "dos", and HEAD has the file
    // removed.
    EXPECT_EQ(*file_at(first, "src/a.txt"), "uno\n");
    EXPECT_EQ(*file_at("HEAD~1", "src/a.txt"), "dos\n");

    auto deleted = file_at("HEAD", "src/a.txt");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().code, ErrorCode::NotFound);
    EXPECT_EQ(deleted.error().message, "«src/a.txt» no existe en esa versión.");
    EXPECT_FALSE(deleted.error().detail);
}

TEST_F(FileAtTest, Refusals) {
    commit_files(dir.path(), {{"a.txt", "a\n"}, {"src/b.txt", "b\n"}}, "uno");
    struct Case {
        std::string rev, path;
        ErrorCode code;
        std::string message;
    };
    // "-p" has the form of an option and is refused as a parameter, while "nada" is well formed
    // but names nothing. "src" does exist at HEAD, but as a folder, and gets the same answer as a
    // missing file.
    const Case cases[] = {
        {"nada", "a.txt", ErrorCode::NotFound, "No existe «nada»."},
        {"-p", "a.txt", ErrorCode::InvalidParams, "Referencia no válida: «-p»."},
        {"HEAD", "../a.txt", ErrorCode::InvalidParams, "Ruta no válida: «../a.txt»."},
        {"HEAD", "./", ErrorCode::InvalidParams, "Ruta no válida: «./»."},
        {"HEAD", "src", ErrorCode::NotFound, "«src» no existe en esa versión."},
    };
    for (const auto& c : cases) {
        auto r = file_at(c.rev, c.path);
        // Stops at the first case that is accepted, since there would be no error to read below.
        ASSERT_FALSE(r) << c.rev << " " << c.path;
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// Every spelling of a path that the diff methods read as one file names it
// here too; what is missing is named as it was asked for.
TEST_F(FileAtTest, EverySpellingOfAPathNamesTheSameFile) {
    commit_files(dir.path(), {{"dir/x.txt", "equis\n"}}, "uno");
    for (const char* path :
         {"dir/x.txt", "dir//x.txt", "dir/./x.txt", "./dir/x.txt", ".//dir/./x.txt"}) {
        auto r = file_at("HEAD", path);
        ASSERT_TRUE(r) << path << ": " << r.error().debug();
        EXPECT_EQ(*r, "equis\n") << path;
    }
    auto missing = file_at("HEAD", "dir//nada.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    // The message keeps the doubled slash of the request, not the tidied path used for the lookup.
    EXPECT_EQ(missing.error().message, "«dir//nada.txt» no existe en esa versión.");
}

TEST_F(FileAtTest, SizeLimit) {
    // The limit is inclusive: a file of exactly kMaxShownFileBytes is shown, and one byte more is
    // refused.
    commit_files(dir.path(),
                 {{"exacto.txt", std::string(history::kMaxShownFileBytes, 'a')},
                  {"grande.txt", std::string(history::kMaxShownFileBytes + 1, 'a')}},
                 "grandes");
    auto exact = file_at("HEAD", "exacto.txt");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), history::kMaxShownFileBytes);

    auto big = file_at("HEAD", "grande.txt");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(big.error().message, "El archivo es demasiado grande para mostrarlo.");
}

TEST_F(FileAtTest, NulByteWithinTheProbeMarksBinary) {
    std::string late(history::kBinaryProbeBytes, 'a');
    // This NUL sits at index kBinaryProbeBytes, the first byte beyond the probe, so the file still
    // counts as text.
    late += '\0';
    std::string early = late;
    // One index lower is the last byte the probe covers, which is enough to make the file binary.
    early[history::kBinaryProbeBytes - 1] = '\0';
    commit_files(dir.path(), {{"tarde.dat", late}, {"pronto.dat", early}}, "binarios");

    auto text = file_at("HEAD", "tarde.dat");
    ASSERT_TRUE(text);
    // The full size shows that the text is not cut at its NUL.
    EXPECT_EQ(text->size(), history::kBinaryProbeBytes + 1);

    auto binary = file_at("HEAD", "pronto.dat");
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().message, "El archivo es binario y no se puede mostrar como texto.");
}
