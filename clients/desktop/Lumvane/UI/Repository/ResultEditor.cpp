/*
 * Lets the keyboard leave a text editor that keeps Tab for itself, by handling Ctrl+Tab before the
 * base class sees it.
 */
#include "Lumvane/UI/Repository/ResultEditor.h"

#include <QKeyEvent>

namespace lumvane::app {

ResultEditor::ResultEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setAccessibleDescription(keysHelp());
}

QString ResultEditor::keysHelp() {
    return QStringLiteral(
        "Tab escribe una tabulación. Ctrl+Tab pasa al control siguiente y Ctrl+Mayús+Tab, al "
        "anterior.");
}

void ResultEditor::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so that it does not count as an extra modifier below; Alt or Meta
    // still sends the key to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && modifiers.testFlag(Qt::ControlModifier) &&
        !(modifiers & ~(Qt::ControlModifier | Qt::ShiftModifier))) {
        // Qt's own move, which this editor turns down for Tab while it writes tabs.
        const bool back = event->key() == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier);
        // Naming QWidget skips the override in QPlainTextEdit.
        QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace lumvane::app
