/*
 * Swaps a field's text for a proposed one through a cursor edit, so the field's own undo history
 * holds what was there before. The notice wraps that edit in a flag: text changes during it are
 * its own, and a change at another time hides the note. Undoing through the button is such a
 * change too, so the note goes away by itself.
 */
#include "Lumvane/UI/Parts/ReplacedText.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace lumvane::app {

bool replaceAsOneStep(QPlainTextEdit& field, const QString& text) {
    // Read before the edit, while the old text is still there. Text of only spaces or line breaks
    // counts as nothing held.
    const bool held = !field.toPlainText().trimmed().isEmpty();
    // setPlainText would empty the undo history: an edit through a cursor is one step in it.
    QTextCursor cursor(field.document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    field.setTextCursor(cursor);
    return held;
}

ReplacedNotice::ReplacedNotice(QPlainTextEdit& field, AppModel& model, QWidget* parent)
    : QWidget(parent),
      field_(field),
      model_(model),
      label_(new QLabel(QStringLiteral("La propuesta de la IA ha reemplazado tu mensaje."), this)),
      undo_(new QPushButton(QStringLiteral("Deshacer"), this)) {
    setObjectName(QStringLiteral("replacedNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label_->setObjectName(QStringLiteral("replacedText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    followScaledFont(label_, TextStyle::Caption1);
    followSecondaryText(label_);
    undo_->setObjectName(QStringLiteral("undoReplace"));
    undo_->setAutoDefault(false);
    undo_->setAccessibleDescription(label_->text());
    row->addWidget(label_, 1);
    row->addWidget(undo_);
    hide();

    connect(undo_, &QPushButton::clicked, this, [this] {
        // While the note shows, the replacement is the latest edit, so one undo brings the typed
        // text back.
        field_.undo();
        field_.setFocus(Qt::OtherFocusReason);
    });
    connect(&field_, &QPlainTextEdit::textChanged, this, [this] {
        if (!replacing_) hide();
    });
}

void ReplacedNotice::replace(const QString& text) {
    // Compared before the edit: when the proposal equals what was typed, nothing was lost and no
    // note is due.
    const bool same = field_.toPlainText() == text;
    replacing_ = true;
    const bool held = replaceAsOneStep(field_, text);
    replacing_ = false;
    if (!held || same) {
        hide();
        return;
    }
    show();
    model_.announce(label_->text());
}

}  // namespace lumvane::app
