#include <gtest/gtest.h>

#include "Lumvane/UrlPasswords.h"
#include "apptesting/EventLoop.h"

namespace lumvane::app {
namespace {

TEST(UrlPasswords, OnlyThePasswordOfAnAddressIsHidden) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"fatal: https://ana:s3cret@host/r.git no responde",
         "fatal: https://ana:***@host/r.git no responde"},
        {"de http://a:uno@h1/x y https://b:dos:tres@h2:8443/y.git",
         "de http://a:***@h1/x y https://b:***@h2:8443/y.git"},
        {"https://host/r.git", "https://host/r.git"},
        {"https://host:8443/r.git", "https://host:8443/r.git"},
        {"https://ana@host/r.git", "https://ana@host/r.git"},
        {"ssh://git@host/r.git y ssh://git:clave@host/r.git",
         "ssh://git@host/r.git y ssh://git:***@host/r.git"},
        {"git@github.com:ana/r.git", "git@github.com:ana/r.git"},
        {"sin direcciones: a:b@c", "sin direcciones: a:b@c"},
    };
    for (const Case& c : cases) EXPECT_EQ(hideUrlPasswords(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace lumvane::app
