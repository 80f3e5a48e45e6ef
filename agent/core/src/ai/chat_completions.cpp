/*
 * Puts a system text and a user text into one POST and turns the reply into the answer text or an
 * error in Spanish. complete() deals with transport errors first, then with the HTTP status, and
 * only then lets answer_text() read the body. Error text that comes from the transport or the
 * service goes through redact() with the key before it becomes part of a message.
 */
#include "core/ai/chat_completions.h"

#include "base/text.h"
#include "core/redact.h"
#include "failed.h"

namespace lumvane::core::ai {

using lumvane::base::json;

namespace {

// The service's own error text, when the body carries one.
std::string service_error(const json& body) {
    if (body.is_object()) {
        auto error = body.find("error");
        if (error != body.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string()) return message->get<std::string>();
        }
    }
    return "error desconocido";
}

Result<std::string> answer_text(const json& body) {
    // Stays null unless choices[0].message.content is there with the right type at each level, so
    // the one check below covers every malformed shape, a body that did not parse included.
    const json* content = nullptr;
    if (body.is_object()) {
        auto choices = body.find("choices");
        if (choices != body.end() && choices->is_array() && !choices->empty()) {
            const json& first = choices->front();
            if (first.is_object() && first.contains("message") && first["message"].is_object() &&
                first["message"].contains("content")) {
                content = &first["message"]["content"];
            }
        }
    }
    if (!content || !content->is_string()) return failed("Respuesta de IA vacía.");
    std::string text(lumvane::base::trim(content->get_ref<const std::string&>()));
    // An answer of blanks alone counts as no answer.
    if (text.empty()) return failed("Respuesta de IA vacía.");
    return text;
}

}  // namespace

ChatCompletions::ChatCompletions(std::string base_url, std::string api_key, std::string model,
                                 Headers headers)
    : base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      model_(std::move(model)),
      headers_(std::move(headers)) {}

Result<std::string> ChatCompletions::complete(const std::string& system, const std::string& user) {
    json body = {{"model", model_},
                 {"messages", json::array({{{"role", "system"}, {"content", system}},
                                           {{"role", "user"}, {"content", user}}})}};
    HttpRequest request;
    request.method = "POST";
    // The path brings its own slash, so base_url_ must not end in one; provider() strips them
    // before it builds this object.
    request.url = base_url_ + "/chat/completions";
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + api_key_}};
    request.headers.insert(request.headers.end(), headers_.begin(), headers_.end());
    request.body = lumvane::base::dump_compact(body);
    request.timeout = time_limit_;

    auto response = http_.send(request);
    // Codes other than NetworkFailed go back unchanged, so a caller can still tell them from a
    // failure of the AI service.
    if (!response && response.error().code != ErrorCode::NetworkFailed) {
        return std::move(response).error();
    }
    if (!response) {
        return failed("No se pudo contactar con el servicio de IA: " +
                      redact(response.error().message, api_key_));
    }
    // Parsed without exceptions: a body that is not JSON becomes a discarded value, which is no
    // object, so service_error() and answer_text() fall back to their fixed texts.
    json answer = json::parse(response->body, nullptr, false);
    switch (response->status) {
        case 401:
            return failed("La clave de API de IA no es válida o ha sido revocada.");
        case 402:
            return failed("Tu cuenta del proveedor de IA no tiene saldo suficiente.");
        case 429:
            return failed("El proveedor de IA limita las peticiones. Inténtalo en unos segundos.");
        default:
            break;
    }
    // Checked before the answer is read: a 500 with {"error":{"message":"overloaded"}} ends in
    // "(500): overloaded", and one without such a body in "(500): error desconocido".
    if (response->status >= 400) {
        return failed(lumvane::base::format(
            "El servicio de IA devolvió un error ({}): {}",
            {std::to_string(response->status), redact(service_error(answer), api_key_)}));
    }
    return answer_text(answer);
}

}  // namespace lumvane::core::ai
