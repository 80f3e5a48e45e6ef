#include <gtest/gtest.h>

#include "assistant/cli/json.h"
#include "assistant/cli/runner.h"

using cc_cli::Json;
namespace cj = cc_cli::json;

TEST(JsonReaders, ToleratesEveryWrongShape) {
    Json v = Json::parse(R"({"t":"x","n":5,"s":"5","b":true,"uno":1,"l":[1,"a"],"o":{"k":1},
                             "z":null})");
    EXPECT_EQ(cj::texto(v, "t"), "x");
    EXPECT_EQ(cj::texto(v, "n"), std::nullopt);
    EXPECT_EQ(cj::texto(v, "falta"), std::nullopt);
    EXPECT_EQ(cj::entero(v, "s"), std::nullopt);
    EXPECT_EQ(cj::booleano(v, "uno"), std::nullopt);
    EXPECT_EQ(cj::booleano(v, "b"), true);
    EXPECT_EQ(cj::lista(v, "l").size(), 2u);
    EXPECT_TRUE(cj::lista(v, "o").empty());
    EXPECT_TRUE(cj::lista(v, "z").empty());
    for (const Json& no_objeto : {Json::parse("[1]"), Json("t"), Json(nullptr)}) {
        EXPECT_EQ(cj::texto(no_objeto, "t"), std::nullopt);
        EXPECT_EQ(cj::entero(no_objeto, "n"), std::nullopt);
        EXPECT_EQ(cj::booleano(no_objeto, "b"), std::nullopt);
        EXPECT_TRUE(cj::lista(no_objeto, "l").empty());
    }
}

TEST(JsonReaders, WholeNumbers) {
    struct Caso {
        const char* numero;
        std::optional<int64_t> esperado;
    };
    const Caso casos[] = {
        {"3", 3},
        {"3.0", 3},
        {"3.5", std::nullopt},
        {"-7.0", -7},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1e19", std::nullopt},
        {"9.1e18", 9100000000000000000},
    };
    for (const auto& c : casos) {
        Json v = Json::parse(std::string(R"({"n":)") + c.numero + "}");
        EXPECT_EQ(cj::entero(v, "n"), c.esperado) << c.numero;
    }
    EXPECT_EQ(cj::como_entero(Json(std::nan(""))), std::nullopt);
    EXPECT_EQ(cj::como_entero(Json(-INFINITY)), std::nullopt);
}

TEST(JsonText, SortedCompactWithEscapedSlashes) {
    Json v = Json::parse(R"({"path":"/tmp/a","b":1})");
    EXPECT_EQ(cj::como_texto_escapado(v), R"({"b":1,"path":"\/tmp\/a"})");
    EXPECT_EQ(Json::parse(cj::como_texto_escapado(v)), v);
    EXPECT_EQ(cj::como_texto_escapado(Json::parse(R"({"k":"a\"b\n«ñ»"})")), R"({"k":"a\"b\n«ñ»"})");
}

TEST(Entorno, PrependsFoldersToPath) {
    using cc_cli::runner::Entorno;
    struct Caso {
        Entorno antes;
        std::string path;
    };
    const Caso casos[] = {
        {{}, "a:b:/usr/bin:/bin"},
        {{{"PATH", ""}}, "a:b:/usr/bin:/bin"},
        {{{"PATH", "/x:/y"}}, "a:b:/x:/y"},
        {{{"Path", "/z"}}, "a:b:/usr/bin:/bin"},
    };
    for (const auto& c : casos) {
        Entorno e = c.antes;
        cc_cli::runner::anteponer_rutas(e, {"a", "b"});
        EXPECT_EQ(e["PATH"], c.path);
        if (c.antes.count("Path")) EXPECT_EQ(e["Path"], "/z");
        EXPECT_EQ(e.size(), c.antes.count("Path") ? 2u : 1u);
    }
}
