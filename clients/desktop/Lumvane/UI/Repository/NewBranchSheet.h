// The sheet that names a new branch of the open repository and says whether to switch to it.
// It closes itself once the model has created the branch; a failure leaves it open as typed.
#pragma once

#include "Lumvane/UI/Parts/SheetFrame.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumvane::app {

class AppModel;

class NewBranchSheet : public SheetFrame {
    Q_OBJECT

  public:
    explicit NewBranchSheet(AppModel& model, QWidget* parent = nullptr);

    QLabel* explanation() const { return explanation_; }
    QLineEdit* nameField() const { return name_; }
    QCheckBox* checkoutToggle() const { return checkout_; }
    QPushButton* createButton() const { return create_; }
    // "Una rama es … Se creará a partir de <rama>." for the status shown.
    static QString explanationFor(const std::optional<QString>& branch);
    // Whether a create request sent from this sheet is running.
    bool creating() const { return creating_; }

  private:
    void follow();
    void createNow();
    friend QCoro::Task<void> createFromSheet(QPointer<NewBranchSheet>, AppModel*, QString, bool);

    AppModel& model_;
    QLabel* explanation_;
    QLineEdit* name_;
    QCheckBox* checkout_;
    QPushButton* create_;
    bool creating_ = false;
};

}  // namespace lumvane::app
