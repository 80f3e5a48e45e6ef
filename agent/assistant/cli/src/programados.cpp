/*
 * Tracks scheduled prompts and at most one loop wakeup by following a session's events. `aplicar`
 * holds a scheduling tool call until its result arrives, joins it with the structured data
 * received in between, and passes it to `cron` or `despertar`. Fires, user messages and the end of
 * a turn then remove, alter or replace entries. The expiry queries read the same state through
 * `caducidad`, with the current time in milliseconds passed in by the caller.
 */
#include "assistant/cli/programados.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/text.h"

namespace cc_cli::programados {

namespace {

// Saturating sum: expiries far in the future stay in the future.
int64_t sumar(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        // A sum overflows only when both operands have the same sign, so the sign of `b` tells
        // which end was passed.
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return r;
}

// Blank text counts as absent, so callers see either no value or visible characters.
std::optional<std::string> recortado(std::optional<std::string_view> t) {
    if (!t) return std::nullopt;
    auto r = lumvane::base::trim(*t);
    if (r.empty()) return std::nullopt;
    return std::string(r);
}

bool empieza_bucle(std::string_view prompt) {
    prompt = lumvane::base::trim_start(prompt);
    return prompt.starts_with("/loop") || prompt.starts_with("<<autonomous-loop");
}

}  // namespace

// The order of the tests matters: a fallback counts from its creation, a one-shot with a known
// time from that time. Recurring jobs and those without a time count from creation, even if
// `siguiente` is set.
int64_t Programado::caducidad() const {
    if (respaldo) return sumar(creado, kVidaRespaldoMs);
    if (siguiente && !recurrente) return sumar(*siguiente, kGraciaUnaVezMs);
    return sumar(creado, kVidaSinHoraMs);
}

// An entry that expires exactly at `ahora` is still alive here, and `purgar` keeps it too because
// it compares with a strict less-than.
bool Programados::alguno(int64_t ahora) const {
    if (bucle && bucle->caducidad() >= ahora) return true;
    return std::any_of(lista.begin(), lista.end(),
                       [&](const Programado& p) { return p.caducidad() >= ahora; });
}

bool Programados::purgar(int64_t ahora) {
    bool cambio = false;
    if (bucle && bucle->caducidad() < ahora) {
        bucle.reset();
        cambio = true;
    }
    size_t antes = lista.size();
    std::erase_if(lista, [&](const Programado& p) { return p.caducidad() < ahora; });
    return cambio || lista.size() != antes;
}

// Gives no value when nothing is scheduled. Calling `purgar` at exactly the returned time removes
// nothing; one millisecond later it does.
std::optional<int64_t> Programados::proxima_caducidad() const {
    std::optional<int64_t> menor;
    auto ver = [&](const Programado& p) {
        int64_t c = p.caducidad();
        if (!menor || c < *menor) menor = c;
    };
    if (bucle) ver(*bucle);
    for (const auto& p : lista) ver(p);
    return menor;
}

void Programados::disparado(size_t indice) {
    if (indice >= lista.size()) return;
    if (lista[indice].recurrente) {
        // The job stays listed but without a time, so a later fire no longer finds it among the
        // due ones.
        lista[indice].siguiente.reset();
    } else {
        lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(indice));
    }
}

void Programados::cron(const Json& input, const Json* data, std::string_view texto, int64_t ahora) {
    const Json vacio;
    const Json& d = data ? *data : vacio;
    std::string id;
    // The structured result is preferred over the sentence in the text; with no id in either,
    // nothing is recorded, since `CronDelete` could not find the job again.
    if (auto t = json::texto(d, "id")) {
        id = std::string(*t);
    } else if (auto c = regex::cron_id().capture(texto)) {
        id = std::string(*c);
    } else {
        return;
    }
    Programado job;
    job.id = id;
    // What the result says wins over what the call asked for, and a job that neither describes is
    // taken as recurring.
    job.recurrente =
        json::booleano(d, "recurring").value_or(json::booleano(input, "recurring").value_or(true));
    auto horario = json::texto(d, "humanSchedule");
    job.horario = recortado(horario ? horario : json::texto(input, "cron"));
    job.prompt = texto_de(input, "prompt");
    job.descripcion = job.prompt;
    // Zero and negative times count as unknown.
    if (auto n = json::entero(d, "nextFireAt"); n && *n >= 1) job.siguiente = n;
    job.duradero = json::es_verdadero(d, "durable");
    job.creado = ahora;
    job.de_cron = true;
    // Keeps one entry per id: a repeated id replaces the old job and moves to the end of the list.
    std::erase_if(lista, [&](const Programado& p) { return p.id == id; });
    lista.push_back(std::move(job));
}

