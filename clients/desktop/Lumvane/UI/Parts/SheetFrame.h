// The frame every modal sheet shares: a window-modal dialog 520 wide, its content one
// leading-aligned column inset by 24, headed by a bold title marked as a header.
#pragma once

#include <QDialog>

class QLabel;
class QVBoxLayout;

namespace lumvane::app {

class SheetFrame : public QDialog {
    Q_OBJECT

  public:
    SheetFrame(int spacing, QWidget* parent);

    QVBoxLayout* column() const { return column_; }

    // The title-3 heading, bold.
    static QLabel* heading(const QString& text, QWidget* parent);
    // A wrapping plain-text label in the secondary colour.
    static QLabel* secondaryText(const QString& text, QWidget* parent);

  private:
    QVBoxLayout* column_;
};

}  // namespace lumvane::app
