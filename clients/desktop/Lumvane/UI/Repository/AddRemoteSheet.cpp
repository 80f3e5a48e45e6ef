/*
 * Builds the form for adding a remote and runs its single request. An edit to either field, or a
 * change in the model's remotes, leads to follow(), which brings the warning and the add button up
 * to date. addNow() checks the same conditions again, raises adding_ and starts addFromSheet(), a
 * coroutine that goes on after the click has been handled. When the model answers, the coroutine
 * lowers the flag and closes the sheet if the remote was added.
 */
#include "Lumvane/UI/Repository/AddRemoteSheet.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Repository/ScreenParts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// Git tells remote names apart by case, so the name is compared as typed.
bool hasRemote(const AppModel& model, const QString& name) {
    for (const Remote& remote : model.remotes()) {
        if (remote.name == name) return true;
    }
    return false;
}

}  // namespace

// The sheet comes as a QPointer because it can be destroyed while the model works; the model is a
// plain pointer and has to outlive the request. The strings are taken by value so that the
// coroutine keeps its own copies after addNow() has returned.
QCoro::Task<void> addFromSheet(QPointer<AddRemoteSheet> sheet, AppModel* model, QString name,
                               QString url) {
    // The model runs the request and the full refresh before it answers.
    const bool added = co_await model->addRemote(name, url);
    if (!sheet) co_return;
    // The flag drops on failure too, so the sheet stays open with its text and the user can try
    // again.
    sheet->adding_ = false;
    if (added) sheet->accept();
}

AddRemoteSheet::AddRemoteSheet(AppModel& model, QWidget* parent)
    : SheetFrame(14, parent), model_(model) {
    setObjectName(QStringLiteral("addRemoteSheet"));
    setWindowTitle(QStringLiteral("Añadir remoto"));
    setFixedWidth(460);
    QVBoxLayout* column = this->column();
    column->addWidget(heading(QStringLiteral("Añadir remoto"), this));

    auto* form = new QFormLayout;
    // "origin" is the usual first name; once it is taken the user chooses the next one.
    const QString origin = QStringLiteral("origin");
    // The field is filled before its textChanged signal is connected, so this first text does not
    // reach follow() by itself.
    name_ = new QLineEdit(hasRemote(model_, origin) ? QString() : origin, this);
    name_->setObjectName(QStringLiteral("remoteName"));
    name_->setAccessibleName(QStringLiteral("Nombre"));
    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("remoteURL"));
    url_->setAccessibleName(QStringLiteral("URL"));
    url_->setPlaceholderText(QStringLiteral("https://github.com/usuario/proyecto.git"));
    form->addRow(QStringLiteral("Nombre"), name_);
    form->addRow(QStringLiteral("URL"), url_);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    taken_ = new QLabel(this);
    taken_->setObjectName(QStringLiteral("remoteNameTaken"));
    taken_->setTextFormat(Qt::PlainText);
    taken_->setWordWrap(true);
    followScaledFont(taken_, TextStyle::Callout);
    QPalette red = taken_->palette();
    red.setColor(QPalette::WindowText, readableOn(lvRed(), palette().color(QPalette::Window)));
    taken_->setPalette(red);
    taken_->hide();
    column->addWidget(taken_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    // Push buttons in a dialog are auto-default, so Cancel would take over the Enter key when
    // focused. This leaves Enter to the add button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    add_ = new QPushButton(QStringLiteral("Añadir"), this);
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, &AddRemoteSheet::addNow);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    column->addLayout(buttons);

    connect(name_, &QLineEdit::textChanged, this, &AddRemoteSheet::follow);
    connect(url_, &QLineEdit::textChanged, this, &AddRemoteSheet::follow);
    connect(&model_, &AppModel::remotesChanged, this, &AddRemoteSheet::follow);
    // Sets the first state by hand. With "origin" offered and no address yet, the add button
    // starts disabled.
    follow();
    // The cursor starts in the first field that still needs typing.
    if (name_->text().isEmpty()) {
        name_->setFocus();
    } else {
        url_->setFocus();
    }
}

bool AddRemoteSheet::nameTaken() const {
    return hasRemote(model_, name_->text());
}

void AddRemoteSheet::follow() {
    const bool taken = nameTaken();
    // The text is emptied when the name is free, because the field's accessible description below
    // is copied from this label.
    taken_->setText(
        taken
            ? QStringLiteral("Ya hay un remoto llamado «%1». Elige otro nombre.").arg(name_->text())
            : QString());
    taken_->setVisible(taken);
    // A screen reader hears it on the field it is about.
    name_->setAccessibleDescription(taken_->text());
    // Checked as typed: a field of spaces counts as filled, and the engine judges it.
    add_->setEnabled(!name_->text().isEmpty() && !url_->text().isEmpty() && !taken);
}

void AddRemoteSheet::addNow() {
    // The add button stays enabled while a request runs, since follow() does not look at adding_;
    // this test is what stops a second click from sending the request again.
    if (name_->text().isEmpty() || url_->text().isEmpty() || nameTaken() || adding_) return;
    adding_ = true;
    // The name goes out exactly as nameTaken() compared it; only the address is trimmed. The task
    // starts at once and keeps running although its result is dropped here.
    addFromSheet(QPointer<AddRemoteSheet>(this), &model_, name_->text(),
                 trimSpacesAndTabs(url_->text()));
}

}  // namespace lumvane::app
