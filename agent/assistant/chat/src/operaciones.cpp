// The small operations of a chat: stopping, notices, prompt suggestions, the
// end of its own processes, prompts with attachments, permission modes and
// answers to the assistant's questions.

#include <unicode/uchar.h>

#include "base/text.h"
#include "assistant/cli/json.h"
#include "assistant/chat/modelo.h"

namespace engine::chat::modelo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarcaAdjuntos = "\n\nArchivos adjuntos:\n";

// White space (but not U+0085) or a byte-order mark.
bool recortable(char32_t c) {
    // ICU counts U+0085 as white space and U+FEFF as not, the reverse of what is wanted for both,
    // so each is handled by hand.
    return c == 0xFEFF || (c != 0x85 && u_isUWhiteSpace(static_cast<UChar32>(c)));
}

// Accepts a leading slash or a drive such as "C:\". "C:/x" and "docs\x" are refused.
bool es_absoluta(std::string_view linea) {
    if (linea.starts_with('/')) return true;
    auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return linea.size() >= 3 && letra(linea[0]) && linea[1] == ':' && linea[2] == '\\';
}

}  // namespace

// Drops what awaits the user and marks the stop even when no runner exists. A persistent runner is
// only asked to interrupt its turn, so that its process can serve later ones; another kind is
// stopped outright.
void ChatModel::stop() const {
    con([](Estado& e) {
        e.permission_prompts.clear();
        e.pending_question.reset();
        e.stop_requested = true;
        if (!e.runner) return;
        if (e.runner->is_persistent())
            e.runner->control_request("interrupt", json{{"subtype", "interrupt"}});
        else
            e.runner->stop();
    });
}

// Unlike stop(), ends a persistent runner too and leaves stop_requested as it was.
void ChatModel::terminate() const {
    con([](Estado& e) {
        e.permission_prompts.clear();
        e.pending_question.reset();
        if (e.runner) e.runner->stop();
    });
}

void ChatModel::show_switch_notice(std::string text) const {
    con([&](Estado& e) { e.show_switch_notice(std::move(text)); });
}

void ChatModel::receive_prompt_suggestion(const std::string& text, const std::string& turn) const {
    con([&](Estado& e) {
        // A suggestion is kept only if it belongs to the awaited turn and no new turn is running;
        // a late one is ignored.
        if (!e.suggestion_turn || *e.suggestion_turn != turn || e.running) return;
        e.prompt_suggestion = text;
        e.suggestion_runner.reset();
    });
}

// Counts down without going below zero, which would wrap an unsigned count around. From 2 to 1
// nothing is queued; from 1 to 0, or when already at 0, a Releer is.
void ChatModel::own_process_exited() const {
    con([](Estado& e) {
        size_t antes = e.own_processes;
        if (e.own_processes > 0) e.own_processes -= 1;
        if (e.session_id)
            e.dependencias->own_run_ends.set(*e.session_id, std::chrono::system_clock::now());
        if (antes <= 1) e.encolar(Releer{});
    });
}

// Puts the paths one per line after the mark, the form attachment_paths() reads back. Text "Hola"
// with /a and /b gives "Hola", a blank line, "Archivos adjuntos:", "/a" and "/b". With no paths
// the text is unchanged.
std::string ChatModel::full_prompt(std::string_view text, const std::vector<fs::path>& paths) {
    std::string prompt(text);
    if (paths.empty()) return prompt;
    prompt += kMarcaAdjuntos;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) prompt += '\n';
        prompt += lumvane::base::lossy_utf8_path(paths[i]);
    }
    return prompt;
}

std::optional<std::vector<std::string>> ChatModel::attachment_paths(std::string_view prompt) {
    // Searches from the end, so the same heading quoted earlier in the user's text is not taken
    // for the real one.
    size_t marca = prompt.rfind(kMarcaAdjuntos);
    if (marca == std::string_view::npos) return std::nullopt;
    std::string_view resto = prompt.substr(marca + kMarcaAdjuntos.size());
    std::vector<std::string> rutas;
    for (size_t pos = 0;;) {
        size_t fin = resto.find('\n', pos);
        // On the last line `fin` is npos; the length is then huge and substr() cuts it to what
        // remains.
        std::string_view linea = lumvane::base::trim_if(resto.substr(pos, fin - pos), recortable);
        // One empty or relative line rejects the whole list, since the text after the mark is then
        // not a plain list of paths. A trailing newline has this effect as well.
        if (linea.empty() || !es_absoluta(linea)) return std::nullopt;
        rutas.emplace_back(linea);
        if (fin == std::string_view::npos) break;
        pos = fin + 1;
    }
    return rutas;
}

