#include <gtest/gtest.h>

#include "assistant/cli/programados.h"

using cc_cli::Json;
using namespace cc_cli::programados;
namespace ev = cc_cli::evento;

namespace {

constexpr int64_t kAhora = 1'700'000'000'000;
constexpr int64_t kDia = 86'400'000;

// The runner's view: bookkeeping plus the pending structured result.
struct Libro {
    Programados p;
    DatosPendientes datos;

    void operator()(const ev::StreamEvent& e, int64_t ahora = kAhora) {
        p.aplicar(e, datos, ahora);
    }

    // A scheduling call and its result, with optional structured data.
    void llamada(const std::string& id, const std::string& tool, Json input, std::string texto,
                 std::optional<Json> data = std::nullopt, bool error = false,
                 int64_t ahora = kAhora) {
        (*this)(ev::SchedulingToolUse{id, tool, std::move(input)}, ahora);
        if (data) (*this)(ev::ToolResultData{id, *data}, ahora);
        (*this)(ev::ToolResult{id, error, std::move(texto)}, ahora);
    }
};

}  // namespace

TEST(Programados, Predicates) {
    EXPECT_TRUE(es_herramienta("CronCreate"));
    EXPECT_TRUE(es_herramienta("CronDelete"));
    EXPECT_TRUE(es_herramienta("ScheduleWakeup"));
    EXPECT_FALSE(es_herramienta("croncreate"));
    EXPECT_FALSE(es_herramienta("Bash"));

    struct Caso {
        const char* valor;
        bool resultado;
    };
    const Caso casos[] = {
        {R"({"scheduledFor":1})", true},        {R"({"humanSchedule":"x","a":1})", true},
        {R"({"endedLoopWakeup":false})", true}, {R"({"id":"j"})", true},
        {R"({"id":"j","x":1})", false},         {R"({})", false},
        {R"(["scheduledFor"])", false},         {R"("id")", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(es_resultado(Json::parse(c.valor)), c.resultado) << c.valor;

    Json v{{"p", "  hola \n"}, {"n", 3}};
    EXPECT_EQ(texto_de(v, "p"), "hola");
    EXPECT_EQ(texto_de(v, "n"), "");
    EXPECT_EQ(texto_de(Json::array(), "p"), "");
}

TEST(Programados, CronJobs) {
    {  // Text only: the id comes from the result's wording; recurring by default.
        Libro l;
        l.llamada("t1", "CronCreate", {{"prompt", "  revisa  "}, {"cron", " 0 9 * * * "}},
                  "Scheduled one-shot task abc123 (at 9:00, session only)");
        ASSERT_EQ(l.p.lista.size(), 1u);
        const auto& j = l.p.lista[0];
        EXPECT_EQ(j.id, "abc123");
        EXPECT_TRUE(j.recurrente);
        EXPECT_TRUE(j.de_cron);
        EXPECT_EQ(j.siguiente, std::nullopt);
        EXPECT_EQ(j.prompt, "revisa");
        EXPECT_EQ(j.descripcion, "revisa");
        EXPECT_EQ(j.horario, "0 9 * * *");
        EXPECT_EQ(j.caducidad(), kAhora + 7 * kDia);
        EXPECT_TRUE(l.p.herramientas_pendientes.empty());
        EXPECT_TRUE(l.p.alguno(kAhora + 7 * kDia));
        EXPECT_FALSE(l.p.alguno(kAhora + 7 * kDia + 1));
    }
    {  // Same id twice: one job, the later one, at the end.
        Libro l;
        l.llamada("t1", "CronCreate", {{"prompt", "a"}}, "", Json{{"id", "A"}});
        l.llamada("t2", "CronCreate", {{"prompt", "x"}}, "", Json{{"id", "X"}});
        l.llamada("t3", "CronCreate", {{"prompt", "b"}}, "", Json{{"id", "A"}});
        ASSERT_EQ(l.p.lista.size(), 2u);
        EXPECT_EQ(l.p.lista[0].id, "X");
        EXPECT_EQ(l.p.lista[1].prompt, "b");
    }
    {  // A one-shot job with a fire time lives 10 minutes past it; recurring, 7 days.
        const int64_t t = kAhora + 3'600'000;
        Libro l;
        l.llamada("t1", "CronCreate", {{"prompt", "a"}, {"recurring", true}}, "",
                  Json{{"id", "uno"},
                       {"recurring", false},
                       {"nextFireAt", t},
                       {"durable", true},
                       {"humanSchedule", "at 10"}});
        l.llamada("t2", "CronCreate", {{"prompt", "b"}}, "",
                  Json{{"id", "rec"}, {"recurring", true}, {"nextFireAt", t}});
        ASSERT_EQ(l.p.lista.size(), 2u);
        EXPECT_EQ(l.p.lista[0].caducidad(), t + 600'000);
        EXPECT_TRUE(l.p.lista[0].duradero);
        EXPECT_EQ(l.p.lista[0].horario, "at 10");
        EXPECT_EQ(l.p.lista[1].caducidad(), kAhora + 7 * kDia);
        EXPECT_EQ(l.p.proxima_caducidad(), t + 600'000);
        EXPECT_FALSE(l.p.purgar(t + 600'000));
        EXPECT_TRUE(l.p.purgar(t + 600'001));
        ASSERT_EQ(l.p.lista.size(), 1u);
        EXPECT_EQ(l.p.lista[0].id, "rec");
    }
    {  // An error registers nothing and forgets the call.
        Libro l;
        l.llamada("t1", "CronCreate", {{"prompt", "a"}}, "Scheduled recurring job zz (x", {}, true);
        EXPECT_TRUE(l.p.lista.empty());
        EXPECT_TRUE(l.p.herramientas_pendientes.empty());
    }
    {  // Data of another call is dropped; the text result stands alone.
        Libro l;
        l(ev::SchedulingToolUse{"a", "CronCreate", {{"prompt", "pa"}}});
        l(ev::SchedulingToolUse{"b", "CronCreate", {{"prompt", "pb"}}});
        l(ev::ToolResultData{"a", {{"id", "de-a"}}});
        l(ev::ToolResult{"b", false, "Scheduled recurring job zz (every hour)"});
        ASSERT_EQ(l.p.lista.size(), 1u);
        EXPECT_EQ(l.p.lista[0].id, "zz");
        EXPECT_FALSE(l.datos);
        EXPECT_EQ(l.p.herramientas_pendientes.count("a"), 1u);
        // Data for a call that is not pending is not kept at all.
        l(ev::ToolResultData{"nadie", {{"id", "x"}}});
        EXPECT_FALSE(l.datos);
    }
    {  // Deleting by id, and a delete that ends the loop.
        Libro l;
        l.llamada("t1", "CronCreate", {{"prompt", "a"}}, "", Json{{"id", "A"}});
        l.llamada("w", "ScheduleWakeup", {{"prompt", "/loop"}}, "", Json{{"scheduledFor", kAhora}});
        l.llamada("d", "CronDelete", {{"id", "A"}}, "Deleted");
        EXPECT_TRUE(l.p.lista.empty());
        EXPECT_TRUE(l.p.bucle);
        l.llamada("d2", "CronDelete", {{"id", "otro"}}, "", Json{{"endedLoopWakeup", true}});
        EXPECT_FALSE(l.p.bucle);
        EXPECT_TRUE(l.p.bucle_atendido);
    }
}

TEST(Programados, Wakeups) {
    {  // Text only: "in 90s" fires 90,000 ms from now.
        Libro l;
        l.llamada("w1", "ScheduleWakeup", {{"prompt", " /loop mira "}, {"reason", "esperar CI"}},
                  "Done. Next wakeup scheduled for 10:00 (in 90s).");
        ASSERT_TRUE(l.p.bucle);
        EXPECT_EQ(l.p.bucle->id, "w1");
        EXPECT_EQ(l.p.bucle->siguiente, kAhora + 90'000);
        EXPECT_EQ(l.p.bucle->prompt, "/loop mira");
        EXPECT_EQ(l.p.bucle->descripcion, "esperar CI");
        EXPECT_FALSE(l.p.bucle->recurrente || l.p.bucle->de_cron || l.p.bucle->respaldo);
        EXPECT_TRUE(l.p.bucle_atendido);
        // A stopped result ends the loop.
        l.llamada("w2", "ScheduleWakeup", {{"prompt", "x"}}, "", Json{{"stopped", true}});
        EXPECT_FALSE(l.p.bucle);
    }
    struct Caso {
        const char* nombre;
        std::string texto;
        std::optional<Json> data;
        std::optional<int64_t> siguiente;
    };
    const Caso casos[] = {
        {"structured", "", Json{{"scheduledFor", kAhora + 5}}, kAhora + 5},
        {"structured without a time", "Next wakeup scheduled for x (in 5s)", Json{{"a", 1}},
         std::nullopt},
        {"structured zero", "", Json{{"scheduledFor", 0}}, std::nullopt},
        {"wording not matched", "Wakeup in 5 seconds", std::nullopt, std::nullopt},
        {"seconds overflow", "Next wakeup scheduled for x (in 99999999999999999999s)", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : casos) {
        Libro l;
        l.llamada("w0", "ScheduleWakeup", {{"prompt", "p"}}, "", Json{{"scheduledFor", kAhora}});
        l.llamada("w1", "ScheduleWakeup", {{"prompt", "p"}}, c.texto, c.data);
        EXPECT_EQ(l.p.bucle ? l.p.bucle->siguiente : std::nullopt, c.siguiente) << c.nombre;
        EXPECT_TRUE(l.p.bucle_atendido) << c.nombre;
    }
}

TEST(Programados, Fires) {
    {  // A loop fire must match the pending wakeup's time.
        Libro l;
        l.llamada("w", "ScheduleWakeup", {{"prompt", "/loop"}}, "", Json{{"scheduledFor", 500}});
        l(ev::ScheduledFire{true, 501});
        EXPECT_TRUE(l.p.bucle);
        EXPECT_FALSE(l.p.bucle_disparado);
        l(ev::ScheduledFire{true, 500});
        EXPECT_FALSE(l.p.bucle);
        EXPECT_TRUE(l.p.bucle_disparado);
    }
    {  // "  /loop x" fires with no new wakeup this turn: the fallback keeps the run waiting.
        Libro l;
        l.llamada("w", "ScheduleWakeup", {{"prompt", "  /loop x"}}, "", Json{{"scheduledFor", 9}});
        l(ev::Finished{});
        l(ev::ScheduledFire{true, std::nullopt});
        EXPECT_TRUE(l.p.bucle_disparado);
        l(ev::Finished{}, kAhora + 1);
        ASSERT_TRUE(l.p.bucle);
        EXPECT_EQ(l.p.bucle->id, "respaldo");
        EXPECT_TRUE(l.p.bucle->respaldo);
        EXPECT_EQ(l.p.bucle->descripcion,
                  "El bucle sigue: Claude Code volverá a mirar por su cuenta.");
        EXPECT_EQ(l.p.bucle->prompt, "");
        EXPECT_EQ(l.p.bucle->caducidad(), kAhora + 1 + 4'200'000);
        EXPECT_FALSE(l.p.bucle_disparado || l.p.bucle_atendido);
        // The fallback fires whatever time the fire carries, and the loop goes on.
        l(ev::ScheduledFire{true, 12345});
        EXPECT_FALSE(l.p.bucle);
        EXPECT_TRUE(l.p.bucle_disparado);
    }
    {  // A new wakeup during the turn: no fallback.
        Libro l;
        l.llamada("w", "ScheduleWakeup", {{"prompt", "/loop x"}}, "", Json{{"scheduledFor", 9}});
        l(ev::Finished{});
        l(ev::ScheduledFire{true, 9});
        l.llamada("w2", "ScheduleWakeup", {{"prompt", "/loop x"}}, "", Json{{"scheduledFor", 99}});
        l(ev::Finished{});
        ASSERT_TRUE(l.p.bucle);
        EXPECT_EQ(l.p.bucle->id, "w2");
    }
    {  // A wakeup whose prompt is no loop ends the loop when it fires.
        Libro l;
        l.llamada("w", "ScheduleWakeup", {{"prompt", "mira"}}, "", Json{{"scheduledFor", 9}});
        l(ev::ScheduledFire{true, 9});
        l(ev::Finished{});
        EXPECT_FALSE(l.p.bucle);
    }
    {  // A cron fire: the earliest due job, else the oldest one-shot without a time.
        Libro l;
        l.llamada("a", "CronCreate", {{"prompt", "a"}}, "",
                  Json{{"id", "A"}, {"recurring", false}, {"nextFireAt", kAhora + 30'000}});
        l.llamada("b", "CronCreate", {{"prompt", "b"}}, "",
                  Json{{"id", "B"}, {"recurring", true}, {"nextFireAt", kAhora - 5'000}});
        l.llamada("c", "CronCreate", {{"prompt", "c"}}, "", Json{{"id", "C"}, {"recurring", false}},
                  false, kAhora - 10);
        l(ev::ScheduledFire{false, std::nullopt});
        ASSERT_EQ(l.p.lista.size(), 3u);
        EXPECT_EQ(l.p.lista[1].siguiente, std::nullopt);  // B recurs: it stays
        l(ev::ScheduledFire{false, std::nullopt});
        ASSERT_EQ(l.p.lista.size(), 2u);  // A, due within a minute, leaves
        EXPECT_EQ(l.p.lista[0].id, "B");
        l(ev::ScheduledFire{false, std::nullopt});
        ASSERT_EQ(l.p.lista.size(), 1u);  // C, the one-shot without a time
        l(ev::ScheduledFire{false, std::nullopt});
        EXPECT_EQ(l.p.lista.size(), 1u);
    }
    {  // A replayed prompt: the wakeup first, else the first job with that prompt.
        Libro l;
        l.llamada("a", "CronCreate", {{"prompt", "mira"}}, "",
                  Json{{"id", "A"}, {"recurring", false}});
        l.llamada("w", "ScheduleWakeup", {{"prompt", "mira"}}, "", Json{{"scheduledFor", 9}});
        l(ev::UserMessageReceived{"  mira\n", std::nullopt});
        EXPECT_FALSE(l.p.bucle);
        EXPECT_EQ(l.p.lista.size(), 1u);
        l(ev::UserMessageReceived{"   ", std::nullopt});
        EXPECT_EQ(l.p.lista.size(), 1u);
        l(ev::UserMessageReceived{"mira", std::nullopt});
        EXPECT_TRUE(l.p.lista.empty());
    }
    {  // Nothing pending.
        Programados p;
        EXPECT_EQ(p.proxima_caducidad(), std::nullopt);
        EXPECT_FALSE(p.alguno(kAhora));
        EXPECT_FALSE(p.purgar(kAhora));
    }
}
