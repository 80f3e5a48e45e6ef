// Stream-json records of the claude program turned into stream events.

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "base/uuid.h"
#include "assistant/cli/evento.h"
#include "assistant/cli/programados.h"

namespace cc_cli::evento {

namespace {

using Eventos = std::vector<StreamEvent>;

const Json& vacio() {
    static const Json objeto = Json::object();
    return objeto;
}

// Text member K, or "".
std::string s(const Json& v, std::string_view clave) {
    return std::string(json::texto(v, clave).value_or(std::string_view()));
}

std::optional<std::string> opcional(const Json& v, std::string_view clave) {
    auto t = json::texto(v, clave);
    return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::optional<std::string> no_vacio(const Json& v, std::string_view clave) {
    auto t = json::texto(v, clave);
    return t && !t->empty() ? std::optional<std::string>(*t) : std::nullopt;
}

// The "content" list of the record's "message".
std::span<const Json> bloques(const Json& record) {
    const Json* message = json::objeto(record, "message");
    return message ? json::lista(*message, "content") : std::span<const Json>();
}

// A block's "input" object, or an empty object.
const Json& entrada(const Json& bloque) {
    const Json* input = json::objeto(bloque, "input");
    return input ? *input : vacio();
}

void subagent_steps(const Json& record, std::string_view tipo, std::string_view padre,
                    Eventos& out) {
    for (const Json& b : bloques(record)) {
        auto tipo_bloque = json::texto(b, "type");
        if (tipo == "assistant" && tipo_bloque == "tool_use") {
            out.push_back(SubagentStep{std::string(padre), s(b, "id"), s(b, "name"),
                                       tool_summary(entrada(b))});
        } else if (tipo == "user" && tipo_bloque == "tool_result") {
            out.push_back(SubagentStepResult{std::string(padre), s(b, "tool_use_id"),
                                             json::es_verdadero(b, "is_error")});
        }
    }
}

void permission_request(const Json& record, Eventos& out) {
    auto request_id = json::texto(record, "request_id");
    const Json* request = json::objeto(record, "request");
    if (!request_id || !request || json::texto(*request, "subtype") != "can_use_tool") return;
    const Json* input = json::objeto(*request, "input");
    const Json& in = input ? *input : vacio();
    out.push_back(PermissionRequest{std::string(*request_id), s(*request, "tool_name"),
                                    tool_summary(in), json::como_texto_escapado(in)});
}

void control_response(const Json& record, Eventos& out) {
    const Json* r = json::objeto(record, "response");
    if (!r) return;
    if (json::texto(*r, "subtype") != "error") {
        const Json* inner = json::objeto(*r, "response");
        if (auto url = inner ? json::texto(*inner, "session_url") : std::nullopt) {
            out.push_back(RemoteControlUrl{std::string(*url)});
        }
    } else if (json::texto(*r, "request_id") == "lumvane-remote-control") {
        out.push_back(RemoteControlFailed{s(*r, "error")});
    }
}

std::optional<ayudas::UsageWindow> ventana(const Json& w, std::string_view clave) {
    const Json* o = json::objeto(w, clave);
    if (!o) return std::nullopt;
    const Json* u = json::miembro(*o, "utilization");
    const Json* r = json::miembro(*o, "resetsAt");
    if (!u || !r || !u->is_number() || !r->is_number()) return std::nullopt;
    return ayudas::UsageWindow{u->get<double>(), r->get<double>()};
}

void rate_limit(const Json& record, Eventos& out) {
    const Json* info = json::objeto(record, "rate_limit_info");
    const Json* w = info ? json::objeto(*info, "unifiedWindows") : nullptr;
    if (!w) return;
    ayudas::PlanLimits limits{ventana(*w, "five_hour"), ventana(*w, "seven_day")};
    if (limits.five_hour || limits.seven_day) out.push_back(PlanLimits{limits});
}

void stream_event(const Json& record, Eventos& out) {
    const Json* e = json::objeto(record, "event");
    if (!e) return;
    auto tipo = json::texto(*e, "type");
    if (tipo == "message_delta") {
        const Json* usage = json::objeto(*e, "usage");
        if (auto n = usage ? json::entero(*usage, "output_tokens") : std::nullopt) {
            out.push_back(MessageUsage{*n});
        }
        return;
    }
    if (tipo != "content_block_delta") return;
    const Json* d = json::objeto(*e, "delta");
    if (!d) return;
    auto tipo_delta = json::texto(*d, "type");
    if (tipo_delta == "text_delta") {
        if (auto t = json::texto(*d, "text")) out.push_back(TextDelta{std::string(*t)});
    } else if (tipo_delta == "input_json_delta") {
        if (auto t = json::texto(*d, "partial_json")) {
            out.push_back(ToolInputDelta{lumvane::base::count_scalars(*t)});
        }
    } else if (tipo_delta == "thinking_delta") {
        if (auto n = json::entero(*d, "estimated_tokens")) {
            out.push_back(ThinkingDelta{*n});
        } else if (auto t = json::texto(*d, "thinking"); t && !t->empty()) {
            auto n = static_cast<int64_t>(lumvane::base::count_scalars(*t));
            out.push_back(ThinkingDelta{std::max<int64_t>(1, n / 4)});
        }
    }
}

void system_record(const Json& record, Eventos& out) {
    auto subtipo = json::texto(record, "subtype");
    if (!subtipo) return;
    if (subtipo == "init") {
        out.push_back(
            Initialized{s(record, "session_id"), s(record, "model"), s(record, "permissionMode")});
        const Json* cmds = json::miembro(record, "slash_commands");
        if (cmds && cmds->is_array() &&
            std::all_of(cmds->begin(), cmds->end(), [](const Json& c) { return c.is_string(); })) {
            AvailableCommands ev;
            for (const Json& c : *cmds) ev.commands.push_back(c.get<std::string>());
            out.push_back(std::move(ev));
        }
    } else if (subtipo == "status") {
        out.push_back(Status{opcional(record, "status")});
    } else if (subtipo == "task_started") {
        auto task = json::texto(record, "task_id");
        auto tool = json::texto(record, "tool_use_id");
        if (task && tool) out.push_back(TaskStarted{std::string(*task), std::string(*tool)});
        if (tool && json::es_verdadero(record, "is_backgrounded")) {
            out.push_back(SubagentBackgrounded{std::string(*tool)});
        }
    } else if (subtipo == "bridge_state") {
        if (auto st = json::texto(record, "state")) out.push_back(BridgeState{std::string(*st)});
    } else if (subtipo == "task_progress") {
        auto tool = json::texto(record, "tool_use_id");
        if (!tool) return;
        const Json* usage = json::objeto(record, "usage");
        const Json& u = usage ? *usage : vacio();
        out.push_back(SubagentProgress{
            std::string(*tool), json::entero(u, "total_tokens").value_or(0),
            json::entero(u, "tool_uses").value_or(0), json::entero(u, "duration_ms").value_or(0),
            opcional(record, "last_tool_name")});
    } else if (subtipo == "compact_boundary") {
        const Json* meta = json::objeto(record, "compact_metadata");
        const Json& m = meta ? *meta : vacio();
        auto uuid = json::texto(record, "uuid");
        out.push_back(Compacted{uuid ? std::string(*uuid) : lumvane::base::new_uuid_v4(),
                                json::entero(m, "pre_tokens"), json::entero(m, "post_tokens")});
    } else if (subtipo == "task_notification") {
        auto tool = json::texto(record, "tool_use_id");
        if (!tool) return;
        out.push_back(SubagentFinished{std::string(*tool),
                                       json::texto(record, "status") == "completed",
                                       no_vacio(record, "summary")});
    } else if (subtipo == "permission_denied") {
        out.push_back(PermissionDenied{s(record, "tool_use_id"), s(record, "tool_name"),
                                       s(record, "message")});
    } else if (subtipo == "background_tasks_changed") {
        BackgroundTasks ev;
        for (const Json& t : json::lista(record, "tasks")) {
            ev.tasks.push_back(LiveTask{s(t, "task_id"), s(t, "task_type"), s(t, "description"),
                                        no_vacio(t, "subagent_type")});
        }
        out.push_back(std::move(ev));
    }
}

// The sort key of a model name in the events' diagnostic text: the name as an
// escaped, quoted literal, whose closing quotation mark ends the name.
std::string clave_de_modelo(std::string_view nombre) {
    std::string k;
    k.reserve(nombre.size() + 1);
    for (size_t i = 0; i < nombre.size();) {
        const auto c = static_cast<unsigned char>(nombre[i]);
        // The C1 controls are U+0080..U+009F, written C2 80..C2 9F.
        const bool c1 =
            c == 0xC2 && i + 1 < nombre.size() && static_cast<unsigned char>(nombre[i + 1]) <= 0x9F;
        if (c == '"' || c == '\\') {
            k += '\\';
            k += static_cast<char>(c);
        } else if (c == '\t') {
            k += "\\t";
        } else if (c == '\r') {
            k += "\\r";
        } else if (c == '\n') {
            k += "\\n";
        } else if (c == 0) {
            k += "\\0";
        } else if (c < 0x20 || c == 0x7F || c1) {
            unsigned cp = c1 ? static_cast<unsigned char>(nombre[i + 1]) : c;
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
            k += buf;
            if (c1) ++i;
        } else {
            k += static_cast<char>(c);
        }
        ++i;
    }
    k += '"';
    return k;
}

void turn_result(const Json& record, Eventos& out) {
    if (const Json* usos = json::objeto(record, "modelUsage")) {
        std::vector<std::pair<std::string, ContextWindow>> ventanas;
        for (const auto& [modelo, valor] : usos->items()) {
            if (auto n = json::entero(valor, "contextWindow")) {
                ventanas.push_back({clave_de_modelo(modelo), ContextWindow{modelo, *n}});
            }
        }
        std::stable_sort(ventanas.begin(), ventanas.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& v : ventanas) out.push_back(std::move(v.second));
    }
    if (auto ms = json::entero(record, "duration_ms")) out.push_back(TurnDuration{*ms});
    Finished fin{json::es_verdadero(record, "is_error"), s(record, "result"), {}};
    for (const Json& d : json::lista(record, "permission_denials")) {
        if (auto t = json::texto(d, "tool_name")) fin.denied_tools.emplace_back(*t);
    }
    out.push_back(std::move(fin));
}

void user_record(const Json& record, Eventos& out) {
    if (json::es_verdadero(record, "isReplay")) {
        UserMessageReceived ev;
        const Json* message = json::objeto(record, "message");
        const Json* content = message ? json::miembro(*message, "content") : nullptr;
        if (content && content->is_string()) {
            ev.text = content->get<std::string>();
        } else if (content && content->is_array()) {
            for (const Json& e : *content) {
                if (auto t = json::texto(e, "text")) ev.text += *t;
            }
        }
        ev.uuid = opcional(record, "uuid");
        out.push_back(std::move(ev));
        return;
    }
    auto bs = bloques(record);
    size_t resultados = std::count_if(bs.begin(), bs.end(), [](const Json& b) {
        return json::texto(b, "type") == "tool_result";
    });
    const Json* datos = json::miembro(record, "tool_use_result");
    if (resultados != 1 || !datos || !programados::es_resultado(*datos)) datos = nullptr;
    for (const Json& b : bs) {
        if (json::texto(b, "type") != "tool_result") continue;
        std::string id = s(b, "tool_use_id");
        const Json* content = json::miembro(b, "content");
        if (datos) out.push_back(ToolResultData{id, *datos});
        auto imagenes = ayudas::tool_image::images(content);
        if (!imagenes.empty()) out.push_back(ToolImages{id, std::move(imagenes)});
        out.push_back(
            ToolResult{std::move(id), json::es_verdadero(b, "is_error"), result_text(content)});
    }
}

void assistant_blocks(const Json& record, Eventos& out) {
    for (const Json& b : bloques(record)) {
        auto tipo = json::texto(b, "type");
        if (tipo == "text") {
            if (auto t = json::texto(b, "text")) out.push_back(AssistantText{std::string(*t)});
            continue;
        }
        if (tipo != "tool_use") continue;
        std::string id = s(b, "id");
        std::string name = s(b, "name");
        const Json& input = entrada(b);
        out.push_back(ToolUse{id, name, tool_summary(input), diff::file_edit(name, input)});
        if (name == "Task" || name == "Agent") {
            auto kind = json::texto(input, "subagent_type");
            out.push_back(SubagentStarted{id, kind ? std::string(*kind) : "general-purpose",
                                          s(input, "description"), s(input, "prompt")});
        }
        if (programados::es_herramienta(name)) {
            out.push_back(SchedulingToolUse{id, name, input});
        }
        if (name == "Bash" && json::es_verdadero(input, "run_in_background")) {
            out.push_back(ShellStarted{id, s(input, "command")});
        }
    }
}

void assistant_record(const Json& record, Eventos& out) {
    const Json* message = json::objeto(record, "message");
    if (message && ayudas::context_usage::is_synthetic(*message)) {
        std::string texto;
        bool primero = true;
        for (const Json& b : bloques(record)) {
            auto t = json::texto(b, "text");
            if (json::texto(b, "type") != "text" || !t) continue;
            if (!primero) texto += '\n';
            texto += *t;
            primero = false;
        }
        if (!texto.empty()) out.push_back(CommandOutput{std::move(texto)});
        return;
    }
    assistant_blocks(record, out);
    if (!json::miembro(record, "message")) return;
    const Json* usage = message ? json::objeto(*message, "usage") : nullptr;
    if (auto n = ayudas::context_usage::tokens(usage)) {
        out.push_back(ContextUsage{*n, opcional(*message, "model")});
    }
}

void command_lifecycle(const Json& record, Eventos& out) {
    auto fuente = json::texto(record, "wakeup_source");
    if (fuente != "schedule_wakeup" && fuente != "loop_wakeup") return;
    if (json::texto(record, "state") != "started") return;
    out.push_back(ScheduledFire{fuente == "loop_wakeup", json::entero(record, "scheduled_for")});
}

}  // namespace

Eventos parse(const Json& record) {
    Eventos out;
    auto tipo = json::texto(record, "type");
    if (!tipo) return out;
    if (tipo == "assistant" || tipo == "stream_event" || tipo == "user") {
        if (auto padre = json::texto(record, "parent_tool_use_id")) {
            subagent_steps(record, *tipo, *padre, out);
            return out;
        }
    }
    if (tipo == "control_request") {
        permission_request(record, out);
    } else if (tipo == "control_cancel_request") {
        if (auto id = json::texto(record, "request_id")) {
            out.push_back(PermissionCancelled{std::string(*id)});
        }
    } else if (tipo == "control_response") {
        control_response(record, out);
    } else if (tipo == "rate_limit_event") {
        rate_limit(record, out);
    } else if (tipo == "stream_event") {
        stream_event(record, out);
    } else if (tipo == "system") {
        system_record(record, out);
    } else if (tipo == "result") {
        turn_result(record, out);
    } else if (tipo == "user") {
        user_record(record, out);
    } else if (tipo == "assistant") {
        assistant_record(record, out);
    } else if (tipo == "prompt_suggestion") {
        if (auto t = json::texto(record, "suggestion")) {
            if (auto limpio = ayudas::prompt_suggestion::sanitize(*t)) {
                out.push_back(PromptSuggestion{std::move(*limpio)});
            }
        }
    } else if (tipo == "command_lifecycle") {
        command_lifecycle(record, out);
    }
    return out;
}

}  // namespace cc_cli::evento
