/*
 * Keeps a text field as tall as its content needs. Content changes, resizes, font changes and new
 * placeholders lead to updateHeight(), which counts laid-out lines, clamps the count and, only
 * when it differs from the stored one, asks the parent layout to measure again. That layout then
 * reads sizeHint(), which turns the stored count into pixels. Key presses meet `keyHandler` in
 * event(), ahead of the base class.
 */
#include "Lumvane/UI/Code/DraftEdit.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace lumvane::app {

DraftEdit::DraftEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(4);
    // The field sits on the input box's own background.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    setBackgroundVisible(false);
    connect(document(), &QTextDocument::contentsChanged, this, &DraftEdit::updateHeight);
    updateHeight();
}

// Overridden here rather than in keyPressEvent() because QWidget::event() spends Tab on moving the
// focus before keyPressEvent() would run.
bool DraftEdit::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && keyHandler) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        if ((code == Qt::Key_Tab || code == Qt::Key_Return || code == Qt::Key_Enter) &&
            keyHandler(key)) {
            key->accept();
            return true;
        }
    }
    const bool handled = QPlainTextEdit::event(event);
    // A new text size wraps the placeholder again.
    if (event->type() == QEvent::FontChange) updateHeight();
    return handled;
}

void DraftEdit::setPlaceholder(const QString& text) {
    if (placeholderText() == text) return;
    setPlaceholderText(text);
    updateHeight();
}

int DraftEdit::placeholderLines() const {
    if (placeholderText().isEmpty() || !document()->isEmpty()) return 0;
    // Drawn word-wrapped from the document margin to the viewport's right edge.
    const int width = viewport()->width() - int(document()->documentMargin());
    if (width <= 0) return 0;
    // The height of 1 << 20 is only room to wrap in, so that the width alone decides the line
    // count.
    const QRect bounds = fontMetrics().boundingRect(
        QRect(0, 0, width, 1 << 20), Qt::AlignTop | Qt::TextWordWrap, placeholderText());
    const int line = std::max(fontMetrics().lineSpacing(), 1);
    // Rounds up to whole lines: 35 pixels at 17 a line give (35 + 16) / 17 = 3.
    return (bounds.height() + line - 1) / line;
}

void DraftEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}

QSize DraftEdit::sizeHint() const {
    const int line = fontMetrics().lineSpacing();
    const int margins = int(2 * document()->documentMargin()) + contentsMargins().top() +
                        contentsMargins().bottom();
    return {200, shownLines_ * line + margins};
}

void DraftEdit::updateHeight() {
    // Lines as laid out at the current width, wrapped lines counted.
    int lines = 0;
    // A block without a layout yet counts as one line.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        lines += (layout && layout->lineCount() > 0) ? layout->lineCount() : 1;
    }
    const int wanted = std::clamp(std::max(lines, placeholderLines()), kMinLines, kMaxLines);
    // Stopping at an unchanged count also ends the loop in which a new geometry causes a resize,
    // which calls this again.
    if (wanted == shownLines_) return;
    shownLines_ = wanted;
    updateGeometry();
}

}  // namespace lumvane::app
