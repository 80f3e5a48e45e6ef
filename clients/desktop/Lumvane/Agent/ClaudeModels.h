#pragma once

// What the engine reports about assistant chats: a chat's live state, its items, a whole chat
// at one sequence number and the event that carries a change; beside them the assistant's
// availability and the session, command and agent lists. Decode-only: the app never builds
// or encodes these values, it keeps them whole and replaces them whole.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "Lumvane/Agent/WireDecoding.h"
#include "Lumvane/Agent/WireHash.h"

namespace lumvane::app {

// What a chat is doing now; texts the app does not know read as Unknown.
enum class ChatActivity {
    Idle,
    Thinking,
    Responding,
    Compacting,
    WaitingPermission,
    WaitingAnswer,
    Unknown
};

template <>
struct EnumTexts<ChatActivity> {
    static constexpr std::array<std::pair<ChatActivity, std::string_view>, 7> cases{{
        {ChatActivity::Idle, "idle"},
        {ChatActivity::Thinking, "thinking"},
        {ChatActivity::Responding, "responding"},
        {ChatActivity::Compacting, "compacting"},
        {ChatActivity::WaitingPermission, "waitingPermission"},
        {ChatActivity::WaitingAnswer, "waitingAnswer"},
        {ChatActivity::Unknown, "unknown"},
    }};
    static constexpr ChatActivity unknown = ChatActivity::Unknown;
};

// A tool call waiting for the user's permission.
struct ChatPermission {
    QString requestId;  // sent back with "claude.permission"
    QString toolName;
    QString summary;
    QString inputJson;                   // the tool's input as JSON text
    std::optional<QString> allowAlways;  // label of the always-allow choice, when offered
    std::optional<bool> gitWrite;
    // Where a git command runs when that is not the repository's own folder.
    std::optional<QString> gitRunsIn;
    // A file the user's shell, Git, Claude Code or Lumvane reads at start: marked like a Git
    // write, with a warning of its own.
    std::optional<bool> protectedPlace;
    // Where a shell command's words lead out of the repository (links followed), when they do:
    // the first, the first few (protected places first) and how many more.
    std::optional<QString> outsidePath;
    std::optional<QStringList> outsidePaths;
    std::optional<qint64> outsideMore;
    // The shell command's words whose place the engine cannot tell, as written.
    std::optional<QStringList> unknownPlaces;

    bool operator==(const ChatPermission&) const = default;
};

template <>
struct WireFields<ChatPermission> {
    static void visit(auto& p, auto&& field) {
        field("requestId", p.requestId);
        field("toolName", p.toolName);
        field("summary", p.summary);
        field("inputJson", p.inputJson);
        field("allowAlways", p.allowAlways);
        field("gitWrite", p.gitWrite);
        field("gitRunsIn", p.gitRunsIn);
        field("protectedPlace", p.protectedPlace);
        field("outsidePath", p.outsidePath);
        field("outsidePaths", p.outsidePaths);
        field("outsideMore", p.outsideMore);
        field("unknownPlaces", p.unknownPlaces);
    }
};

// Questions the assistant asks the user.
struct ChatQuestion {
    struct Option {
        QString label;
        QString description;

        bool operator==(const Option&) const = default;
    };

    struct Item {
        QString question;
        QString header;
        bool multiSelect = false;
        QList<Option> options;

        bool operator==(const Item&) const = default;
    };

    QString requestId;  // sent back with "claude.answer"
    QList<Item> questions;

    bool operator==(const ChatQuestion&) const = default;
};

template <>
struct WireFields<ChatQuestion::Option> {
    static void visit(auto& o, auto&& field) {
        field("label", o.label);
        field("description", o.description);
    }
};

template <>
struct WireFields<ChatQuestion::Item> {
    static void visit(auto& q, auto&& field) {
        field("question", q.question);
        field("header", q.header);
        field("multiSelect", q.multiSelect);
        field("options", q.options);
    }
};

template <>
struct WireFields<ChatQuestion> {
    static void visit(auto& q, auto&& field) {
        field("requestId", q.requestId);
        field("questions", q.questions);
    }
};

// A subagent the assistant started inside the chat.
struct ChatSubagent {
    enum class State { Running, Done, Failed, Unknown };

