/*
 * Turns a chat's model into the JSON a client shows, either as the current state alone or as a
 * snapshot with its items. The state combines the pending permission and question, taken first,
 * with fields copied in a single read of the model. A permission prompt also carries a flag saying
 * whether its shell command would write to git. That flag comes from a textual scan: the command
 * is cut at shell separators, each piece is split into words, and the words are checked for a git
 * subcommand that writes.
 */
#include "assistant/service/estado.h"

#include <array>
#include <vector>

#include "texto.h"
#include "base/text.h"
#include "assistant/service/mapeo.h"
#include "assistant/service/claude.h"

namespace lumvane_claude::motor {

using engine::chat::modelo::ChatModel;
using engine::chat::modelo::Estado;
namespace tipos = engine::chat::tipos;

namespace {

// An absent value becomes an explicit null, so the key is present in the object either way.
json opcional(const std::optional<std::string>& v) {
    return v ? json(*v) : json(nullptr);
}

// Splits on blanks first and strips quotes from the ends of each word afterwards, so
// "/usr/bin/git" 'push' gives /usr/bin/git and push. A word made only of quotes comes out empty,
// which callers have to expect.
std::vector<std::string> palabras(std::string_view segmento) {
    std::vector<std::string> out;
    std::string actual;
    bool en_palabra = false;
    for (size_t i = 0; i < segmento.size();) {
        size_t len;
        // Decodes one whole character and its byte length, so multi-byte blanks are recognized and
        // other characters are copied intact. The loop advances by len, which has to be at least 1
        // for it to end.
        const char32_t c = texto::escalar(segmento, i, len);
        if (texto::blanco(c)) {
            if (en_palabra) out.push_back(std::move(actual));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // starts.
            actual.clear();
            en_palabra = false;
        } else {
            actual.append(segmento.substr(i, len));
            en_palabra = true;
        }
        i += len;
    }
    if (en_palabra) out.push_back(std::move(actual));
    for (std::string& w : out) {
        size_t a = 0, b = w.size();
        while (a < b && (w[a] == '\'' || w[a] == '"')) ++a;
        while (b > a && (w[b - 1] == '\'' || w[b - 1] == '"')) --b;
        w = w.substr(a, b - a);
    }
    return out;
}

// Walks the words in stages: wrappers and assignments, the program, git's global options, then the
// subcommand. For "sudo A=1 git -C repo push" it skips sudo and A=1, accepts git, skips -C with
// repo, and returns true at push.
bool segmento_escribe(std::string_view segmento) {
    static const std::array<std::string_view, 7> kEnvoltorios = {"rtk",  "env",   "exec",   "sudo",
                                                                 "time", "nohup", "command"};
    static const std::array<std::string_view, 10> kEscriben = {
        "commit", "push", "pull", "merge", "rebase", "reset", "checkout", "switch", "stash", "tag"};
    // These options take their value as the next word. Written with an equals sign, as in
    // --git-dir=x, the option is one word and falls to the general dash case below.
    static const std::array<std::string_view, 5> kConValor = {"-C", "-c", "--git-dir",
                                                              "--work-tree", "--namespace"};
    static const std::array<std::string_view, 6> kBorran = {"-d", "-D", "-m",
                                                            "-M", "-f", "--delete"};
    const std::vector<std::string> w = palabras(segmento);
    size_t i = 0;
    while (i < w.size()) {
        const std::string& p = w[i];
        const bool envoltorio =
            std::find(kEnvoltorios.begin(), kEnvoltorios.end(), p) != kEnvoltorios.end();
        // The dash test keeps an option such as --x=y from being taken for an environment
        // assignment.
        const bool asignacion = p.find('=') != std::string::npos && !p.starts_with("-");
        if (!envoltorio && !asignacion) break;
        ++i;
    }
    // Nothing but wrappers or assignments, or an empty segment, runs no git.
    if (i >= w.size()) return false;
    const std::string& programa = w[i];
    // Accepts plain git or a path ending in /git. The slash matters: a program called legit does
    // not match.
    if (!(programa == "git" || (programa.size() > 3 && programa.ends_with("/git")))) return false;
    ++i;
    while (i < w.size()) {
        const std::string& p = w[i];
        if (std::find(kConValor.begin(), kConValor.end(), p) != kConValor.end()) {
            // Skips option and value together; otherwise the repo in "-C repo push" would be read
            // as the subcommand. This may step past the end when the value is missing, which the
            // check after the loop catches.
            i += 2;
            continue;
        }
        if (p.starts_with("-")) {
            ++i;
            continue;
        }
        break;
    }
    if (i >= w.size()) return false;
    const std::string& sub = w[i];
    if (sub.empty()) return false;
    if (std::find(kEscriben.begin(), kEscriben.end(), sub) != kEscriben.end()) return true;
    // Branch writes only with certain flags here: "branch -D old" returns true, while "branch
    // --list" returns false.
    if (sub == "branch") {
        for (size_t k = i + 1; k < w.size(); ++k)
            if (std::find(kBorran.begin(), kBorran.end(), w[k]) != kBorran.end()) return true;
    }
    return false;
}

// The status and step names are picked by enum value, so both tables must keep the order of the
// enums they translate. A value added to an enum needs an entry here, since the index is not
// checked.
json subagente(const tipos::SessionAgent& a) {
    static const char* const kEstados[] = {"running", "done", "failed"};
    static const char* const kPasos[] = {"running", "ok", "failed"};
    json pasos = json::array();
    for (const auto& p : a.steps)
        pasos.push_back(json{{"name", p.name},
                             {"summary", p.summary},
                             {"state", kPasos[static_cast<int>(p.state)]}});
    return json{{"id", a.id},
                {"kind", a.kind},
                {"description", a.description},
                {"state", kEstados[static_cast<int>(a.status)]},
                {"prompt", a.prompt},
                {"toolUses", a.tool_uses},
                {"tokens", a.tokens},
                {"durationMs", a.duration_ms},
                {"lastTool", opcional(a.last_tool)},
                {"summary", opcional(a.summary)},
                {"steps", std::move(pasos)}};
}

// "allowAlways" carries the label of the wider grant, or null when the prompt offers none.
// "gitWrite" is worked out from the tool input each time the prompt is serialized.
json permiso(const tipos::PermissionPrompt& p) {
    auto alcance = p.allow_scope();
    return json{{"requestId", p.request_id},
                {"toolName", p.tool_name},
                {"summary", p.summary},
                {"inputJson", p.input_json},
                {"allowAlways", alcance ? json(alcance->label) : json(nullptr)},
                {"gitWrite", git_escribe(p.tool_name, p.input_json)}};
}

// Questions and their options keep the order in which they were asked.
json pregunta(const tipos::PendingQuestion& q) {
    json preguntas = json::array();
    for (const auto& a : q.questions) {
        json opciones = json::array();
        for (const auto& o : a.options)
            opciones.push_back(json{{"label", o.label}, {"description", o.description}});
        preguntas.push_back(json{{"question", a.question},
                                 {"header", a.header},
                                 {"multiSelect", a.multi_select},
                                 {"options", std::move(opciones)}});
    }
    return json{{"requestId", q.request_id}, {"questions", std::move(preguntas)}};
}

}  // namespace

// Returns false for other tools and for input that is not a JSON object with a string "command".
// Parsing runs with exceptions off, so malformed text gives a discarded value rather than a throw.
bool git_escribe(std::string_view tool_name, std::string_view input_json) {
    if (tool_name != "Bash") return false;
    const json entrada = json::parse(input_json, nullptr, false);
    if (entrada.is_discarded() || !entrada.is_object()) return false;
    auto comando = entrada.find("command");
    if (comando == entrada.end() || !comando->is_string()) return false;
    // Refers to the string inside entrada, which has to stay alive and unchanged while the
    // segments are scanned.
    const std::string& texto = comando->get_ref<const std::string&>();
    size_t inicio = 0;
    // Runs one step past the last character so the final segment is examined too; the size test
    // comes first and guards the index. "cd x && git push" gives "cd x ", an empty segment and "
    // git push", and the last one returns true. Parentheses and backticks also cut, so the git in
    // "echo $(git push)" is found.
    for (size_t i = 0; i <= texto.size(); ++i) {
        if (i == texto.size() ||
            std::string_view("&|;\n()`").find(texto[i]) != std::string_view::npos) {
            if (segmento_escribe(std::string_view(texto).substr(inicio, i - inicio))) return true;
            inicio = i + 1;
        }
    }
    return false;
}

// The prompt and question are fetched once and used for both the activity and the fields added at
// the end, so those parts of the result agree with each other.
json estado(const ChatModel& model) {
    const std::optional<tipos::PermissionPrompt> prompt = model.pending_permission();
    const std::optional<tipos::PendingQuestion> question = model.pending_question();
    json j = model.leer([&](const Estado& e) {
        // The first match wins. A chat that is running but waits on a permission reports
        // "waitingPermission", not "thinking", and streamed text is what separates "responding"
        // from "thinking".
        std::string actividad;
        if (prompt)
            actividad = "waitingPermission";
        else if (question)
            actividad = "waitingAnswer";
        else if (e.activity_hint == 0)
            actividad = "compacting";
        else if (e.running && !e.streaming_text.empty())
            actividad = "responding";
        else if (e.running)
            actividad = "thinking";
        else
            actividad = "idle";
        const std::optional<uint64_t> ventana = e.context_window();
        json fraccion = nullptr;
        // Requiring a window of at least 1 avoids dividing by zero. 50000 tokens of 200000 give
        // 0.25, and a count above the window is capped at 1.0; without either number the fraction
        // stays null.
        if (e.context_tokens && ventana && *ventana >= 1)
            fraccion = std::min(
                1.0, static_cast<double>(*e.context_tokens) / static_cast<double>(*ventana));
        json inicio = nullptr;
        // A start time before the clock's epoch is reported as null rather than as a negative
        // number.
        if (e.run_started && e.run_started->time_since_epoch().count() >= 0)
            inicio = static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              e.run_started->time_since_epoch())
                                              .count());
        json en_cola = json::array();
        for (const auto& m : e.queued) en_cola.push_back(m.prompt);
        json subagentes = json::array();
        for (const auto& a : e.subagents) subagentes.push_back(subagente(a));
        // "running" comes from is_working(), whereas the activity above tests the running field
        // directly, so changing one does not change the other.
        return json{{"sessionId", opcional(e.session_id)},
                    {"running", e.is_working()},
                    {"activity", actividad},
                    {"streamingText", e.streaming_text},
                    {"error", opcional(e.error)},
                    {"notice", opcional(e.notice)},
                    {"model", opcional(e.model)},
                    {"effort", opcional(e.effort)},
                    {"permissionMode", opcional(e.mode)},
                    {"contextFraction", fraccion},
                    {"contextTokens", e.context_tokens ? json(*e.context_tokens) : json(nullptr)},
                    {"contextWindow", ventana ? json(*ventana) : json(nullptr)},
                    {"streamedTokens", e.streamed_tokens},
                    {"promptSuggestion", opcional(e.prompt_suggestion)},
                    {"runStartedAtMs", inicio},
                    {"queued", std::move(en_cola)},
                    {"subagents", std::move(subagentes)},
                    {"agent", opcional(e.agent)}};
    });
    j["permission"] = prompt ? permiso(*prompt) : json(nullptr);
    j["question"] = question ? pregunta(*question) : json(nullptr);
    return j;
}

// A full picture of the chat, with the complete item list rather than a difference. The
// attachments are fetched once and then matched to each item. The sequence counter is only read
// here, not advanced.
json foto(const std::string& chat_id, const Chat& chat) {
    json state = estado(chat.model);
    const auto por_item = chat.model.attachments_by_item();
    json items = json::array();
    for (const auto& item : mapeo::items(chat.model, *chat.dates)) {
        json j = mapeo::to_json(item);
        mapeo::con_adjuntos(j, por_item);
        items.push_back(std::move(j));
    }
    return json{{"chatId", chat_id},
                {"repo", lumvane::base::lossy_utf8_path(chat.repo)},
                {"seq", chat.seq->load()},
                {"state", std::move(state)},
                {"items", std::move(items)}};
}

}  // namespace lumvane_claude::motor
