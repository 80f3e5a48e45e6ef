#include <gtest/gtest.h>

#include "Lumvane/AddressSecrets.h"
#include "apptesting/EventLoop.h"

namespace lumvane::app {
namespace {

// Of every address the whole user part is hidden, a token set as the user name above all; only
// an ssh login name shows, its password hidden.
TEST(AddressSecrets, TheUserPartOfEveryAddressIsHidden) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"https://ghp_16C7e42F292c6912E7710c838347Ae178B4a@github.com/ana/r.git",
         "https://***@github.com/ana/r.git"},
        {"fatal: unable to access 'https://ghp_abc@host/r.git/': The requested URL returned "
         "error: 403",
         "fatal: unable to access 'https://***@host/r.git/': The requested URL returned error: "
         "403"},
        {"fatal: https://ana:s3cret@host/r.git no responde",
         "fatal: https://***@host/r.git no responde"},
        {"de http://a:uno@h1/x y https://b:dos:tres@h2:8443/y.git",
         "de http://***@h1/x y https://***@h2:8443/y.git"},
        {"https://ana@host/r.git", "https://***@host/r.git"},
        {"HTTPS://TOKEN@host", "HTTPS://***@host"},
        {"'https://tok@host'", "'https://***@host'"},
        {"https://a:b@c@host/r.git", "https://***@host/r.git"},
        {"ftp://tok@host/r.git git://tok@host/r.git x-y://tok@host",
         "ftp://***@host/r.git git://***@host/r.git x-y://***@host"},
        {"https://host/r.git", "https://host/r.git"},
        {"https://host:8443/r.git", "https://host:8443/r.git"},
        {"https://host/r.git?a=b@c#x@y", "https://host/r.git?a=b@c#x@y"},
        {"https://host y ana@example.com", "https://host y ana@example.com"},
        {"ssh://git@host/r.git y ssh://git:clave@host/r.git",
         "ssh://git@host/r.git y ssh://git:***@host/r.git"},
        {"git+ssh://ana:clave@host/r.git", "git+ssh://ana:***@host/r.git"},
        {"git@github.com:ana/r.git", "git@github.com:ana/r.git"},
        {"sin direcciones: a:b@c", "sin direcciones: a:b@c"},
        {"a@b://tok@host", "a@b://***@host"},
        {"://", "://"},
        {"https://", "https://"},
        {"https://@host", "https://@host"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hideAddressSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown))
            << c.text;
}

}  // namespace
}  // namespace lumvane::app
