/*
 * Cleans an error's texts for display and shows them in a message box whose extra buttons depend
 * on the error. The constructor adds the buttons, the findings and the details; the caller may
 * then ask for the lock's removal to be offered, at once or after a timer. Once the alert is
 * closed, the caller learns from the "asked" methods which button closed it. The note about the
 * lock and the list of processes share one label, which is rebuilt whenever the note changes.
 */
#include "Lumvane/UI/Window/ErrorAlert.h"

#include "Lumvane/AddressSecrets.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/TabOrder.h"
#include "Lumvane/UI/Window/AlertDetails.h"
#include "Lumvane/UI/Window/BusyText.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace lumvane::app {

QString alertDetail(const std::optional<QString>& detail) {
    if (!detail || detail->isEmpty()) return {};
    QString kept;
    kept.reserve(detail->size());
    for (QStringView line : QStringView(*detail).split(u'\n')) {
        // What a terminal shows of a line rewritten with "\r" (git's progress): its last form.
        while (line.endsWith(u'\r')) line.chop(1);
        // "10%\r50%\rdone\r" first loses its last "\r" and then keeps only "done". Without any
        // "\r" lastIndexOf gives -1, so the whole line stays.
        line = line.mid(line.lastIndexOf(u'\r') + 1);
        for (const QChar c : line)
            if (c.category() != QChar::Other_Control || c == u'\t') kept += c;
        kept += u'\n';
    }
    // The loop ends every line with a break, the last one too, which is one more than the text
    // had.
    kept.chop(1);
    // Control characters are gone by now, so none can break up an address before its user part is
    // looked for.
    return visibleInvisibles(hideAddressSecrets(kept));
}

bool detailsShownAtOnce(const AgentError& error) {
    // The decision hangs on this exact phrase: a message worded otherwise leaves the details
    // closed.
    return error.message.contains(QStringLiteral("en los detalles"));
}

QString alertMessage(const QString& message) {
    // Only paired marks are code marks; a lone one is part of the text.
    QString shown;
    shown.reserve(message.size());
    qsizetype at = 0;
    while (at < message.size()) {
        // "Usa `a` y `b" becomes "Usa a y `b": the first pair loses its marks, and the last mark
        // finds no partner, so the rest is added unchanged.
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
    return visibleInvisibles(hideAddressSecrets(shown));
}

// The whole sentence has to match, so this text must change together with the engine's.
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
    // Return and Esc both lead to this button, so neither starts an explanation, a removal or a
    // change of settings.
    setDefaultButton(qobject_cast<QPushButton*>(ok_));
    setEscapeButton(ok_);
    showFindings();
    const QString detail = alertDetail(error_.detail);
    // A detail of nothing but blanks counts as none and gets no area.
    if (!detail.trimmed().isEmpty()) {
        details_ = new AlertDetails(detail, detailsShownAtOnce(error_), this);
        placeDetails();
    }
}

void ErrorAlert::showEvent(QShowEvent* event) {
    // The message box lays itself out again when its icon or texts change.
    placeDetails();
    QMessageBox::showEvent(event);
}

// Runs again on each show: if the box has rebuilt its grid, the details are put back, otherwise
// only the Tab order is renewed. The parts are found by Qt's internal object names; if one is not
// found, the layout stays as it is.
void ErrorAlert::placeDetails() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox"));
    auto* message = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!details_ || !grid || !box || !message) return;
    if (grid->indexOf(details_) < 0) {
        int row = 0, column = 0, rows = 0, columns = 0;
        const int boxAt = grid->indexOf(box);
        if (boxAt < 0) return;
        grid->getItemPosition(boxAt, &row, &column, &rows, &columns);
        int messageRow = 0, messageColumn = 0, unused = 0;
        grid->getItemPosition(grid->indexOf(message), &messageRow, &messageColumn, &unused,
                              &unused);
        // The button box gives up its row to the details: from row 2 it would go to row 3.
        // Removing it from the grid does not delete it.
        grid->removeWidget(box);
        // Under the message, in its column; the buttons a row lower.
        grid->addWidget(details_, row, messageColumn, 1, grid->columnCount() - messageColumn);
        grid->addWidget(box, row + 1, column, rows, columns);
    }
    chainTabStops({details_, box});
}

QLabel* ErrorAlert::detailLabel() const {
    return findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

bool ErrorAlert::explanationAsked() const {
    // The first test matters: with no such button and nothing clicked, both pointers would be null
    // and compare equal.
    return explain_ && clickedButton() == explain_;
}

std::optional<QString> ErrorAlert::settingsAsked() const {
    if (!settings_ || clickedButton() != settings_) return std::nullopt;
    return settingsSectionFor(error_);
}

void ErrorAlert::offerLockRemoval(std::chrono::seconds after) {
    // Where a git works, the engine keeps the lock: nothing is offered.
    if (removeLock_ || lockOffer_ || !error_.lock || gitAtWork(error_.processes)) return;
    const std::optional<qint64> age = error_.lock->ageSeconds;
    // A lock without a known age is offered at once. With `after` at 60 seconds, a lock aged 60 is
    // offered too, while one aged 15 waits 45 seconds.
    if (!age || *age >= after.count()) {
        addLockRemoval();
        return;
    }
    const qint64 left = after.count() - *age;
    lockOfferNote_ = lockOfferText(left);
    showFindings();
    // The timer is a child of the alert, so it cannot fire after the alert is gone. It also marks
    // the offer as pending, so a second call does nothing.
    lockOffer_ = new QTimer(this);
    lockOffer_->setSingleShot(true);
    connect(lockOffer_, &QTimer::timeout, this, [this] {
        addLockRemoval();
        emit lockRemovalOffered();
    });
    lockOffer_->start(std::chrono::seconds(left));
}

void ErrorAlert::addLockRemoval() {
    // The button box hides and shows its buttons again to lay them out, which moves the
    // keyboard off the focused one: it goes back there.
    const QPointer<QWidget> focused = focusWidget();
    removeLock_ = addButton(QStringLiteral("Quitar el bloqueo\u2026"), QMessageBox::ActionRole);
    removeLock_->setObjectName(QStringLiteral("removeLockButton"));
    if (focused && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
    // Replaces the note that announced the wait, if there was one.
    lockOfferNote_ = lockOfferText(std::nullopt);
    showFindings();
}

// Builds the text anew from the processes and the current note, so an old note never stays beside
// a new one. With neither, no label is created.
void ErrorAlert::showFindings() {
    QStringList findings;
    if (const QString processes = busyProcessesText(error_.processes); !processes.isEmpty())
        findings << processes;
    if (!lockOfferNote_.isEmpty()) findings << lockOfferNote_;
    if (findings.isEmpty()) return;
    setInformativeText(findings.join(QLatin1Char('\n')));
    // Names and command lines are outside text.
    if (QLabel* label = detailLabel()) label->setTextFormat(Qt::PlainText);
}

std::optional<BlockingLock> ErrorAlert::lockRemovalAsked() const {
    // As with the other buttons, a missing button must not match a missing click.
    if (!removeLock_ || clickedButton() != removeLock_) return std::nullopt;
    return error_.lock;
}

}  // namespace lumvane::app
