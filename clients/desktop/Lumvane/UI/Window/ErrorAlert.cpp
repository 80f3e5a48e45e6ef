#include "Lumvane/UI/Window/ErrorAlert.h"

#include "Lumvane/UrlPasswords.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBoundaryFinder>

namespace lumvane::app {

QString alertDetail(const std::optional<QString>& detail) {
    if (!detail || detail->isEmpty()) return {};
    const QString masked = hideUrlPasswords(*detail);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, masked);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == kAlertDetailLength) return masked.left(graphemes.position());
    }
    return masked;
}

QString alertMessage(const QString& message) {
    // Only paired marks are code marks; a lone one is part of the text.
    QString shown;
    shown.reserve(message.size());
    qsizetype at = 0;
    while (at < message.size()) {
        const qsizetype open = message.indexOf(QLatin1Char('`'), at);
        const qsizetype close = open < 0 ? -1 : message.indexOf(QLatin1Char('`'), open + 1);
        if (close < 0) {
            shown += QStringView(message).mid(at);
            break;
        }
        shown += QStringView(message).mid(at, open - at);
        shown += QStringView(message).mid(open + 1, close - open - 1);
        at = close + 1;
    }
    return shown;
}

std::optional<QString> settingsSectionFor(const AgentError& error) {
    // The engine's refusal of a commit (or of the assistant's commit) without an identity.
    if (error.message ==
        QLatin1String("Configura tu nombre y correo de Git en Ajustes antes de hacer commit."))
        return QStringLiteral("Git");
    return std::nullopt;
}

ErrorAlert::ErrorAlert(AgentError error, bool offerExplanation, QWidget* parent)
    : QMessageBox(parent), error_(std::move(error)) {
    setObjectName(QStringLiteral("errorAlert"));
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    // Engine messages can hold anything, markup included: it is shown as written.
    setTextFormat(Qt::PlainText);
    setWindowTitle(alertMessage(error_.message));
    setText(alertMessage(error_.message));
    if (offerExplanation) {
        explain_ = addButton(QStringLiteral("Explicar con IA"), QMessageBox::ActionRole);
        explain_->setObjectName(QStringLiteral("explainButton"));
    }
    if (settingsSectionFor(error_)) {
        settings_ = addButton(QStringLiteral("Ir a Ajustes"), QMessageBox::ActionRole);
        settings_->setObjectName(QStringLiteral("settingsButton"));
    }
    ok_ = addButton(QStringLiteral("Aceptar"), QMessageBox::RejectRole);
    ok_->setObjectName(QStringLiteral("okButton"));
    setDefaultButton(qobject_cast<QPushButton*>(ok_));
    setEscapeButton(ok_);
}

QLabel* ErrorAlert::detailLabel() const {
    return findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

bool ErrorAlert::explanationAsked() const {
    return explain_ && clickedButton() == explain_;
}

std::optional<QString> ErrorAlert::settingsAsked() const {
    if (!settings_ || clickedButton() != settings_) return std::nullopt;
    return settingsSectionFor(error_);
}

void ErrorAlert::offerLockRemoval(std::chrono::seconds after) {
    if (removeLock_ || !error_.lock || error_.lock->ageSeconds < after.count()) return;
    removeLock_ = addButton(QStringLiteral("Quitar el bloqueo\u2026"), QMessageBox::ActionRole);
    removeLock_->setObjectName(QStringLiteral("removeLockButton"));
}

std::optional<BlockingLock> ErrorAlert::lockRemovalAsked() const {
    if (!removeLock_ || clickedButton() != removeLock_) return std::nullopt;
    return error_.lock;
}

}  // namespace lumvane::app