    struct Step {
        QString name;
        QString summary;
        QString state;  // free text

        bool operator==(const Step&) const = default;
    };

    QString id;
    QString kind;
    QString description;
    State state = State::Unknown;
    QString prompt;
    qint64 toolUses = 0;
    qint64 tokens = 0;
    qint64 durationMs = 0;
    std::optional<QString> lastTool;
    std::optional<QString> summary;
    QList<Step> steps;

    const QString& identity() const { return id; }
    bool operator==(const ChatSubagent&) const = default;
};

template <>
struct EnumTexts<ChatSubagent::State> {
    static constexpr std::array<std::pair<ChatSubagent::State, std::string_view>, 4> cases{{
        {ChatSubagent::State::Running, "running"},
        {ChatSubagent::State::Done, "done"},
        {ChatSubagent::State::Failed, "failed"},
        {ChatSubagent::State::Unknown, "unknown"},
    }};
    static constexpr ChatSubagent::State unknown = ChatSubagent::State::Unknown;
};

template <>
struct WireFields<ChatSubagent::Step> {
    static void visit(auto& s, auto&& field) {
        field("name", s.name);
        field("summary", s.summary);
        field("state", s.state);
    }
};

template <>
struct WireFields<ChatSubagent> {
    static void visit(auto& a, auto&& field) {
        field("id", a.id);
        field("kind", a.kind);
        field("description", a.description);
        field("state", a.state);
        field("prompt", a.prompt);
        field("toolUses", a.toolUses);
        field("tokens", a.tokens);
        field("durationMs", a.durationMs);
        field("lastTool", a.lastTool);
        field("summary", a.summary);
        field("steps", a.steps);
    }
};

// The live state of a chat, sent whole with every event and snapshot.
struct ChatState {
    std::optional<QString> sessionId;
    bool running = false;
    ChatActivity activity = ChatActivity::Idle;
    QString streamingText;
    std::optional<QString> error;
    std::optional<QString> notice;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> permissionMode;
    std::optional<double> contextFraction;  // 0 to 1
    std::optional<qint64> contextTokens;
    std::optional<qint64> contextWindow;
    QStringList queued;
    // No list is not the same as an empty one.
    std::optional<QList<ChatSubagent>> subagents;
    std::optional<QString> agent;
    std::optional<ChatPermission> permission;
    std::optional<ChatQuestion> question;
    std::optional<qint64> streamedTokens;
    std::optional<double> runStartedAtMs;  // milliseconds since the Unix epoch
    std::optional<QString> promptSuggestion;
    // The repository carries settings for the assistant that the user has not trusted yet.
    std::optional<bool> untrustedSettings;

    bool operator==(const ChatState&) const = default;
};

template <>
struct WireFields<ChatState> {
    static void visit(auto& s, auto&& field) {
        field("sessionId", s.sessionId);
        field("running", s.running);
        field("activity", s.activity);
        field("streamingText", s.streamingText);
        field("error", s.error);
        field("notice", s.notice);
        field("model", s.model);
        field("effort", s.effort);
        field("permissionMode", s.permissionMode);
        field("contextFraction", s.contextFraction);
        field("contextTokens", s.contextTokens);
        field("contextWindow", s.contextWindow);
        field("queued", s.queued);
        field("subagents", s.subagents);
        field("agent", s.agent);
        field("permission", s.permission);
        field("question", s.question);
        field("streamedTokens", s.streamedTokens);
        field("runStartedAtMs", s.runStartedAtMs);
        field("promptSuggestion", s.promptSuggestion);
        field("untrustedSettings", s.untrustedSettings);
    }
};

// The file edit shown under a tool item, as a line diff the engine computed.
struct ChatEdit {
    struct Line {
        enum class Kind { Added, Removed, Context, Gap };

        Kind kind = Kind::Context;
        QString text;

        bool operator==(const Line&) const = default;
    };