void Programados::despertar(std::string_view tool_use_id, const Json& input, const Json* data,
                            std::string_view texto, int64_t ahora) {
    // Marks the loop as attended as well as clearing it, so that `Finished` does not put a
    // fallback in its place.
    auto fin_del_bucle = [&] {
        bucle_atendido = true;
        bucle.reset();
    };
    int64_t cuando;
    if (data) {
        auto previsto = json::entero(*data, "scheduledFor");
        if (json::es_verdadero(*data, "stopped") || !previsto) return fin_del_bucle();
        cuando = *previsto;
    } else {
        // Without data the time is relative: "(in 90s)" gives 90, then 90000 ms, which is added to
        // `ahora`.
        auto digitos = regex::despertar_en().capture(texto);
        int64_t segundos = 0;
        if (!digitos) return fin_del_bucle();
        auto [p, ec] =
            std::from_chars(digitos->data(), digitos->data() + digitos->size(), segundos);
        // A number too large for 64 bits ends the loop, while one that only overflows when turned
        // into milliseconds is capped below.
        if (ec != std::errc() || p != digitos->data() + digitos->size()) return fin_del_bucle();
        int64_t ms;
        if (__builtin_mul_overflow(segundos, int64_t{1000}, &ms)) {
            ms = std::numeric_limits<int64_t>::max();
        }
        cuando = sumar(ahora, ms);
    }
    bucle_atendido = true;
    if (cuando <= 0) {
        bucle.reset();
        return;
    }
    Programado w;
    w.id = std::string(tool_use_id);
    w.siguiente = cuando;
    w.prompt = texto_de(input, "prompt");
    w.descripcion = texto_de(input, "reason");
    if (w.descripcion.empty()) w.descripcion = w.prompt;
    w.creado = ahora;
    bucle = std::move(w);
}

