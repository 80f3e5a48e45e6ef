// The frame every modal sheet shares: a window-modal dialog 520 wide and as tall as its content
// needs at that width, its content one leading-aligned column inset by 24, headed by a bold
// title marked as a header. Enter presses the focused button; elsewhere it presses the sheet's
// default button.
#pragma once

#include <QDialog>

class QEvent;
class QKeyEvent;
class QLabel;
class QVBoxLayout;

namespace lumvane::app {

// Enter or Return on a dialog whose focus is on one of its buttons: presses that button and
// takes the key (true). A screen-reader user hears the focused button and expects Enter to be
// it, not the dialog's default button. Check boxes and radio buttons are left out: Enter there
// is the dialog's default action, Space toggles them.
bool pressFocusedButton(QDialog& dialog, QKeyEvent& event);

class SheetFrame : public QDialog {
    Q_OBJECT

  public:
    SheetFrame(int spacing, QWidget* parent);

    QVBoxLayout* column() const { return column_; }

    // The title-3 heading, bold.
    static QLabel* heading(const QString& text, QWidget* parent);
    // A wrapping plain-text label in the secondary colour.
    static QLabel* secondaryText(const QString& text, QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // As tall as the content needs at the sheet's width.
    void fitHeight();

    QVBoxLayout* column_;
    int fittedHeight_ = -1;
};

}  // namespace lumvane::app
