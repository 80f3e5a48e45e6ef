// The sheet of a risky operation: what it will do, how risky it is, and a confirm button that
// a possible loss of work keeps disabled until the user says they understand.
#pragma once

#include "Lumvane/ModelTypes.h"
#include "Lumvane/UI/Parts/SheetFrame.h"

#include <QColor>
#include <QFrame>

class QCheckBox;
class QPushButton;

namespace lumvane::app {

class AppModel;
class ElidedLabel;
class SymbolView;

// The symbol and colour of the header icon for a risk.
struct RiskLook {
    QString symbol;
    QColor color;
};
RiskLook riskLook(OperationPreview::Risk risk);

// «Se enviarán a origin (https://…)»: the remote's name and push address as written, with the
// password of the address hidden and direction controls shown.
QString pushDestinationText(const Remote& remote);

// A rounded strip in a colour at low opacity (the stat pills and warning rows).
class TintedFrame : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color)

  public:
    TintedFrame(const QColor& color, QWidget* parent);
    QColor color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

// Opens with the focus on «Cancelar»: Enter or Space at once changes nothing.
class PreviewSheet : public SheetFrame {
    Q_OBJECT

  public:
    // Closing the sheet by any means clears the model's pending preview.
    PreviewSheet(AppModel& model, PendingPreview pending, QWidget* parent = nullptr);

    SymbolView* riskIcon() const { return riskIcon_; }
    QCheckBox* acknowledgement() const { return acknowledged_; }
    // None when the operation cannot proceed.
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Where a push goes, shortened with the whole text as its tooltip; none for other
    // operations and when the remote is not known.
    ElidedLabel* destinationLabel() const { return destination_; }

  private:
    void addPills();
    void addList(const QString& title, const QStringList& items, const QColor& color);
    void addCommits();
    void confirmNow();

    AppModel& model_;
    PendingPreview pending_;
    SymbolView* riskIcon_ = nullptr;
    QCheckBox* acknowledged_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    ElidedLabel* destination_ = nullptr;
};

}  // namespace lumvane::app
