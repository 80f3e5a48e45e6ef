// The pieces every settings pane is made of: its title, dividers, notes, labelled rows, switch
// rows and status lines, in the scaled fonts.
#pragma once

#include "Lumvane/UI/Look/ScaledFont.h"

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QString>

class QFrame;
class QWidget;

namespace lumvane::app {

class SymbolView;

// The pane's title: headline, semibold, a header for assistive technology.
QLabel* paneTitle(const QString& text, QWidget* parent);
// A sub-heading of the pane: subheadline made medium.
QLabel* paneSubheading(const QString& text, QWidget* parent);
QFrame* paneDivider(QWidget* parent);
// A wrapping note in the secondary colour; rich text when `html`.
QLabel* paneNote(const QString& text, TextStyle style, QWidget* parent, bool html = false);
// A switch named by its label.
QCheckBox* paneSwitch(const QString& text, QWidget* parent);

// A row "label … value"; the value is selectable and carries the label as its accessible
// name.
class LabelledRow : public QWidget {
    Q_OBJECT

  public:
    LabelledRow(const QString& label, const QString& value, QWidget* parent);

    QLabel* valueLabel() const { return value_; }
    void setValue(const QString& value);

  private:
    QLabel* value_;
};

// A symbol and a text in one colour (found, not found, saved).
class StatusLine : public QWidget {
    Q_OBJECT

  public:
    // `color` is an accent, shaded to read in the palette shown; invalid: the secondary colour.
    StatusLine(const QString& symbol, const QString& text, const QColor& color, QWidget* parent);

    QLabel* textLabel() const { return text_; }
    QString symbol() const { return symbol_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QColor shownColor() const;

    QString symbol_;
    QColor color_;
    SymbolView* icon_;
    QLabel* text_;
};

}  // namespace lumvane::app
