// Methods: claude.*
#include "assistant/service/claude.h"
#include "assistant/service/guards.h"
#include "core/git/conflict.h"
#include "handlers/dispatch.h"
#include "handlers/guards.h"
#include "handlers/params.h"

namespace lumvane::host::handlers {

namespace {

using lumvane::assistant::service::Claude;
using lumvane::assistant::service::Options;
using lumvane::assistant::service::PermissionChoice;
using ClaudePtr = std::shared_ptr<Claude>;

// For facade calls whose value the window does not need: success becomes {"ok": true} and an error
// passes through unchanged.
template <class T>
Result<json> ok_or(Result<T> r) {
    if (!r) return std::move(r).error();
    return ok();
}

Result<json> status(const AgentPtr& agent, const json&, const std::string&) {
    auto claude = agent->claude();
    if (!claude) {
        // A program that is not found is a normal answer here, with "available" false and the
        // message to show. Other errors fail the request.
        if (claude.error().code == ErrorCode::ClaudeNotFound)
            return json{{"available", false}, {"error", claude.error().message}};
        return std::move(claude).error();
    }
    return (*claude)->status();
}

Result<json> set_path(const AgentPtr& agent, const json& params, const std::string&) {
    // A missing path and an empty one mean the same: the stored choice is cleared with nullopt.
    const std::string given = P::opt_str(params, "path").value_or(std::string());
    // Only the first character is looked at, so "~/bin/claude" is refused and "/opt/claude"
    // passes. Whether the file exists is not tested at this point.
    if (!given.empty() && given.front() != '/')
        return Error::make(ErrorCode::InvalidParams, "La ruta debe ser absoluta.");
    agent->set_claude_path(given.empty() ? std::nullopt
                                         : std::optional<std::filesystem::path>(given));
    // Comes after the new path is stored. In the reverse order, a request running in between could
    // build a facade from the old path, and that one would stay in use. There may be no facade to
    // take, hence the null test.
    if (ClaudePtr old = agent->take_claude()) old->shutdown();
    return ok();
}

Result<json> sessions(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto claude = agent->claude();
    if (!claude) return std::move(claude).error();
    return (*claude)->sessions(opened->repo.root);
}

Result<json> open(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto claude = agent->claude();
    if (!claude) return std::move(claude).error();
    // Without "sessionId" the facade receives nullopt; `resolve_conflicts` opens its chat in that
    // same way.
    return (*claude)->open(opened->repo.root, P::opt_str(params, "sessionId"));
}

Result<json> trust(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    // Kept by the engine whether or not the program is found; open chats
    // learn of it through the facade.
    if (ClaudePtr claude = agent->claude_if_built()) return ok_or(claude->trust(opened->repo.root));
    // No facade has been built, so the store file is opened directly. Asking for one through
    // `claude()` would fail where the program is not found, and the folder's trust would not be
    // recorded.
    lumvane::assistant::service::trust::TrustStore store(
        agent->data_dir / lumvane::assistant::service::trust::kStoreFile);
    return ok_or(store.trust(opened->repo.root));
}

// Chains three steps: list the conflicted files, open a chat on the repository, and send it a
// message built from that list. A failure in one step returns its error and skips the rest.
Result<json> resolve_conflicts(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto files = lumvane::core::conflict::list(opened->repo);
    if (!files) return std::move(files).error();
    // Tested before the facade is requested, so a repository without conflicts opens no chat.
    if (files->empty())
        return Error::make(ErrorCode::InvalidParams, "No hay conflictos que resolver.");
    auto claude = agent->claude();
    if (!claude) return std::move(claude).error();
    auto snapshot = (*claude)->open(opened->repo.root, std::nullopt);
    if (!snapshot) return std::move(snapshot).error();
    // The id comes out of the JSON that `open` returned. Reading a string from another JSON type
    // would throw, so a missing or non-string id becomes an empty string, and `send` gives the
    // verdict on it.
    const json* id = P::member(*snapshot, "chatId");
    const std::string chat_id = id && id->is_string() ? id->get<std::string>() : std::string();
    auto sent =
        (*claude)->send(chat_id, lumvane::assistant::service::conflicts_message(*files), Options{});
    if (!sent) return std::move(sent).error();
    // This is the state from the moment the chat was opened, before the message went out, so the
    // message is not part of it.
    return snapshot;
}

// The facade, then one required text.
template <class F>
Result<json> with_chat(const AgentPtr& agent, const json& params, F f) {
    // The facade is asked for first, so when it is unavailable that error hides a missing
    // "chatId". `f` runs before this returns, which is what lets the handlers below capture their
    // locals by reference.
    auto claude = agent->claude();
    if (!claude) return std::move(claude).error();
    auto chat_id = P::str(params, "chatId");
    if (!chat_id) return std::move(chat_id).error();
    return f(**claude, *chat_id);
}

Result<json> snapshot(const AgentPtr& agent, const json& params, const std::string&) {
    return with_chat(agent, params,
                     [](Claude& c, const std::string& id) { return c.snapshot(id); });
}

// The optional settings are collected first; "chatId" and then "text" are required, and the first
// one missing is the one reported.
Result<json> send(const AgentPtr& agent, const json& params, const std::string&) {
    Options options;
    options.model = P::opt_str(params, "model");
    options.effort = P::opt_str(params, "effort");
    options.permission_mode = P::opt_str(params, "permissionMode");
    // Entries that are not strings are skipped without an error: ["/a.png", 3] yields one
    // attachment. A value that is not an array counts as no attachments.
    if (const json* list = P::member(params, "attachments"); list && list->is_array())
        for (const json& e : *list)
            if (e.is_string()) options.attachments.emplace_back(e.get<std::string>());
    return with_chat(agent, params, [&](Claude& c, const std::string& id) -> Result<json> {
        auto text = P::str(params, "text");
        if (!text) return std::move(text).error();
        // Moving out of the captured `options` works because `with_chat` calls the lambda at most
        // once.
        return ok_or(c.send(id, *text, std::move(options)));
    });
}

Result<json> commands(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto claude = agent->claude();
    if (!claude) return std::move(claude).error();
    // A missing draft is passed as an empty string, so the facade sees no difference between the
    // two.
    return (*claude)->commands(opened->repo.root, P::opt_str(params, "draft").value_or(""));
}

Result<json> agents(const AgentPtr& agent, const json& params, const std::string&) {
    auto opened = open_repo(agent, params);
    if (!opened) return std::move(opened).error();
    auto claude = agent->claude();
    if (!claude) return std::move(claude).error();
    return (*claude)->agents(opened->repo.root);
}

Result<json> set_agent(const AgentPtr& agent, const json& params, const std::string&) {
    return with_chat(agent, params, [&](Claude& c, const std::string& id) {
        // Without "agent" the facade gets nullopt instead of an error about a missing parameter.
        return ok_or(c.set_agent(id, P::opt_str(params, "agent")));
    });
}

Result<json> compact(const AgentPtr& agent, const json& params, const std::string&) {
    return with_chat(agent, params,
                     [](Claude& c, const std::string& id) { return ok_or(c.compact(id)); });
}

Result<json> stop(const AgentPtr& agent, const json& params, const std::string&) {
    return with_chat(agent, params,
                     [](Claude& c, const std::string& id) { return ok_or(c.stop(id)); });
}

Result<json> close(const AgentPtr& agent, const json& params, const std::string&) {
    return with_chat(agent, params,
                     [](Claude& c, const std::string& id) { return ok_or(c.close(id)); });
}

Result<json> permission(const AgentPtr& agent, const json& params, const std::string&) {
    auto choice_text = P::str(params, "choice");
    if (!choice_text) return std::move(choice_text).error();
    // Has no initial value: each accepted word sets it and the last branch returns, so it is not
    // read unset. A new choice needs its own branch here and a mention in the error text.
    PermissionChoice choice;
    if (*choice_text == "allow")
        choice = PermissionChoice::Allow;
    else if (*choice_text == "deny")
        choice = PermissionChoice::Deny;
    else if (*choice_text == "allowAlways")
        choice = PermissionChoice::AllowAlways;
    else
        return Error::make(ErrorCode::InvalidParams,
                           "«choice» debe ser allow, deny o allowAlways.");
    // By now the choice is known to be valid, so a misspelt word is reported even when the facade
    // is unavailable or the ids are missing.
    return with_chat(agent, params, [&](Claude& c, const std::string& id) -> Result<json> {
        auto request_id = P::str(params, "requestId");
        if (!request_id) return std::move(request_id).error();
        return ok_or(c.permission(id, *request_id, choice));
    });
}

Result<json> answer(const AgentPtr& agent, const json& params, const std::string&) {
    // Stays empty when the request has no "answers", and is then passed on empty; that case is not
    // an error here.
    std::map<std::string, std::string> answers;
    if (const json* given = P::member(params, "answers")) {
        bool valid = given->is_object();
        if (valid)
            for (const auto& [question, reply] : given->items()) {
                // One bad reply refuses the whole request: {"Color": "red", "Size": 3} sends
                // nothing, not even the first answer.
                if (!reply.is_string()) {
                    valid = false;
                    break;
                }
                answers.emplace(question, reply.get<std::string>());
            }
        if (!valid)
            return Error::make(ErrorCode::InvalidParams,
                               "«answers» debe ser un objeto pregunta → respuesta.");
    }
    return with_chat(agent, params, [&](Claude& c, const std::string& id) -> Result<json> {
        auto request_id = P::str(params, "requestId");
        if (!request_id) return std::move(request_id).error();
        return ok_or(c.answer(id, *request_id, answers));
    });
}

}  // namespace

// All rows keep the default kind Plain, so each request gets its own thread and two calls can
// reach the facade at once. Unlike the methods that change a branch, none of these handlers takes
// the repository's lock.
void add_claude_methods(MethodTable& table) {
    table["claude.status"] = status;
    table["claude.setPath"] = set_path;
    table["claude.sessions"] = sessions;
    table["claude.open"] = open;
    table["claude.trust"] = trust;
    table["claude.resolveConflicts"] = resolve_conflicts;
    table["claude.snapshot"] = snapshot;
    table["claude.send"] = send;
    table["claude.commands"] = commands;
    table["claude.agents"] = agents;
    table["claude.setAgent"] = set_agent;
    table["claude.compact"] = compact;
    table["claude.stop"] = stop;
    table["claude.close"] = close;
    table["claude.permission"] = permission;
    table["claude.answer"] = answer;
}

}  // namespace lumvane::host::handlers
