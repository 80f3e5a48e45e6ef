/*
 * Shows the Git installation reported by the engine and lets the user edit the Git identity. The
 * installation part is rebuilt from the model's hello whenever that changes, while the identity
 * fields are filled once by a request started in the constructor. Loading and saving run as free
 * coroutines that hold a QPointer to the pane and reach it through its public methods, so the pane
 * may be deleted while they wait. A save's outcome comes back through setSaved, which adds or
 * removes the confirmation line.
 */
#include "Lumvane/UI/Settings/GitSettings.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/AnswerMarkdown.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// The pointers are taken by value so that they are copied into the coroutine frame; the lambda
// that starts it may be gone by the time it resumes.
QCoro::Task<void> loadIdentity(QPointer<GitSettings> pane, AppModel* model) {
    const std::optional<Identity> identity = co_await model->identity();
    // With no identity the fields are left as they are. An identity lacking a name or an e-mail
    // empties just that field.
    if (!pane || !identity) co_return;
    pane->nameField()->setText(identity->name.value_or(QString()));
    pane->emailField()->setText(identity->email.value_or(QString()));
}

QCoro::Task<void> saveIdentity(QPointer<GitSettings> pane, AppModel* model, QString name,
                               QString email) {
    const bool saved = co_await model->setIdentity(std::move(name), std::move(email));
    // The save itself goes on if the pane has been deleted; only the report of its result is
    // dropped.
    if (pane) pane->setSaved(saved);
}

QLineEdit* field(const QString& placeholder, const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    // Qt hides a placeholder once there is text, so the same words also serve as the lasting name
    // for screen readers.
    edit->setAccessibleName(placeholder);
    followScaledFont(edit, TextStyle::Body);
    return edit;
}

}  // namespace

GitSettings::GitSettings(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      git_(new QVBoxLayout),
      name_(field(QStringLiteral("Nombre"), QStringLiteral("identityName"), this)),
      email_(field(QStringLiteral("Correo"), QStringLiteral("identityEmail"), this)),
      save_(new QPushButton(QStringLiteral("Guardar"), this)),
      saveRow_(new QHBoxLayout) {
    setObjectName(QStringLiteral("gitSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(paneTitle(QStringLiteral("Git"), this));
    // This inner layout holds only the installation rows, so showGit can empty and refill it
    // without disturbing the rest of the pane.
    git_->setContentsMargins(0, 0, 0, 0);
    git_->setSpacing(10);
    column->addLayout(git_);
    column->addWidget(paneDivider(this));
    column->addWidget(
        paneSubheading(QStringLiteral("Identidad (aparece como autor de tus commits)"), this));
    column->addWidget(name_);
    column->addWidget(email_);
    save_->setObjectName(QStringLiteral("saveIdentity"));
    saveRow_->addWidget(save_);
    saveRow_->addStretch(1);
    column->addLayout(saveRow_);
    column->addWidget(paneDivider(this));
    column->addWidget(paneSubheading(QStringLiteral("Credenciales"), this));
    column->addWidget(paneNote(
        QStringLiteral("Lumvane usa las credenciales de Git de tu equipo: el ayudante de "
                       "credenciales que tengas configurado (HTTPS) y tus claves SSH (~/.ssh). Si "
                       "una operación falla por autenticación, configura un token personal o una "
                       "clave SSH en tu servicio (GitHub, GitLab…)."),
        TextStyle::Callout, this));

    connect(name_, &QLineEdit::textChanged, this, &GitSettings::updateSave);
    connect(email_, &QLineEdit::textChanged, this, &GitSettings::updateSave);
    connect(save_, &QPushButton::clicked, this, &GitSettings::saveNow);
    // Saving is blocked while the model is working, so the button has to follow that state as well
    // as the two fields.
    connect(&model_, &AppModel::workingChanged, this, &GitSettings::updateSave);
    connect(&model_, &AppModel::helloChanged, this, &GitSettings::showGit);
    // The signals report later changes only, so the current state is shown once by hand.
    showGit();
    updateSave();
    startAction([pane = QPointer<GitSettings>(this), model = &model_] {
        return loadIdentity(pane, model);
    });
}

// Starts from nothing on each call. The pointers are reset first, so the accessors return null for
// whatever this pass does not build: with no hello just the missing-Git note exists, otherwise the
// two rows and perhaps the hint.
void GitSettings::showGit() {
    clearLayout(git_);
    version_ = nullptr;
    location_ = nullptr;
    oldGit_ = nullptr;
    notInstalled_ = nullptr;
    const std::optional<Hello>& hello = model_.hello();
    if (!hello) {
        // The final argument makes paneNote read the text as rich text; as plain text the markup
        // from answerHtml would appear literally.
        QLabel* missing = paneNote(
            answerHtml(
                QStringLiteral("Git no está instalado. Instálalo con `sudo apt install git`.")),
            TextStyle::Body, this, true);
        missing->setObjectName(QStringLiteral("gitMissing"));
        // paneNote has already given the label the secondary colour, so the red is applied after
        // it.
        followAccentText(missing, lvRed());
        notInstalled_ = missing;
        git_->addWidget(missing);
        return;
    }
    const auto& git = hello->git;
    // Stands in for a version or path the engine did not report, so the row keeps its place.
    const QString none = QStringLiteral("—");
    version_ = new LabelledRow(QStringLiteral("Versión"), git.version.value_or(none), this);
    version_->setObjectName(QStringLiteral("gitVersion"));
    git_->addWidget(version_);
    location_ = new LabelledRow(QStringLiteral("Ubicación"), git.path.value_or(none), this);
    location_->setObjectName(QStringLiteral("gitPath"));
    git_->addWidget(location_);
    if (git.supportsConflictPreview == false) {
        QLabel* hint = paneNote(QStringLiteral("Actualiza Git a la versión 2.38 o superior para "
                                               "que Lumvane pueda anticipar conflictos."),
                                TextStyle::Caption1, this);
        hint->setObjectName(QStringLiteral("gitTooOld"));
        followAccentText(hint, lvOrange());
        oldGit_ = hint;
        git_->addWidget(hint);
    }
}

void GitSettings::updateSave() {
    // Exact emptiness: blanks enable the button and the engine refuses them.
    save_->setEnabled(!model_.working() && !name_->text().isEmpty() && !email_->text().isEmpty());
}

void GitSettings::saveNow() {
    if (!save_->isEnabled()) return;
    // Both texts are copied at the click, so edits made during the save do not alter what is
    // stored.
    startAction([pane = QPointer<GitSettings>(this), model = &model_, name = name_->text(),
                 email = email_->text()] { return saveIdentity(pane, model, name, email); });
}

// Acts only when the line's presence has to change: a second success keeps the existing line, and
// a failure with no line showing does nothing.
void GitSettings::setSaved(bool saved) {
    saved_ = saved;
    if (saved && !savedLine_) {
        savedLine_ = new StatusLine(QStringLiteral("checkmark"), QStringLiteral("Guardado"),
                                    lvGreen(), this);
        savedLine_->setObjectName(QStringLiteral("identitySaved"));
        // The row holds the button at index 0 and the stretch after it; index 1 puts the line
        // between them, next to the button.
        saveRow_->insertWidget(1, savedLine_);
        savedLine_->show();
    } else if (!saved && savedLine_) {
        // Deleting the widget also takes it out of the layout and nulls the QPointer, so
        // savedLine() returns null and the next success builds a new line.
        delete savedLine_.data();
    }
}

}  // namespace lumvane::app
