#pragma once

// The value types the application model declares beside itself.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>

#include "Lumvane/Agent/AgentError.h"
#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/Agent/PreviewAccountModels.h"

namespace lumvane::app {

// The detail screens of the main window, in menu order.
enum class Screen { Home, Changes, History, Branches, Remotes, Conflicts, Code, Settings };

// The banner of one long operation.
struct ProgressInfo {
    QString opId;  // the request id that "operation.progress" and "operation.cancel" name
    QString title;
    QString stage;
    std::optional<qint64> percent;
    bool cancellable = false;

    bool operator==(const ProgressInfo&) const = default;
};

// How an action body ends: completed, or with the failure to show.
using Outcome = CallResult<Done>;

inline Outcome completed() {
    return Done{};
}

// What confirming a preview runs: the preview's token and the repository it was made for,
// which the action sends as "repositoryId" so that it never lands on another repository.
using PreviewAction = std::function<QCoro::Task<Outcome>(QString token, QString repositoryId)>;

// What came of removing a lock file on the user's word.
enum class LockRemovalOutcome {
    Kept,     // the engine refused: its reason is the model's error
    Removed,  // gone; the action that met it cannot be sent again as it was
    Retried,  // gone, and the action that met it ran again
};

// An action started again as the user started it (the same arguments, its preview shown again
// where it has one); empty for one that cannot be.
using Retry = std::function<QCoro::Task<void>()>;

// A previewed risky operation waiting for the user's confirmation. No equality: every
// assignment of the model's `pending` notifies.
struct PendingPreview {
    QUuid id = QUuid::createUuid();
    OperationPreview preview;
    QString confirmTitle;
    bool destructive = false;
    PreviewAction action;
    Retry retry;                   // the action that made the preview
    QString repositoryId;          // the repository open when the preview was made
    std::optional<Remote> remote;  // where a push goes, when it is known
};

// The AI providers, in the order the settings offer them.
enum class AIProvider { ClaudeCode, OpenRouter, OpenAI, Custom };

inline constexpr std::array<AIProvider, 4> kAllAIProviders{
    AIProvider::ClaudeCode, AIProvider::OpenRouter, AIProvider::OpenAI, AIProvider::Custom};

// "claude-code", "openrouter", "openai" or "custom".
QString aiProviderText(AIProvider provider);
// None for any other text.
std::optional<AIProvider> aiProviderFromText(const QString& text);

}  // namespace lumvane::app