void Programados::aplicar(const evento::StreamEvent& event, DatosPendientes& datos_pendientes,
                          int64_t ahora) {
    using namespace evento;
    if (auto* e = std::get_if<SchedulingToolUse>(&event)) {
        if (es_herramienta(e->name)) herramientas_pendientes[e->id] = {e->name, e->input};
    } else if (auto* e = std::get_if<ToolResultData>(&event)) {
        // Data for other tools is ignored; a second matching event replaces what was waiting.
        if (herramientas_pendientes.count(e->tool_use_id)) {
            datos_pendientes.emplace(e->tool_use_id, e->data);
        }
    } else if (auto* e = std::get_if<ToolResult>(&event)) {
        // Every result takes the waiting data, even when the ids differ, so old data can't be
        // joined to a later result. `data` points into this local, which must outlive the calls
        // below.
        DatosPendientes tomados = std::exchange(datos_pendientes, std::nullopt);
        const Json* data =
            tomados && tomados->first == e->tool_use_id && tomados->second.is_object()
                ? &tomados->second
                : nullptr;
        auto it = herramientas_pendientes.find(e->tool_use_id);
        if (it == herramientas_pendientes.end()) return;
        HerramientaPendiente llamada = std::move(it->second);
        // The call is forgotten before the error check, so a failed one leaves nothing pending.
        herramientas_pendientes.erase(it);
        if (e->is_error) return;
        if (llamada.nombre == "CronCreate") {
            cron(llamada.input, data, e->text, ahora);
        } else if (llamada.nombre == "CronDelete") {
            std::optional<std::string_view> id;
            if (data) id = json::texto(*data, "id");
            if (!id) id = json::texto(llamada.input, "id");
            const std::string borrar(id.value_or(""));
            std::erase_if(lista, [&](const Programado& p) { return p.id == borrar; });
            if (data && json::es_verdadero(*data, "endedLoopWakeup")) {
                bucle_atendido = true;
                bucle.reset();
            }
        } else if (llamada.nombre == "ScheduleWakeup") {
            despertar(e->tool_use_id, llamada.input, data, e->text, ahora);
        }
    } else if (auto* e = std::get_if<ScheduledFire>(&event)) {
        if (e->loop_wakeup) {
            if (!bucle) return;
            // A fire whose time differs from the tracked wakeup belongs to another one and must
            // not consume it. A fallback, or a fire without a time, skips this test.
            if (!bucle->respaldo && e->scheduled_for && bucle->siguiente != e->scheduled_for) {
                return;
            }
            Programado w = std::move(*bucle);
            bucle.reset();
            // Remembers that a loop turn began and clears `bucle_atendido`, so `Finished` can tell
            // whether the turn dealt with its next wakeup.
            bucle_disparado = w.respaldo || empieza_bucle(w.prompt);
            bucle_atendido = false;
            return;
        }
        std::optional<size_t> elegido;
        const int64_t limite = sumar(ahora, kMargenDisparoMs);
        for (size_t i = 0; i < lista.size(); ++i) {
            const auto& s = lista[i].siguiente;
            // Picks the earliest time within the margin: with a limit of 1000, times 900, 700 and
            // 1200 select 700. On a tie the first in the list wins.
            if (s && *s <= limite && (!elegido || *s < *lista[*elegido].siguiente)) elegido = i;
        }
        if (!elegido) {
            // With no due job, the fire is credited to the oldest one-shot whose time is unknown.
            for (size_t i = 0; i < lista.size(); ++i) {
                const auto& p = lista[i];
                if (!p.recurrente && !p.siguiente &&
                    (!elegido || p.creado < lista[*elegido].creado)) {
                    elegido = i;
                }
            }
        }
        if (elegido) disparado(*elegido);
    } else if (auto* e = std::get_if<UserMessageReceived>(&event)) {
        std::string_view texto = lumvane::base::trim(e->text);
        // An empty message would otherwise match entries that have no prompt.
        if (texto.empty()) return;
        // Stored prompts are trimmed by `texto_de`, so trimmed text can be compared directly. The
        // loop goes first, and one message consumes at most one entry.
        if (bucle && bucle->prompt == texto) {
            bucle.reset();
            return;
        }
        for (size_t i = 0; i < lista.size(); ++i) {
            if (lista[i].prompt == texto) return disparado(i);
        }
    } else if (std::holds_alternative<Finished>(event)) {
        // The loop fired but the turn neither scheduled nor ended it, so a fallback entry keeps it
        // listed until that expires.
        if (bucle_disparado && !bucle_atendido && !bucle) {
            Programado r;
            r.id = std::string(kIdRespaldo);
            r.descripcion = std::string(kDescripcionRespaldo);
            r.creado = ahora;
            r.respaldo = true;
            bucle = std::move(r);
        }
        bucle_disparado = false;
        bucle_atendido = false;
    }
}

bool es_herramienta(std::string_view nombre) {
    return nombre == "CronCreate" || nombre == "CronDelete" || nombre == "ScheduleWakeup";
}

bool es_resultado(const Json& valor) {
    if (!valor.is_object()) return false;
    if (valor.contains("scheduledFor") || valor.contains("humanSchedule") ||
        valor.contains("endedLoopWakeup")) {
        return true;
    }
    // A lone `id` is accepted only when it is the sole key, because many unrelated objects carry
    // one among others.
    return valor.size() == 1 && valor.contains("id");
}

std::string texto_de(const Json& valor, std::string_view clave) {
    auto t = json::texto(valor, clave);
    return t ? std::string(lumvane::base::trim(*t)) : std::string();
}

namespace regex {

// Captures the word before the parenthesis: "Scheduled recurring job ab12 (" gives "ab12". The
// static pattern is built once, on first use.
const lumvane::base::Pattern& cron_id() {
    static const lumvane::base::Pattern patron(
        R"(Scheduled (?:recurring job|one-shot task) (\S+) \()");
    return patron;
}

const lumvane::base::Pattern& despertar_en() {
    // `[^(]*` can't cross a parenthesis, so the seconds come from the first one after the phrase.
    static const lumvane::base::Pattern patron(R"(Next wakeup scheduled for [^(]*\(in (\d+)s\))");
    return patron;
}

}  // namespace regex

}  // namespace cc_cli::programados
