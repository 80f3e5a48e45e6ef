/*
 * Builds the form for a new branch and hands the request to the model. follow() runs once during
 * construction and again when the typed name or the model's status changes, refreshing the
 * explanation and the create button. A press on that button passes through createNow() to the
 * coroutine createFromSheet(); creating_ is set before the request and cleared when its answer
 * comes.
 */
#include "Lumvane/UI/Repository/NewBranchSheet.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Parts/ScreenParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {

QCoro::Task<void> createFromSheet(QPointer<NewBranchSheet> sheet, AppModel* model, QString name,
                                  bool checkout) {
    const bool created = co_await model->createBranch(name, checkout);
    // The sheet may have been destroyed while the request ran; the QPointer is then null and its
    // members must not be touched.
    if (!sheet) co_return;
    sheet->creating_ = false;
    if (created) sheet->accept();
}

NewBranchSheet::NewBranchSheet(AppModel& model, QWidget* parent)
    : SheetFrame(14, parent), model_(model) {
    setObjectName(QStringLiteral("newBranchSheet"));
    setWindowTitle(QStringLiteral("Nueva rama"));
    setFixedWidth(440);
    QVBoxLayout* column = this->column();
    column->addWidget(heading(QStringLiteral("Nueva rama"), this));

    explanation_ = secondaryText(QString(), this);
    explanation_->setObjectName(QStringLiteral("newBranchExplanation"));
    column->addWidget(explanation_);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("newBranchName"));
    name_->setAccessibleName(QStringLiteral("Nombre"));
    name_->setPlaceholderText(QStringLiteral("feature/nueva-pantalla"));
    name_->setMinimumWidth(440 - 48);
    column->addWidget(name_);

    checkout_ = new QCheckBox(QStringLiteral("Cambiar a la nueva rama"), this);
    checkout_->setChecked(true);
    column->addWidget(checkout_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    // A push button in a dialog is auto-default and, while focused, would take Enter from «Crear».
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    create_ = new QPushButton(QStringLiteral("Crear"), this);
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, &NewBranchSheet::createNow);
    buttons->addWidget(cancel);
    buttons->addWidget(create_);
    column->addLayout(buttons);

    connect(name_, &QLineEdit::textChanged, this, &NewBranchSheet::follow);
    connect(&model_, &AppModel::statusChanged, this, &NewBranchSheet::follow);
    follow();
    name_->setFocus();
}

QString NewBranchSheet::explanationFor(const std::optional<QString>& branch) {
    return QStringLiteral(
               "Una rama es una línea de trabajo independiente. Se creará a partir de ") +
           branch.value_or(QStringLiteral("la versión actual")) + u'.';
}

void NewBranchSheet::follow() {
    // The branch's name shows its direction controls instead of applying them.
    explanation_->setText(
        visibleControls(explanationFor(model_.status() ? model_.status()->branch : std::nullopt)));
    // A name of spaces and tabs alone counts as empty. A running request does not disable the
    // button, so createNow() checks creating_ itself.
    create_->setEnabled(!trimSpacesAndTabs(name_->text()).isEmpty());
}

void NewBranchSheet::createNow() {
    const QString name = trimSpacesAndTabs(name_->text());
    // A second press while the first request runs would ask for the same branch again and
    // raise "already exists" after the sheet has closed.
    if (name.isEmpty() || creating_) return;
    // Set before the call: a QCoro task starts at once and may finish before returning, and
    // setting the flag afterwards would leave it true for good.
    creating_ = true;
    createFromSheet(QPointer<NewBranchSheet>(this), &model_, name, checkout_->isChecked());
}

}  // namespace lumvane::app