    QString path;
    qint64 added = 0;
    qint64 removed = 0;
    QList<Line> lines;

    bool operator==(const ChatEdit&) const = default;
};

// Strict: a line of any other kind fails the whole value that carries it.
template <>
struct EnumTexts<ChatEdit::Line::Kind> {
    static constexpr std::array<std::pair<ChatEdit::Line::Kind, std::string_view>, 4> cases{{
        {ChatEdit::Line::Kind::Added, "added"},
        {ChatEdit::Line::Kind::Removed, "removed"},
        {ChatEdit::Line::Kind::Context, "context"},
        {ChatEdit::Line::Kind::Gap, "gap"},
    }};
};

template <>
struct WireFields<ChatEdit::Line> {
    static void visit(auto& l, auto&& field) {
        field("kind", l.kind);
        field("text", l.text);
    }
};

template <>
struct WireFields<ChatEdit> {
    static void visit(auto& e, auto&& field) {
        field("path", e.path);
        field("added", e.added);
        field("removed", e.removed);
        field("lines", e.lines);
    }
};

// One entry of a chat's transcript. Any field may come with any kind.
struct ChatItem {
    enum class Kind {
        User,
        Assistant,
        Tool,
        Compacted,
        Question,
        CommandResult,
        TurnSummary,
        Notice,
        Unknown
    };

    QString id;  // unique within the chat
    QString at;  // RFC 3339
    Kind kind = Kind::Unknown;
    std::optional<QString> text;
    std::optional<QStringList> attachments;
    std::optional<QString> name;
    std::optional<QString> summary;
    std::optional<bool> isError;
    std::optional<bool> permissionDenied;
    std::optional<QString> output;
    std::optional<QString> toolUseId;
    std::optional<ChatEdit> edit;
    std::optional<qint64> images;  // how many images the output held
    std::optional<QStringList> questions;
    std::optional<QMap<QString, QString>> answers;  // by question text
    std::optional<QString> command;
    std::optional<qint64> durationMs;
    std::optional<QString> level;   // "error" or "warning", kept as text
    std::optional<bool> truncated;  // an answer the engine cut short

    const QString& identity() const { return id; }
    bool operator==(const ChatItem&) const = default;
};

template <>
struct EnumTexts<ChatItem::Kind> {
    static constexpr std::array<std::pair<ChatItem::Kind, std::string_view>, 9> cases{{
        {ChatItem::Kind::User, "user"},
        {ChatItem::Kind::Assistant, "assistant"},
        {ChatItem::Kind::Tool, "tool"},
        {ChatItem::Kind::Compacted, "compacted"},
        {ChatItem::Kind::Question, "question"},
        {ChatItem::Kind::CommandResult, "commandResult"},
        {ChatItem::Kind::TurnSummary, "turnSummary"},
        {ChatItem::Kind::Notice, "notice"},
        {ChatItem::Kind::Unknown, "unknown"},
    }};
    static constexpr ChatItem::Kind unknown = ChatItem::Kind::Unknown;
};

template <>
struct WireFields<ChatItem> {
    static void visit(auto& i, auto&& field) {
        field("id", i.id);
        field("at", i.at);
        field("kind", i.kind);
        field("text", i.text);
        field("attachments", i.attachments);
        field("name", i.name);
        field("summary", i.summary);
        field("isError", i.isError);
        field("permissionDenied", i.permissionDenied);
        field("output", i.output);
        field("toolUseId", i.toolUseId);
        field("edit", i.edit);
        field("images", i.images);
        field("questions", i.questions);
        field("answers", i.answers);
        field("command", i.command);
        field("durationMs", i.durationMs);
        field("level", i.level);
        field("truncated", i.truncated);
    }
};

// The whole chat at one sequence number.
struct ChatSnapshot {
    QString chatId;
    QString repo;  // the engine's folder; the store files chats under its own repository id
    qint64 seq = 0;
    ChatState state;
    QList<ChatItem> items;
};

template <>
struct WireFields<ChatSnapshot> {
    static void visit(auto& s, auto&& field) {
        field("chatId", s.chatId);
        field("repo", s.repo);
        field("seq", s.seq);
        field("state", s.state);
        field("items", s.items);
    }
};

// The params of one "claude.event" notification.
struct ClaudeEvent {
    struct Items {
        bool reset = false;  // true: the list replaces all items; false: by id, or appended
        QList<ChatItem> items;
    };