// No mode becomes "auto" and "default" becomes "manual"; other names pass through unchanged.
std::string ChatModel::cli_mode(const std::optional<std::string>& mode) {
    if (!mode) return "auto";
    if (*mode == "default") return "manual";
    return *mode;
}

std::string ChatModel::without_bypass(std::string mode) {
    if (mode == "bypassPermissions") return cli_mode("default");
    return mode;
}

// The turn's mode beats the chat's, which beats the fallback. Only the fallback goes through
// cli_mode(): a fallback of "default" gives "manual", but a chat mode of "default" stays as it is.
// The refusal comes last, so it applies whichever source was used.
std::string ChatModel::modo_del_turno(const std::optional<std::string>& turn_mode,
                                      const std::optional<std::string>& chat_mode,
                                      const std::optional<std::string>& fallback,
                                      bool refuse_bypass) {
    std::string modo = turn_mode ? *turn_mode : chat_mode ? *chat_mode : cli_mode(fallback);
    if (refuse_bypass) return without_bypass(std::move(modo));
    return modo;
}

bool ChatModel::needs_answer() const {
    return leer([](const Estado& e) {
        return e.pending_question.has_value() || !e.permission_prompts.empty();
    });
}

std::optional<tipos::PermissionPrompt> ChatModel::pending_permission() const {
    // Shows the oldest prompt in the list and leaves it there.
    return leer([](const Estado& e) -> std::optional<tipos::PermissionPrompt> {
        if (e.permission_prompts.empty()) return std::nullopt;
        return e.permission_prompts.front();
    });
}

std::optional<tipos::PendingQuestion> ChatModel::pending_question() const {
    return leer([](const Estado& e) { return e.pending_question; });
}

namespace {

std::vector<std::string> textos_de(const tipos::PendingQuestion& q) {
    std::vector<std::string> textos;
    for (const auto& pregunta : q.questions) textos.push_back(pregunta.question);
    return textos;
}

}  // namespace

// Works only for the question now pending: a stale id, or a second answer to the same request,
// returns false and changes nothing.
bool ChatModel::answer_questions(const std::string& request_id,
                                 const std::map<std::string, std::string>& answers) const {
    return con([&](Estado& e) {
        if (!e.runner || !e.pending_question || e.pending_question->request_id != request_id)
            return false;
        tipos::PendingQuestion q = std::move(*e.pending_question);
        // Moving the value out leaves the optional engaged, so it must be reset or needs_answer()
        // would stay true.
        e.pending_question.reset();
        // Parses without throwing. Input that is not a JSON object is replaced by an empty one, so
        // the reply still carries the answers.
        json entrada = json::parse(q.input_json, nullptr, false);
        if (entrada.is_discarded() || !entrada.is_object()) entrada = json::object();
        json respuestas = json::object();
        for (const auto& [pregunta, respuesta] : answers) respuestas[pregunta] = respuesta;
        entrada["answers"] = std::move(respuestas);
        e.runner->respond(q.request_id, true, cc_cli::json::como_texto_escapado(entrada));
        e.items.push_back(
            cc_store::item::Question{q.item_id.value_or(nuevo_id()), textos_de(q), answers});
        return true;
    });
}

bool ChatModel::skip_questions(const std::string& request_id) const {
    return con([&](Estado& e) {
        if (!e.runner || !e.pending_question || e.pending_question->request_id != request_id)
            return false;
        tipos::PendingQuestion q = std::move(*e.pending_question);
        e.pending_question.reset();
        // A refusal sends the input back unparsed, with a message in place of answers.
        e.runner->respond(q.request_id, false, q.input_json,
                          std::string("El usuario prefirió no responder"));
        // No answers at all, rather than an empty map, marks the question as skipped in the list.
        e.items.push_back(
            cc_store::item::Question{q.item_id.value_or(nuevo_id()), textos_de(q), std::nullopt});
        return true;
    });
}

}  // namespace engine::chat::modelo
