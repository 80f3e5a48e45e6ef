/*
 * Connects the assistant's switch, the path field and the status line to the model. User input
 * goes out as actions on the model, and the widgets are brought up to date by the model's signals:
 * followEnabled for the switch and the location block, showStatus for the report, updateApply for
 * the button. Switching off and applying a new path both ask first while a chat is running,
 * through a dialog that confirmation builds and whose answer arrives later in its finished signal.
 */
#include "Lumvane/UI/Settings/ClaudeSettings.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Parts/AnswerMarkdown.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// Like configure below, takes the model as a parameter so that the coroutine's frame holds the
// pointer itself and needs neither the pane nor a lambda's captures after it suspends.
QCoro::Task<void> switchAssistant(AppModel* model, bool on) {
    co_await model->setClaudeEnabled(on);
}

QCoro::Task<void> configure(AppModel* model) {
    co_await model->configureClaude();
}

}  // namespace

ClaudeSettings::ClaudeSettings(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      enabled_(paneSwitch(QStringLiteral("Activar «Programar con IA»"), this)),
      location_(new QWidget(this)),
      path_(new QLineEdit(location_)),
      apply_(new QPushButton(QStringLiteral("Aplicar"), location_)),
      statusColumn_(new QVBoxLayout) {
    setObjectName(QStringLiteral("claudeSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(paneTitle(QStringLiteral("Claude Code"), this));
    column->addWidget(paneNote(
        QStringLiteral("«Programar con IA» abre chats de Claude Code sobre el repositorio: Claude "
                       "edita los archivos y tú revisas los cambios y haces commit, push o pull "
                       "con Lumvane. Mientras Claude trabaja, Lumvane bloquea lo que podría pisar "
                       "su trabajo (descartar, cambiar de rama, fusionar, pull)."),
        TextStyle::Callout, this));
    enabled_->setObjectName(QStringLiteral("claudeEnabled"));
    enabled_->setChecked(model_.claudeEnabled());
    column->addWidget(enabled_);

    auto* block = new QVBoxLayout(location_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(10);
    block->addWidget(paneDivider(location_));
    QLabel* heading = paneSubheading(QString(), location_);
    heading->setTextFormat(Qt::RichText);
    heading->setText(answerHtml(QStringLiteral("Ubicación de `claude`")));
    // The visible heading is rich text made by answerHtml, so assistive tools get a plain name
    // without markup.
    heading->setAccessibleName(QStringLiteral("Ubicación de claude"));
    block->addWidget(heading);
    auto* row = new QHBoxLayout;
    path_->setObjectName(QStringLiteral("claudePath"));
    path_->setPlaceholderText(QStringLiteral("Automática (rutas habituales)"));
    path_->setAccessibleName(QStringLiteral("Ubicación de claude"));
    followScaledFont(path_, TextStyle::Body);
    row->addWidget(path_, 1);
    apply_->setObjectName(QStringLiteral("claudeApply"));
    // Return in the field applies nothing.
    apply_->setAutoDefault(false);
    row->addWidget(apply_);
    block->addLayout(row);
    statusColumn_->setContentsMargins(0, 0, 0, 0);
    statusColumn_->setSpacing(4);
    block->addLayout(statusColumn_);
    block->addWidget(paneNote(
        QStringLiteral("Claude no puede hacer commit, push, pull, merge, rebase, reset, checkout "
                       "ni stash por su cuenta: esas operaciones se hacen desde Lumvane."),
        TextStyle::Caption1, location_));
    column->addWidget(location_);

    // The field is filled from the model only here. A later claudePathChanged just re-evaluates
    // the button, so it does not overwrite what the user is typing.
    path_->setText(model_.claudePath());
    connect(enabled_, &QCheckBox::toggled, this, &ClaudeSettings::switchChanged);
    connect(&model_, &AppModel::claudeEnabledChanged, this, &ClaudeSettings::followEnabled);
    connect(&model_, &AppModel::claudePathChanged, this, &ClaudeSettings::updateApply);
    connect(&model_, &AppModel::workingChanged, this, &ClaudeSettings::updateApply);
    connect(&model_.claude(), &ClaudeStore::statusChanged, this, &ClaudeSettings::showStatus);
    connect(path_, &QLineEdit::textChanged, this, &ClaudeSettings::updateApply);
    connect(apply_, &QPushButton::clicked, this, &ClaudeSettings::applyNow);
    followEnabled();
    showStatus();
    updateApply();

    // With no report held, showStatus has just put up the spinner, and this starts the check that
    // should replace it. A report already held is shown as it is, without a new check.
    if (model_.claudeEnabled() && !model_.claude().status()) {
        AppModel* target = &model_;
        startAction([target] { return configure(target); });
    }
}

bool ClaudeSettings::anyChatRunning() const {
    for (const ClaudeChat* chat : model_.claude().chats()) {
        if (chat->state().running) return true;
    }
    return false;
}

// Only builds the dialog: the caller connects finished, keeps the pointer and opens it. Cancel is
// both the default and the escape button, so neither Return nor Escape stops Claude by accident.
// The name confirmButton is how callers find the accepting button again.
QMessageBox* ClaudeSettings::confirmation(const QString& message, const QString& confirm,
                                          const QString& name) {
    auto* dialog =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Claude está trabajando"),
                        QStringLiteral("Claude está trabajando"), QMessageBox::NoButton, this);
    dialog->setObjectName(name);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setInformativeText(message);
    QPushButton* accept = dialog->addButton(confirm, QMessageBox::DestructiveRole);
    accept->setObjectName(QStringLiteral("confirmButton"));
    QPushButton* keep = dialog->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("cancelButton"));
    dialog->setEscapeButton(keep);
    dialog->setDefaultButton(keep);
    return dialog;
}

// Turning on, or turning off with no chat running, goes straight to the model. Turning off during
// a chat puts the switch back and asks; after a yes, the switch moves when the model emits
// claudeEnabledChanged.
void ClaudeSettings::switchChanged(bool on) {
    AppModel* model = &model_;
    if (!on && anyChatRunning()) {
        // The switch stays on until the user confirms.
        {
            // Without the blocker, setChecked would emit toggled(true) and re-enter this slot,
            // starting an action to switch the assistant on.
            const QSignalBlocker quiet(enabled_);
            enabled_->setChecked(true);
        }
        // A second click while the question is open leaves the switch on and adds no second
        // dialog.
        if (offDialog_) return;
        QMessageBox* dialog = confirmation(
            QStringLiteral("Al desactivar se cierran los chats abiertos y Claude se detiene a "
                           "mitad de su trabajo."),
            QStringLiteral("Detener y desactivar"), QStringLiteral("claudeOffDialog"));
        QAbstractButton* accept = dialog->findChild<QPushButton*>(QStringLiteral("confirmButton"));
        // The clicked button is compared because the result code of a message box with custom
        // buttons does not identify the choice. The dialog is still emitting here, so it is
        // deleted later and can still be asked for its button. The pointer is cleared at once, so
        // offDialog returns null from now on.
        connect(dialog, &QMessageBox::finished, this, [this, dialog, accept, model] {
            offDialog_ = nullptr;
            dialog->deleteLater();
            if (dialog->clickedButton() == accept)
                startAction([model] { return switchAssistant(model, false); });
        });
        offDialog_ = dialog;
        // open returns immediately, unlike exec, so the decision is taken in the lambda above.
        dialog->open();
        return;
    }
    startAction([model, on] { return switchAssistant(model, on); });
}

void ClaudeSettings::followEnabled() {
    {
        // The switch only mirrors the model here; an unblocked change would reach switchChanged
        // and be sent back as if the user had made it.
        const QSignalBlocker quiet(enabled_);
        enabled_->setChecked(model_.claudeEnabled());
    }
    location_->setVisible(model_.claudeEnabled());
}

// Rebuilds the status from nothing each time: a spinner without a report, a green line when the
// program is available, otherwise a warning with an install hint. Each of the three paths points
// status_ at its new widget, which matters because it is a plain pointer and the old widget is
// being deleted.
void ClaudeSettings::showStatus() {
    if (status_) {
        // Gone from sight and from searches at once; the layout deletes it later.
        status_->hide();
        status_->setObjectName(QString());
    }
    clearLayout(statusColumn_);
    const std::optional<ClaudeStatus>& status = model_.claude().status();
    if (!status) {
        auto* spinner = new Spinner(ControlSize::Small, location_);
        spinner->setObjectName(QStringLiteral("claudeChecking"));
        spinner->setAccessibleName(QStringLiteral("Comprobando Claude Code…"));
        status_ = spinner;
        statusColumn_->addWidget(spinner, 0, Qt::AlignLeft);
        return;
    }
    if (status->available) {
        // Version "2.1.0" and path "/usr/bin/claude" give "Claude Code 2.1.0 en /usr/bin/claude";
        // a report without a path shows a dash in its place.
        auto* found =
            new StatusLine(QStringLiteral("checkmark.circle.fill"),
                           QStringLiteral("Claude Code ") + status->version.value_or(QString()) +
                               QStringLiteral(" en ") + status->path.value_or(QStringLiteral("—")),
                           lvGreen(), location_);
        found->setObjectName(QStringLiteral("claudeFound"));
        status_ = found;
        statusColumn_->addWidget(found);
        return;
    }
    auto* missing = new QWidget(location_);
    missing->setObjectName(QStringLiteral("claudeMissing"));
    auto* lines = new QVBoxLayout(missing);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(
        new StatusLine(QStringLiteral("exclamationmark.triangle.fill"),
                       status->error.value_or(QStringLiteral("No se encuentra Claude Code.")),
                       lvOrange(), missing));
    QLabel* hint = paneNote(
        answerHtml(QStringLiteral("Instálalo desde docs.claude.com/en/docs/claude-code/setup e "
                                  "inicia sesión una vez en la terminal con `claude`.")),
        TextStyle::Caption1, missing, true);
    hint->setObjectName(QStringLiteral("claudeInstallHint"));
    lines->addWidget(hint);
    status_ = missing;
    statusColumn_->addWidget(missing);
}

// The button is active only when the model is not working and the trimmed text differs from the
// stored path. With "/opt/claude" stored, adding a trailing space keeps it disabled, while
// emptying the field enables it.
void ClaudeSettings::updateApply() {
    apply_->setEnabled(!model_.working() &&
                       trimSpacesAndTabs(path_->text()) != model_.claudePath());
}

void ClaudeSettings::applyNow() {
    // The button's state carries both conditions of updateApply, so they are not repeated here.
    if (!apply_->isEnabled()) return;
    const QString path = trimSpacesAndTabs(path_->text());
    AppModel* model = &model_;
    // Shared by the direct and the confirmed route. It holds its own copy of the path, so what
    // gets stored is the text as it was at the click. The path is set before configure starts,
    // since that call is given none.
    auto store = [model, path] {
        model->setClaudePath(path);
        startAction([model] { return configure(model); });
    };
    if (!anyChatRunning()) {
        store();
        return;
    }
    // A new path makes the engine end every chat: asked first, and nothing is stored on cancel.
    if (applyDialog_) return;
    QMessageBox* dialog = confirmation(
        QStringLiteral("Al aplicar la nueva ruta se cierran los chats abiertos y Claude se detiene "
                       "a mitad de su trabajo."),
        QStringLiteral("Aplicar y detener"), QStringLiteral("claudeApplyDialog"));
    QAbstractButton* accept = dialog->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    // Same pattern as the switch-off dialog. Any answer but the accepting button leaves the
    // model's path untouched and the typed text in the field.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, accept, store] {
        applyDialog_ = nullptr;
        dialog->deleteLater();
        if (dialog->clickedButton() == accept) store();
    });
    applyDialog_ = dialog;
    dialog->open();
}

}  // namespace lumvane::app