    QString chatId;
    qint64 seq = 0;
    ChatState state;
    std::optional<Items> items;  // none when no item changed
};

template <>
struct WireFields<ClaudeEvent::Items> {
    static void visit(auto& i, auto&& field) {
        field("reset", i.reset);
        field("items", i.items);
    }
};

template <>
struct WireFields<ClaudeEvent> {
    static void visit(auto& e, auto&& field) {
        field("chatId", e.chatId);
        field("seq", e.seq);
        field("state", e.state);
        field("items", e.items);
    }
};

// Whether the assistant program can be used.
struct ClaudeStatus {
    bool available = false;
    std::optional<QString> path;
    std::optional<QString> version;
    std::optional<QString> error;  // why not, when not available
};

template <>
struct WireFields<ClaudeStatus> {
    static void visit(auto& s, auto&& field) {
        field("available", s.available);
        field("path", s.path);
        field("version", s.version);
        field("error", s.error);
    }
};

// An earlier session of the assistant program in a repository.
struct ClaudeSession {
    QString sessionId;  // sent back as "sessionId" of "claude.open" to resume it
    QString title;
    QString modified;  // RFC 3339
    std::optional<QString> preview;
    std::optional<QString> worktree;

    const QString& identity() const { return sessionId; }
    bool operator==(const ClaudeSession&) const = default;
};

template <>
struct WireFields<ClaudeSession> {
    static void visit(auto& s, auto&& field) {
        field("sessionId", s.sessionId);
        field("title", s.title);
        field("modified", s.modified);
        field("preview", s.preview);
        field("worktree", s.worktree);
    }
};

struct ClaudeSessions {
    QList<ClaudeSession> sessions;  // newest first
};

template <>
struct WireFields<ClaudeSessions> {
    static void visit(auto& s, auto&& field) { field("sessions", s.sessions); }
};

// A slash command or skill the composer can offer.
struct ClaudeCommand {
    QString name;
    std::optional<QString> description;
    std::optional<QString> argumentHint;

    bool operator==(const ClaudeCommand&) const = default;
};

template <>
struct WireFields<ClaudeCommand> {
    static void visit(auto& c, auto&& field) {
        field("name", c.name);
        field("description", c.description);
        field("argumentHint", c.argumentHint);
    }
};

struct ClaudeCommands {
    QList<ClaudeCommand> commands;
};

template <>
struct WireFields<ClaudeCommands> {
    static void visit(auto& c, auto&& field) { field("commands", c.commands); }
};

// An agent definition a chat can use; its name is what "claude.setAgent" takes.
struct ClaudeAgent {
    QString name;
    QString description;
    std::optional<QString> model;
    QString source;  // "user" or "project", kept as text

    bool operator==(const ClaudeAgent&) const = default;
};

template <>
struct WireFields<ClaudeAgent> {
    static void visit(auto& a, auto&& field) {
        field("name", a.name);
        field("description", a.description);
        field("model", a.model);
        field("source", a.source);
    }
};

struct ClaudeAgents {
    QList<ClaudeAgent> agents;
};

template <>
struct WireFields<ClaudeAgents> {
    static void visit(auto& a, auto&& field) { field("agents", a.agents); }
};

// Hashing consistent with equality, over every member.
inline size_t qHash(const ChatQuestion::Option& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ChatSubagent::Step& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ChatEdit::Line& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ChatEdit& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ChatItem& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ClaudeSession& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ClaudeCommand& value, size_t seed = 0) {
    return hashFields(value, seed);
}
inline size_t qHash(const ClaudeAgent& value, size_t seed = 0) {
    return hashFields(value, seed);
}

}  // namespace lumvane::app
