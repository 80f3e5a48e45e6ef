/*
 * Checks the text form of new UUIDs: hyphens in four fixed places, upper-case hex digits
 * elsewhere, and two calls that differ.
 */
#include <gtest/gtest.h>

#include "base/uuid.h"

using namespace lumvane::base;

TEST(Uuid, VersionFourUpperCaseAndFresh) {
    std::string a = new_uuid_v4();
    std::string b = new_uuid_v4();
    // Must stop the test on failure, since fixed positions are indexed below.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    for (size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-');
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) ||
                        (a[i] >= 'A' && a[i] <= 'F'))
                << a;
        }
    }
    EXPECT_EQ(a[14], '4');
    // The variant's top bits are 10, leaving 8 to B.
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << a;
}
