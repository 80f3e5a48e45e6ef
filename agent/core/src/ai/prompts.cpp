/*
 * Turns each kind of question into a system text with the instructions and a user text with the
 * caller's data, and hands both to the given provider. The provider's answer or error is returned
 * as it is. The explaining functions share one closing sentence about language and tone, while
 * commit_message() has instructions of its own and may refuse before the provider is called.
 */
#include "core/ai/prompts.h"

#include "base/text.h"

namespace lumvane::core::ai {

namespace {

constexpr const char* kClosing =
    "Responde siempre en español, de forma breve y clara, para alguien que no domina Git.";

// Adds the space between the two, so `own` should be whole sentences without a blank at the end.
std::string with_closing(const char* own) {
    return std::string(own) + " " + kClosing;
}

}  // namespace

Result<std::string> explain_error(Provider& provider, const std::string& error,
                                  const std::string& context) {
    return provider.complete(
        with_closing("Eres un asistente de Git. Explica qué significa el error y qué puede hacer "
                     "el usuario, sin ejecutar nada."),
        "Contexto: " + context + "\n\nError:\n" + error);
}

Result<std::string> explain(Provider& provider, const std::string& topic) {
    return provider.complete(
        with_closing("Eres un asistente de Git. Explica la operación o situación y recomienda la "
                     "acción más segura."),
        topic);
}

Result<std::string> explain_conflict(Provider& provider, const std::string& path,
                                     const std::string& local, const std::string& incoming,
                                     const std::optional<std::string>& base) {
    // A missing base is spelt out as "(sin versión común)", while an empty one leaves its section
    // empty, so the two cases read differently in the prompt.
    return provider.complete(
        with_closing("Eres un asistente de Git. Explica en qué se diferencian la versión local y "
                     "la entrante de este conflicto y sugiere cómo combinarlas. No inventes código "
                     "que no esté."),
        "Archivo: " + path + "\n\n--- Base ---\n" + base.value_or("(sin versión común)") +
            "\n\n--- Local (tuya) ---\n" + local + "\n\n--- Entrante ---\n" + incoming);
}

Result<std::string> commit_message(Provider& provider, const std::string& patch) {
    // Nothing to describe is the caller's mistake, hence InvalidParams and not AiFailed, and no
    // request is spent on it.
    if (lumvane::base::trim(patch).empty()) {
        return Error::make(ErrorCode::InvalidParams, "No hay cambios preparados para describir.");
    }
    // Goes without kClosing, whose demand for Spanish would contradict the language rule given
    // here.
    return provider.complete(
        "Escribe un mensaje de commit para estos cambios. Primera línea: resumen imperativo de "
        "máximo 60 caracteres. Si aporta valor, línea en blanco y 1-3 viñetas. Devuelve solo el "
        "mensaje, sin comillas ni bloques de código. Usa el idioma predominante en el código o "
        "comentarios; por defecto español.",
        patch);
}

}  // namespace lumvane::core::ai
