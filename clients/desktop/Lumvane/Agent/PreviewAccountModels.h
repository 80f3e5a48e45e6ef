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
    enum class Risk { None, Low, Medium, High };

    QString operation;
    QString title;
    QString summary;
    Risk risk = Risk::Low;
    bool dataLoss = false;
    bool canProceed = false;
    qint64 commitCount = 0;
    QList<Commit> commits;  // may hold fewer than commitCount
    qint64 fileCount = 0;
    QStringList files;                     // may hold fewer than fileCount
    std::optional<QStringList> conflicts;  // none: no prediction; empty: none predicted
    bool fastForward = false;
    QStringList warnings;
    QString token;

    const QString& identity() const { return token; }
};

template <>
struct EnumTexts<OperationPreview::Risk> {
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

    bool operator==(const PublishInfo&) const = default;
};

struct PublishResult {
    QString url;
    QString cloneUrl;

    bool operator==(const PublishResult&) const = default;
};

struct DeviceCode {
    QString userCode;
    QString verificationUri;
    qint64 expiresIn = 0;  // seconds
    qint64 interval = 0;   // least seconds between two polls

    const QString& identity() const { return userCode; }
    bool operator==(const DeviceCode&) const = default;
};

struct GitHubLogin {
    QString token;
    QString username;
};

struct UsernameResult {
    QString username;
};

struct Identity {
    std::optional<QString> name;
    std::optional<QString> email;
};

struct AIStatus {
    bool configured = false;
    std::optional<QString> provider;  // free text
    std::optional<bool> claudeCodeAvailable;
};

struct MessageResult {
    QString message;
};

struct TextResult {
    QString text;
};

OperationPreview readWire(WireReader&, const Json&, const WirePath&, Tag<OperationPreview>);
PublishInfo readWire(WireReader&, const Json&, const WirePath&, Tag<PublishInfo>);
PublishResult readWire(WireReader&, const Json&, const WirePath&, Tag<PublishResult>);
DeviceCode readWire(WireReader&, const Json&, const WirePath&, Tag<DeviceCode>);
GitHubLogin readWire(WireReader&, const Json&, const WirePath&, Tag<GitHubLogin>);
UsernameResult readWire(WireReader&, const Json&, const WirePath&, Tag<UsernameResult>);
Identity readWire(WireReader&, const Json&, const WirePath&, Tag<Identity>);
AIStatus readWire(WireReader&, const Json&, const WirePath&, Tag<AIStatus>);
MessageResult readWire(WireReader&, const Json&, const WirePath&, Tag<MessageResult>);
TextResult readWire(WireReader&, const Json&, const WirePath&, Tag<TextResult>);

}  // namespace lumvane::app
