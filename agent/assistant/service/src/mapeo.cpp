/*
 * Turns the items of a chat model into bounded JSON for the app. items() gives each model item a
 * date and passes it to mapear(), which clips the id and lets contenido() build the JSON for its
 * variant; to_json() then adds id and date to that content. Text passes through clip(), so limits
 * count Unicode scalars and not bytes. Attachments are a separate step on finished JSON:
 * con_adjuntos() takes the paths from a map by item id, or else has separar_adjuntos() read them
 * from the end of the message text. The dates given to undated items are shared state, guarded by
 * the mutex in Fechas.
 */
#include "assistant/service/mapeo.h"

#include <chrono>

#include "base/text.h"
#include "texto.h"

namespace lumvane_claude::mapeo {

namespace fs = std::filesystem;
using namespace cc_store::item;

namespace {

constexpr size_t kId = 200;
constexpr size_t kResumen = 2000;
constexpr size_t kSalida = 4000;
constexpr size_t kRuta = 4096;
constexpr size_t kAviso = 10000;
constexpr size_t kTexto = 100000;
constexpr size_t kPreguntas = 10;
constexpr size_t kLineas = 300;
// Works together with the per-line clip: 30 lines of 2000 characters fill it exactly, and a 31st
// non-empty line ends the edit, well before the limit of 300 lines.
constexpr size_t kCaracteresDeEdicion = 60000;
constexpr size_t kImagenes = 4;

const char* tipo_de_linea(cc_cli::diff::TipoLinea t) {
    switch (t) {
        case cc_cli::diff::TipoLinea::Added:
            return "added";
        case cc_cli::diff::TipoLinea::Removed:
            return "removed";
        case cc_cli::diff::TipoLinea::Context:
            return "context";
        case cc_cli::diff::TipoLinea::Gap:
            return "gap";
    }
    // Reached only by a value outside the enumerators; it is then shown as a context line.
    return "context";
}

// Builds the JSON of a file edit from a prefix of its lines. The added and removed counts come
// from the edit itself, so they still describe the whole change when lines are left out.
json edicion(const FileEdit& edit) {
    json lineas = json::array();
    std::vector<std::pair<cc_cli::diff::TipoLinea, std::string>> kept;
    size_t total = 0;
    for (const auto& linea : edit.lines) {
        if (kept.size() == kLineas) break;
        std::string texto = clip(linea.text, kResumen);
        const size_t n = lumvane::base::count_scalars(texto);
        // Stops at the first line that does not fit and does not look for a shorter one later, so
        // the kept lines stay contiguous.
        if (total + n > kCaracteresDeEdicion) break;
        total += n;
        kept.emplace_back(linea.kind, std::move(texto));
    }
    while (!kept.empty() && kept.back().first == cc_cli::diff::TipoLinea::Gap) kept.pop_back();
    for (auto& [kind, texto] : kept)
        lineas.push_back(json{{"kind", tipo_de_linea(kind)}, {"text", std::move(texto)}});
    return json{{"path", clip(edit.path, kRuta)},
                {"added", static_cast<int64_t>(edit.added)},
                {"removed", static_cast<int64_t>(edit.removed)},
                {"lines", std::move(lineas)}};
}

// Picks the JSON shape by variant. Optional data is left out as a key and not sent as null.
json contenido(const ChatItemVariant& v) {
    struct Visitor {
        json operator()(const User& u) const {
            return {{"kind", "user"}, {"text", clip(u.text, kTexto)}};
        }
        json operator()(const Assistant& a) const {
            return {{"kind", "assistant"}, {"text", clip(a.text, kTexto)}};
        }
        json operator()(const Tool& t) const {
            json j{{"kind", "tool"},
                   {"name", clip(t.name, kId)},
                   {"summary", clip(t.summary, kResumen)},
                   {"isError", t.is_error},
                   {"permissionDenied", t.permission_denied}};
            if (t.output && !t.output->text.empty()) {
                std::string salida = clip(t.output->text, kSalida);
                // clip() returns a prefix, so a smaller byte size means something was cut. An
                // output of 4001 characters becomes its first 4000 plus the ellipsis line; an
                // output already marked truncated gets that line even when it fits.
                if (salida.size() < t.output->text.size() || t.output->truncated) salida += "\n…";
                j["output"] = std::move(salida);
            }
            if (!t.id.empty()) j["toolUseId"] = clip(t.id, kId);
            // An edit without a path is dropped, and the tool item stays.
            if (t.edit && !clip(t.edit->path, kRuta).empty()) j["edit"] = edicion(*t.edit);
            // Sends how many images there are, at most 4, and not the images.
            if (t.output && !t.output->images.empty())
                j["images"] = std::min(t.output->images.size(), kImagenes);
            return j;
        }
        json operator()(const Compacted&) const { return {{"kind", "compacted"}}; }
        json operator()(const Question& q) const {
            json preguntas = json::array();
            for (size_t i = 0; i < q.questions.size() && i < kPreguntas; ++i)
                preguntas.push_back(clip(q.questions[i], kResumen));
            json j{{"kind", "question"}, {"questions", std::move(preguntas)}};
            if (q.answers) j["answers"] = *q.answers;
            return j;
        }
        json operator()(const CommandResult& c) const {
            json j{{"kind", "commandResult"}, {"output", clip(c.output, kTexto)}};
            if (c.command) j["command"] = clip(*c.command, kId);
            return j;
        }
        json operator()(const TurnSummary& t) const {
            // A negative duration is sent as 0.
            return {{"kind", "turnSummary"}, {"durationMs", t.duration_ms > 0 ? t.duration_ms : 0}};
        }
        json operator()(const Notice& n) const {
            return {{"kind", "notice"},
                    {"level", n.is_error ? "error" : "warning"},
                    {"text", clip(n.text, kAviso)}};
        }
    };
    return std::visit(Visitor{}, v);
}

// Unicode white space without U+0085, and U+FEFF.
bool blanco(char32_t c) {
    return c != 0x85 && (texto::blanco(c) || c == 0xFEFF);
}

using texto::escalar;

// Trims whole characters from both ends and returns a view into the caller's string, which must
// outlive it.
std::string_view recortar(std::string_view s) {
    size_t inicio = 0;
    while (inicio < s.size()) {
        size_t len;
        if (!blanco(escalar(s, inicio, len))) break;
        inicio += len;
    }
    size_t fin = s.size();
    while (fin > inicio) {
        // Going backwards, continuation bytes (10xxxxxx) are skipped until the first byte of the
        // last character, so that escalar() decodes from a character boundary.
        size_t p = fin - 1;
        while (p > inicio && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
        size_t len;
        if (!blanco(escalar(s, p, len))) break;
        fin = p;
    }
    return s.substr(inicio, fin - inicio);
}

// Accepts "/x" and "C:\x", but not "C:/x" or "C:x".
bool absoluta(std::string_view p) {
    if (!p.empty() && p[0] == '/') return true;
    return p.size() >= 3 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) &&
           p[1] == ':' && p[2] == '\\';
}

}  // namespace

// Cuts before the first byte of character n + 1, so no UTF-8 sequence is split. With "añb" and n =
// 2, the bytes of "ñ" count once, and the cut falls at byte 3, giving "añ".
std::string clip(std::string_view text, size_t n) {
    size_t vistos = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (vistos == n) return std::string(text.substr(0, i));
        ++vistos;
    }
    return std::string(text);
}

