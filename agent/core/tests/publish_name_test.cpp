/*
 * Checks how a folder name becomes a valid repository name: accents are stripped, other characters
 * turn into "-", and "proyecto" stands in when nothing usable remains.
 */
#include <gtest/gtest.h>

#include "core/github/publish.h"

using lumvane::core::publish::suggested_name;

TEST(PublishName, FolderNamesBecomeRepositoryNames) {
    std::string letters150(150, 'a');
    // 99 letters, then "-" at position 100 and more after it.
    std::string cut_at_minus = std::string(99, 'b').append("-c");
    // The cut to 100 characters comes before the ends are trimmed: 99 letters plus "-c" is cut to
    // end in "-", which then goes too, leaving 99.
    struct Case {
        std::string folder;
        std::string name;
    } cases[] = {
        {"Mi Proyecto Ñandú (2024)", "Mi-Proyecto-Nandu-2024"},
        {"--.hello..world.--", "hello..world"},
        {"日本語", "proyecto"},
        {"...", "proyecto"},
        {letters150, std::string(100, 'a')},
        {cut_at_minus, std::string(99, 'b')},
        {"a__b", "a__b"},
        {"a - b", "a-b"},
        {"ÀÁÂÃÄ Ç ÈÉÊË ÌÍÎÏ ÒÓÔÕÖ ÙÚÛÜ", "AAAAA-C-EEEE-IIII-OOOOO-UUUU"},
        {"àáâãä ç èéêë ìíîï ñ òóôõö ùúûü", "aaaaa-c-eeee-iiii-n-ooooo-uuuu"},
        {"xÅyÆzØwßvåuæ", "x-y-z-w-v-u"},
        {"øýÿ", "proyecto"},
        {"Año_Nuevo.v2", "Ano_Nuevo.v2"},
    };
    for (const auto& c : cases) EXPECT_EQ(suggested_name(c.folder), c.name) << c.folder;
}
