#pragma once
// The runner's picture of the work the assistant program scheduled for later
// (jobs of "CronCreate", wakeups of "ScheduleWakeup"): learnt from its tool
// calls and results, forgotten when deleted, fired or expired. Plain state,
// kept under the runner's mutex; "now" is always passed in (whole
// milliseconds since the Unix epoch).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vector>
#include "base/pattern.h"

#include "assistant/cli/evento.h"
#include "assistant/cli/json.h"

namespace cc_cli::programados {

// Description of the fallback wakeup the runner makes itself.
inline constexpr std::string_view kDescripcionRespaldo =
    "El bucle sigue: Claude Code volverá a mirar por su cuenta.";
inline constexpr std::string_view kIdRespaldo = "respaldo";

inline constexpr int64_t kVidaRespaldoMs = 4'200'000;   // 70 minutes
inline constexpr int64_t kGraciaUnaVezMs = 600'000;     // 10 minutes
inline constexpr int64_t kVidaSinHoraMs = 604'800'000;  // 7 days
inline constexpr int64_t kMargenDisparoMs = 60'000;

// One scheduled job or wakeup.
struct Programado {
    std::string id;
    std::optional<std::string> horario;
    std::string descripcion;
    std::string prompt;
    std::optional<int64_t> siguiente;
    int64_t creado = 0;
    bool de_cron = false;
    bool recurrente = false;
    bool duradero = false;
    bool respaldo = false;

    // The instant after which the job no longer keeps the runner waiting; it
    // is live at t while caducidad() >= t.
    int64_t caducidad() const;

    bool operator==(const Programado&) const = default;
};

// A scheduling tool call whose result has not arrived yet.
struct HerramientaPendiente {
    std::string nombre;
    Json input;

    bool operator==(const HerramientaPendiente&) const = default;
};

// The structured result of a pending call (tool-use id, data), waiting for
// its text result; the runner keeps it beside `Programados`.
using DatosPendientes = std::optional<std::pair<std::string, Json>>;

struct Programados {
    std::map<std::string, HerramientaPendiente> herramientas_pendientes;
    std::optional<Programado> bucle;  // the one pending loop wakeup
    std::vector<Programado> lista;    // "CronCreate" jobs in registration order
    bool bucle_disparado = false;     // a loop wakeup fired this turn and the loop goes on
    bool bucle_atendido = false;      // this turn the loop was rescheduled or ended

    // Something is live at `ahora`.
    bool alguno(int64_t ahora) const;
    // Drops what expired before `ahora`; true when anything was dropped.
    bool purgar(int64_t ahora);
    // The smallest expiry, when anything is pending.
    std::optional<int64_t> proxima_caducidad() const;
    // Job `indice` of `lista` fired: a recurring job forgets its next time,
    // any other leaves.
    void disparado(size_t indice);
    // Applies a "CronCreate" result (`data` null when there is none).
    void cron(const Json& input, const Json* data, std::string_view texto, int64_t ahora);
    // Applies a "ScheduleWakeup" result (`data` null when there is none).
    void despertar(std::string_view tool_use_id, const Json& input, const Json* data,
                   std::string_view texto, int64_t ahora);

    // Feeds one stream event; events other than SchedulingToolUse,
    // ToolResultData, ToolResult, ScheduledFire, UserMessageReceived and
    // Finished change nothing.
    void aplicar(const evento::StreamEvent& event, DatosPendientes& datos_pendientes,
                 int64_t ahora);

    bool operator==(const Programados&) const = default;
};

// "CronCreate", "CronDelete" or "ScheduleWakeup", exactly.
bool es_herramienta(std::string_view nombre);

// A user record's "tool_use_result" that a scheduling tool made: an object
// with "scheduledFor", "humanSchedule" or "endedLoopWakeup", or whose only
// member is "id".
bool es_resultado(const Json& valor);

// Member `clave` as text, trimmed (Unicode white space); "" when missing.
std::string texto_de(const Json& valor, std::string_view clave);

// The two patterns searched in scheduling results, compiled once per process.
namespace regex {
// Capture 1: the job id of a "CronCreate" result.
const lumvane::base::Pattern& cron_id();
// Capture 1: the delay in seconds of a "ScheduleWakeup" result.
const lumvane::base::Pattern& despertar_en();
}  // namespace regex

}  // namespace cc_cli::programados
