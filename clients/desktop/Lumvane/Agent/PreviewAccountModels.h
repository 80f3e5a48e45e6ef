/*
 * Defines the value types for these replies and, beside each, a WireFields specialization that
 * lists its wire keys with the members they belong to. The structs hold data only; the readWire
 * overloads that fill them repeat the same keys. A new member therefore needs a line in the
 * struct, in visit and in readWire, with the key spelled alike in the last two.
 */
#pragma once

// What the engine answers to previews, publishing, GitHub sign-in, the Git identity and AI.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Lumvane/Agent/HistoryModels.h"
#include "Lumvane/Agent/WireDecoding.h"

namespace lumvane::app {

// What a risky operation will do; its token goes back as "previewToken" on confirmation.
struct OperationPreview {
    // Each value needs its wire text in the EnumTexts table below.
    enum class Risk { None, Low, Medium, High };

    QString operation;
    QString title;
    QString summary;
    // A default-built preview is rated Low, not None, and canProceed starts false, so it never
    // claims that the operation may go ahead.
    Risk risk = Risk::Low;
    bool dataLoss = false;
    bool canProceed = false;
    // The full total, to be shown instead of the list's size: with commitCount 250 and 100 commits
    // listed, 150 are known only by number. fileCount and files relate in the same way.
    qint64 commitCount = 0;
    QList<Commit> commits;  // may hold fewer than commitCount
    qint64 fileCount = 0;
    QStringList files;                     // may hold fewer than fileCount
    std::optional<QStringList> conflicts;  // none: no prediction; empty: none predicted
    bool fastForward = false;
    QStringList warnings;
    QString token;

    // Returns a reference into this struct, valid only while the preview lives. Two previews with
    // equal titles and files still differ when their tokens do.
    const QString& identity() const { return token; }
};

template <>
struct WireFields<OperationPreview> {
    // Taking the struct as auto& lets one list serve const and mutable objects, so a callback can
    // either read the members or write them.
    static void visit(auto& preview, auto&& field) {
        field("operation", preview.operation);
        field("title", preview.title);
        field("summary", preview.summary);
        field("risk", preview.risk);
        field("dataLoss", preview.dataLoss);
        field("canProceed", preview.canProceed);
        field("commitCount", preview.commitCount);
        field("commits", preview.commits);
        field("fileCount", preview.fileCount);
        field("files", preview.files);
        field("conflicts", preview.conflicts);
        field("fastForward", preview.fastForward);
        field("warnings", preview.warnings);
        field("token", preview.token);
    }
};

template <>
struct EnumTexts<OperationPreview::Risk> {
    // The size is spelled out: a fifth row would not compile, but a missing one would, leaving a
    // filler row of Risk::None with an empty text.
    static constexpr std::array<std::pair<OperationPreview::Risk, std::string_view>, 4> cases{{
        {OperationPreview::Risk::None, "none"},
        {OperationPreview::Risk::Low, "low"},
        {OperationPreview::Risk::Medium, "medium"},
        {OperationPreview::Risk::High, "high"},
    }};
};

struct PublishInfo {
    std::optional<QString> username;
    QString suggestedName;
    std::optional<QString> blocker;  // free text, e.g. "hasRemote" or "noAccount"
    std::optional<QString> message;

    // Compares every member; a none optional equals another none but differs from an empty string.
    bool operator==(const PublishInfo&) const = default;
};

template <>
struct WireFields<PublishInfo> {
    static void visit(auto& info, auto&& field) {
        field("username", info.username);
        field("suggestedName", info.suggestedName);
        field("blocker", info.blocker);
        field("message", info.message);
    }
};

struct PublishResult {
    QString url;
    QString cloneUrl;

    bool operator==(const PublishResult&) const = default;
};

template <>
struct WireFields<PublishResult> {
    static void visit(auto& result, auto&& field) {
        field("url", result.url);
        field("cloneUrl", result.cloneUrl);
    }
};

// One attempt at device sign-in: the user enters userCode at verificationUri while the app polls.
// With expiresIn 900 and interval 5, about 180 polls fit before the code lapses.
struct DeviceCode {
    QString userCode;
    QString verificationUri;
    qint64 expiresIn = 0;  // seconds
    qint64 interval = 0;   // least seconds between two polls

    const QString& identity() const { return userCode; }
    bool operator==(const DeviceCode&) const = default;
};

template <>
struct WireFields<DeviceCode> {
    static void visit(auto& code, auto&& field) {
        field("userCode", code.userCode);
        field("verificationUri", code.verificationUri);
        field("expiresIn", code.expiresIn);
        field("interval", code.interval);
    }
};

struct GitHubLogin {
    QString token;
    QString username;
};

template <>
struct WireFields<GitHubLogin> {
    static void visit(auto& login, auto&& field) {
        field("token", login.token);
        field("username", login.username);
    }
};

struct UsernameResult {
    QString username;
};

template <>
struct WireFields<UsernameResult> {
    static void visit(auto& result, auto&& field) { field("username", result.username); }
};

// Either part may be none on its own, so check both before relying on them.
struct Identity {
    std::optional<QString> name;
    std::optional<QString> email;
};

template <>
struct WireFields<Identity> {
    static void visit(auto& identity, auto&& field) {
        field("name", identity.name);
        field("email", identity.email);
    }
};

// Only configured is sure to be known; the other two may be none.
struct AIStatus {
    bool configured = false;
    std::optional<QString> provider;  // free text
    std::optional<bool> claudeCodeAvailable;
};

template <>
struct WireFields<AIStatus> {
    static void visit(auto& status, auto&& field) {
        field("configured", status.configured);
        field("provider", status.provider);
        field("claudeCodeAvailable", status.claudeCodeAvailable);
    }
};

// Same shape as TextResult, but a type of its own because the wire key differs: "message" here,
// "text" there.
struct MessageResult {
    QString message;
};

template <>
struct WireFields<MessageResult> {
    static void visit(auto& result, auto&& field) { field("message", result.message); }
};

struct TextResult {
    QString text;
};

template <>
struct WireFields<TextResult> {
    static void visit(auto& result, auto&& field) { field("text", result.text); }
};

}  // namespace lumvane::app