chat::ChatItem mapear(const cc_store::item::ChatItem& item, std::string at) {
    return chat::ChatItem{clip(item.id(), kId), std::move(at), contenido(item.variant())};
}

// The date recorded in the model wins, then the one given in an earlier call, then the current
// time. That last one is stored in dates.map, so an undated item keeps its first date in later
// calls.
std::vector<chat::ChatItem> items(const engine::chat::modelo::ChatModel& model,
                                  chat::Fechas& dates) {
    auto item_dates =
        model.leer([](const engine::chat::modelo::Estado& e) { return e.item_dates; });
    const auto ahora =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    std::lock_guard lock(dates.mutex);
    std::vector<chat::ChatItem> out;
    for (const auto& item : model.items()) {
        // The maps are searched with the full id; mapear() clips it only for the result.
        const std::string id(item.id());
        lumvane::base::UtcTime cuando;
        if (auto it = item_dates.find(id); it != item_dates.end())
            cuando = it->second;
        else if (auto visto = dates.map.find(id); visto != dates.map.end())
            cuando = visto->second;
        else
            cuando = dates.map[id] = ahora;
        out.push_back(mapear(item, lumvane::base::format_rfc3339_millis(cuando)));
    }
    return out;
}

json to_json(const chat::ChatItem& item) {
    json j = item.contenido;
    j["id"] = item.id;
    j["at"] = item.at;
    return j;
}

// Moves the paths listed after the last marker into "attachments". It is all or nothing: one line
// that is not an absolute path leaves the item untouched. "mira", the marker and the lines "/a"
// and "/b" give the text "mira" and two attachments.
void separar_adjuntos(json& item) {
    // The object test comes first because value() throws on other JSON types.
    if (!item.is_object() || item.value("kind", json()) != "user") return;
    auto texto = item.find("text");
    if (texto == item.end() || !texto->is_string()) return;
    const std::string& s = texto->get_ref<const std::string&>();
    static constexpr std::string_view kMarca = "\n\nArchivos adjuntos:\n";
    const size_t donde = s.rfind(kMarca);
    if (donde == std::string::npos) return;
    std::vector<std::string> rutas;
    std::string_view resto = std::string_view(s).substr(donde + kMarca.size());
    for (;;) {
        const size_t nl = resto.find('\n');
        // Without a further line break nl is npos, and substr() takes all that is left.
        std::string_view pieza = recortar(resto.substr(0, nl));
        if (!absoluta(pieza)) return;
        rutas.emplace_back(pieza);
        if (nl == std::string_view::npos) break;
        resto.remove_prefix(nl + 1);
    }
    // Copied before the assignment, because s refers to the very string that item["text"]
    // replaces.
    std::string antes = s.substr(0, donde);
    item["text"] = std::move(antes);
    item["attachments"] = std::move(rutas);
}

// Paths known for the item id take precedence, and the text then stays as it is. With no entry, or
// an empty one, the text is searched instead.
void con_adjuntos(json& item, const std::map<std::string, std::vector<fs::path>>& by_item) {
    auto id = item.find("id");
    if (id != item.end() && id->is_string() && item.value("kind", json()) == "user") {
        auto it = by_item.find(id->get<std::string>());
        if (it != by_item.end() && !it->second.empty()) {
            json rutas = json::array();
            for (const fs::path& p : it->second) rutas.push_back(lumvane::base::lossy_utf8_path(p));
            item["attachments"] = std::move(rutas);
            return;
        }
    }
    separar_adjuntos(item);
}

}  // namespace lumvane_claude::mapeo
