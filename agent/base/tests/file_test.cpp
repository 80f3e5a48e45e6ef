// The reader of files others may have put in the engine's way: regular files
// only, followed through links or not as asked, never past the limit.
#include "base/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using lumvane::base::Links;
using lumvane::base::read_whole_file;

class Folder {
  public:
    Folder() {
        // mkdtemp() writes the name it chose over the X's, so the pattern must be a string it can
        // change.
        std::string pattern = (fs::temp_directory_path() / "lumvane-file-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // remove_all() deletes links themselves, not what they point to, so /dev/zero is not touched.
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next step reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ReadWholeFile, OnlyRegularFilesWithinTheLimit) {
    Folder dir;
    const fs::path file = dir.path() / "ajustes.json";
    write(file, "{}");
    // Nobody writes to this pipe: a reader that opened it and waited for a writer would hang here.
    ASSERT_EQ(::mkfifo((dir.path() / "tubo").c_str(), 0600), 0);
    fs::create_symlink(file, dir.path() / "enlace");
    fs::create_symlink(dir.path() / "tubo", dir.path() / "enlace-tubo");
    // A device reached through a link; reading it would never come to an end of file.
    fs::create_symlink("/dev/zero", dir.path() / "cero");
    fs::create_directory(dir.path() / "carpeta");

    struct Case {
        const char* name;
        Links links;
        bool read;
    };
    // "falta" is never created: it is the case of a missing file.
    const Case cases[] = {
        {"ajustes.json", Links::Follow, true}, {"ajustes.json", Links::Refuse, true},
        {"enlace", Links::Follow, true},       {"enlace", Links::Refuse, false},
        {"tubo", Links::Follow, false},        {"enlace-tubo", Links::Follow, false},
        {"cero", Links::Follow, false},        {"carpeta", Links::Follow, false},
        {"falta", Links::Follow, false},
    };
    for (const Case& c : cases) {
        const auto bytes = read_whole_file(dir.path() / c.name, {.links = c.links});
        EXPECT_EQ(bytes.has_value(), c.read) << c.name;
        if (bytes) {
            EXPECT_EQ(*bytes, "{}") << c.name;
        }
    }

    // The limit itself is read; one byte more is not.
    write(file, std::string(1000, 'x'));
    EXPECT_EQ(read_whole_file(file, {.max_bytes = 1000})->size(), 1000u);
    EXPECT_FALSE(read_whole_file(file, {.max_bytes = 999}));
    EXPECT_EQ(read_whole_file(file)->size(), 1000u);
    // Grows the file with zeros to one byte past the limit that holds when the caller gives none.
    fs::resize_file(file, lumvane::base::kSmallFileLimit + 1);
    EXPECT_FALSE(read_whole_file(file));
}

}  // namespace
