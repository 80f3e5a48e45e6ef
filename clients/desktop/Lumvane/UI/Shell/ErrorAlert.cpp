/*
 * Shows an engine error as a window-modal warning: the message as title and text, the detail below
 * it with URL passwords masked and its length limited, and an optional button asking for an
 * explanation. Once the box has been answered, explanationAsked() tells whether that button was
 * the one clicked.
 */
#include "Lumvane/UI/Shell/ErrorAlert.h"

#include "Lumvane/UrlPasswords.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBoundaryFinder>

namespace lumvane::app {

QString alertDetail(const std::optional<QString>& detail) {
    if (!detail || detail->isEmpty()) return {};
    // Masking comes before cutting, since a cut through a URL could leave a password in a form the
    // masking no longer recognises.
    const QString masked = hideUrlPasswords(*detail);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, masked);
    // Counts graphemes, not UTF-16 units, so the cut never splits an emoji or a combined letter.
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == kAlertDetailLength) return masked.left(graphemes.position());
    }
    return masked;
}

ErrorAlert::ErrorAlert(AgentError error, bool offerExplanation, QWidget* parent)
    : QMessageBox(parent), error_(std::move(error)) {
    setObjectName(QStringLiteral("errorAlert"));
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    // Engine messages can hold anything, markup included: it is shown as written.
    setTextFormat(Qt::PlainText);
    setWindowTitle(error_.message);
    setText(error_.message);
    const QString detail = alertDetail(error_.detail);
    if (!detail.isEmpty()) {
        setInformativeText(detail);
        // Qt guesses the format of the informative text on its own.
        if (QLabel* label = detailLabel()) label->setTextFormat(Qt::PlainText);
    }
    if (offerExplanation) {
        explain_ = addButton(QStringLiteral("Explicar con IA"), QMessageBox::ActionRole);
        explain_->setObjectName(QStringLiteral("explainButton"));
    }
    ok_ = addButton(QStringLiteral("Aceptar"), QMessageBox::RejectRole);
    ok_->setObjectName(QStringLiteral("okButton"));
    setDefaultButton(qobject_cast<QPushButton*>(ok_));
    setEscapeButton(ok_);
}

QLabel* ErrorAlert::detailLabel() const {
    return findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

// clickedButton() is null before any click, so explain_ is tested first to keep a missing button
// from matching it.
bool ErrorAlert::explanationAsked() const {
    return explain_ && clickedButton() == explain_;
}

}  // namespace lumvane::app
