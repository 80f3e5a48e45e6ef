// The one alert that shows the model's errors: the Spanish message as its title, an offer to
// have the AI explain the error, and for an error that a setting mends, the way to that
// setting. The detail (git's own output, the remote's lines of a refused push) is English and
// meant for the curious and for the AI: it waits behind «Mostrar detalles», shown at once when
// the message sends the reader to it.
#pragma once

#include "Lumvane/Agent/AgentError.h"

#include <QMessageBox>

#include <chrono>
#include <optional>

class QLabel;
class QShowEvent;
class QTimer;

namespace lumvane::app {

class AlertDetails;

// The detail as the alert shows it: the user part of addresses hidden, invisible characters
// (visibleInvisibles: direction controls, U+200B, U+FEFF, U+2028…) written out, a line rewritten
// with carriage returns as its last form, other control characters but line breaks and tabs
// left out; empty when there is none. Whole: the engine bounds what it sends.
QString alertDetail(const std::optional<QString>& detail);
// Whether the message sends the reader to the details («…Su motivo está en los detalles.»).
bool detailsShownAtOnce(const AgentError& error);
// A message as the user reads it: the code marks of inline names (`..`) left out, and the user
// part of addresses and invisible characters as in the detail.
QString alertMessage(const QString& message);
// The settings section that mends the error ("Git" for a commit refused for want of a name and
// e-mail); none for any other error.
std::optional<QString> settingsSectionFor(const AgentError& error);

class ErrorAlert : public QMessageBox {
    Q_OBJECT

  public:
    // Window-modal on `parent`; "Explicar con IA" only when `offerExplanation`.
    ErrorAlert(AgentError error, bool offerExplanation, QWidget* parent);

    const AgentError& error() const { return error_; }
    // None when the AI is not configured.
    QAbstractButton* explainButton() const { return explain_; }
    QAbstractButton* okButton() const { return ok_; }
    // "Ir a Ajustes"; none when no setting mends the error.
    QAbstractButton* settingsButton() const { return settings_; }
    // The label under the title; none, as the detail shows in its own area.
    QLabel* detailLabel() const;
    // The details area under the message; none when the error has no detail.
    AlertDetails* details() const { return details_; }
    // Whether the alert was closed with "Explicar con IA".
    bool explanationAsked() const;
    // The section to open when the alert was closed with "Ir a Ajustes"; none otherwise.
    std::optional<QString> settingsAsked() const;

    // Adds "Quitar el bloqueo…" when the error carries a lock file at least `after` old, or
    // dated in the future, and names no git at work. A younger lock is offered once it is
    // `after` old: meanwhile the alert says when.
    void offerLockRemoval(std::chrono::seconds after);
    // "Quitar el bloqueo…"; none unless offered.
    QAbstractButton* removeLockButton() const { return removeLock_; }
    // The lock to remove when the alert was closed with "Quitar el bloqueo…"; none otherwise.
    std::optional<BlockingLock> lockRemovalAsked() const;

  signals:
    // "Quitar el bloqueo…" came once the lock was old enough, while the alert showed.
    void lockRemovalOffered();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Puts the details between the message and the buttons, first in the Tab order.
    void placeDetails();
    void addLockRemoval();
    // Under the title: the processes the engine found at work, and when the lock may go.
    void showFindings();

    AgentError error_;
    AlertDetails* details_ = nullptr;
    QAbstractButton* explain_ = nullptr;
    QAbstractButton* settings_ = nullptr;
    QAbstractButton* ok_ = nullptr;
    QAbstractButton* removeLock_ = nullptr;
    QTimer* lockOffer_ = nullptr;
    QString lockOfferNote_;
};

}  // namespace lumvane::app
