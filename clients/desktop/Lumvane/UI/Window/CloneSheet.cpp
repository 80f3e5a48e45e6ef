/*
 * Builds the form for cloning a repository and hands the result to the model. Each change to the
 * address or name refreshes the suggested folder name and whether the clone button is enabled.
 * Accepting closes the sheet first, which clears the model's flag, and only then starts the clone.
 * The model is held by reference and must outlive the sheet.
 */
#include "Lumvane/UI/Window/CloneSheet.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Parts/FolderPanels.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumvane::app {

CloneSheet::CloneSheet(AppModel& model, PlatformServices services, QWidget* parent)
    : SheetFrame(14, parent),
      model_(model),
      services_(std::move(services)),
      url_(new QLineEdit(this)),
      name_(new QLineEdit(this)),
      parent_(new QLineEdit(defaultCloneParent(), this)),
      choose_(new QPushButton(QStringLiteral("Elegir…"), this)),
      clone_(new QPushButton(QStringLiteral("Clonar"), this)) {
    setObjectName(QStringLiteral("cloneSheet"));
    setWindowTitle(QStringLiteral("Clonar repositorio"));
    column()->addWidget(heading(QStringLiteral("Clonar repositorio"), this));
    column()->addWidget(secondaryText(
        QStringLiteral("Descarga una copia de un repositorio remoto en tu equipo."), this));

    url_->setObjectName(QStringLiteral("cloneURL"));
    url_->setAccessibleName(QStringLiteral("URL"));
    url_->setPlaceholderText(QStringLiteral("https://github.com/usuario/proyecto.git"));
    name_->setObjectName(QStringLiteral("cloneName"));
    name_->setAccessibleName(QStringLiteral("Nombre de la carpeta"));
    parent_->setObjectName(QStringLiteral("cloneParent"));
    parent_->setAccessibleName(QStringLiteral("Guardar en"));
    for (QLineEdit* field : {url_, name_, parent_}) field->setMinimumWidth(200);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // At a large text a label and its field no longer fit side by side: the field goes below.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->addRow(QStringLiteral("URL"), url_);
    form->addRow(QStringLiteral("Nombre de la carpeta"), name_);
    auto* where = new QHBoxLayout;
    where->addWidget(parent_, 1);
    where->addWidget(choose_);
    form->addRow(QStringLiteral("Guardar en"), where);
    column()->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(clone_);
    column()->addLayout(buttons);
    // A focused button with auto-default would take over Return, so it is off for all three and
    // the default stays with the clone button.
    for (QPushButton* button : {choose_, cancel, clone_}) button->setAutoDefault(false);
    // Return clones only while "Clonar" is enabled; Esc always closes.
    clone_->setDefault(true);

    connect(url_, &QLineEdit::textChanged, this, &CloneSheet::update);
    connect(name_, &QLineEdit::textChanged, this, &CloneSheet::update);
    connect(choose_, &QPushButton::clicked, this, &CloneSheet::choose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(clone_, &QPushButton::clicked, this, &CloneSheet::cloneNow);
    // The signal comes on accepting as well as on rejecting, so one connection covers every
    // result. The model is the context object, so the slot is not called once the model is gone.
    connect(this, &QDialog::finished, &model_, [model = &model_] { model->setShowClone(false); });
    // The fields were filled before anything was connected, so the first state is set here: no
    // address, clone button off.
    update();
}

// This hides QWidget::update(): inside the class, a plain update() refreshes the form's state and
// does not ask for a repaint.
void CloneSheet::update() {
    const QString derived = derivedName(url_->text());
    // The derived name is only a placeholder. The field itself stays empty, which is how
    // cloneDestination() knows to derive the name again.
    name_->setPlaceholderText(derived.isEmpty() ? QStringLiteral("proyecto") : derived);
    clone_->setEnabled(canClone(url_->text(), name_->text()));
}

void CloneSheet::choose() {
    FolderRequest request{QStringLiteral("Guardar en"), QStringLiteral("Elegir"), true,
                          parent_->text()};
    const std::optional<QString> chosen = services_.pickFolder(this, request);
    // A cancelled or empty choice leaves the folder already in the field.
    if (chosen && !chosen->isEmpty()) parent_->setText(*chosen);
}

void CloneSheet::cloneNow() {
    // The same test as in update(), repeated so that this method does not depend on the button's
    // state.
    if (!canClone(url_->text(), name_->text())) return;
    const QString address = trimmedAddress(url_->text());
    const QString destination = cloneDestination(parent_->text(), url_->text(), name_->text());
    // Address, destination and model are copied to locals before accept(), so nothing after it
    // reads the fields or members of a sheet that is already closed.
    AppModel* model = &model_;
    accept();
    // The model's clone shows its banner and reports failures in the main window.
    model->clone(address, destination);
}

}  // namespace lumvane::app
