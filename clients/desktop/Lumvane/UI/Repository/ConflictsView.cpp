/*
 * Shows the files left in conflict during a merge and offers the actions that resolve, complete or
 * cancel it. Changes to the conflicts, the status or the assistant setting run rebuild(), which
 * replaces the whole middle block; changes in who is working only run updateControls(), which
 * enables or disables the buttons that exist. Presses start model actions, and the screen follows
 * the model's signals rather than the outcome of a press. Opening a file goes through one resolver
 * sheet at a time, and cancelling the merge goes through a question first.
 */
#include "Lumvane/UI/Repository/ConflictsView.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {

namespace {

const QString kBusyMessage = QStringLiteral(
    "Claude está trabajando en este repositorio. Detén el chat o espera a que termine.");

// A full-width notice: a symbol and a text on a faint rounded surface of the accent.
class Notice : public QWidget {
  public:
    Notice(const QString& symbol, const QString& text, const QColor& surface,
           std::optional<QColor> foreground, QWidget* parent)
        : QWidget(parent), surface_(surface) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        auto* icon = new SymbolView(symbol, this);
        // Without a foreground, symbol and text keep their default colours; the orange warning
        // uses it that way.
        if (foreground) icon->setTint(*foreground);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("noticeText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        if (foreground) {
            QPalette colours = label->palette();
            colours.setColor(QPalette::WindowText, *foreground);
            label->setPalette(colours);
        }
        row->addWidget(icon);
        row->addWidget(label, 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(surface_);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

  private:
    QColor surface_;
};

// Each model action runs its own runner.
QCoro::Task<void> askClaude(AppModel* model) {
    // The click handlers drop the returned task: a QCoro task starts at once and runs on without
    // its handle. The frame holds just the model pointer, so the view may go away meanwhile but
    // the model must not.
    co_await model->askClaudeToResolveConflicts();
}
QCoro::Task<void> resolveEdited(AppModel* model) {
    co_await model->resolveEditedConflicts();
}
QCoro::Task<void> complete(AppModel* model) {
    co_await model->completeMerge();
}

// Backs up the disabled confirm button of the dialog: if the assistant is working when the answer
// arrives, the merge is left alone and the model gets a REPO_BUSY error to report.
QCoro::Task<void> abortMerge(AppModel* model) {
    // Looked at again when the press arrives: the assistant may have started meanwhile.
    if (model->claudeWorking()) {
        model->setError(AgentError{QStringLiteral("REPO_BUSY"), kBusyMessage, std::nullopt});
        co_return;
    }
    co_await model->abortMerge();
}

}  // namespace

// Builds the parts that survive every rebuild: title, bottom bar and the main_ layout that holds
// the current block. bottomBar_ has to be initialised before abort_ and complete_, which take it
// as parent, and that order comes from the member declarations in the class, not from this list.
ConflictsView::ConflictsView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      model_(environment.model),
      title_(new HeadingLabel(QString(), this)),
      main_(new QVBoxLayout),
      bottomBar_(new QWidget(this)),
      abort_(new QPushButton(QStringLiteral("Cancelar fusión…"), bottomBar_)),
      complete_(new QPushButton(QStringLiteral("Completar fusión"), bottomBar_)) {
    setObjectName(QStringLiteral("conflictsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    title_->setObjectName(QStringLiteral("conflictsTitle"));
    title_->setTextFormat(Qt::PlainText);
    followScaledFont(title_, TextStyle::Title2, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    column->addWidget(title_);
    main_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(main_);

    auto* bar = new QHBoxLayout(bottomBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    abort_->setObjectName(QStringLiteral("abortMerge"));
    abort_->setProperty("destructive", true);
    complete_->setObjectName(QStringLiteral("completeMerge"));
    auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvGreen()));
    // A widget does not take ownership of the style set on it, so the button is made its parent
    // and both go together.
    style->setParent(complete_);
    complete_->setStyle(style);
    complete_->setProperty("tint", lvGreen());
    for (QPushButton* button : {abort_, complete_}) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
    }
    bar->addWidget(abort_);
    bar->addStretch(1);
    bar->addWidget(complete_);
    column->addWidget(bottomBar_);
    column->addStretch(1);

    connect(abort_, &QPushButton::clicked, this, &ConflictsView::confirmAbort);
    connect(complete_, &QPushButton::clicked, this, [this] { complete(&model_); });
    // The first three signals change which widgets exist and need a full rebuild. The last two
    // only change what may be pressed, so they leave the block, and with it the keyboard focus, in
    // place.
    connect(&model_, &AppModel::conflictsChanged, this, &ConflictsView::rebuild);
    connect(&model_, &AppModel::statusChanged, this, &ConflictsView::rebuild);
    connect(&model_, &AppModel::claudeEnabledChanged, this, &ConflictsView::rebuild);
    connect(&model_, &AppModel::workingChanged, this, &ConflictsView::updateControls);
    connect(&model_, &AppModel::claudeWorkingChanged, this, &ConflictsView::updateControls);
    // The signals report later changes only; this call shows what the model already holds.
    rebuild();
}

// False as well while the model has no status, which keeps the bottom bar hidden until one
// arrives.
bool ConflictsView::merging() const {
    return model_.status() && model_.status()->state == RepoState::Merging;
}

// Searches the current block alone, so buttons of a replaced block that still awaits deletion are
// not returned.
QList<QPushButton*> ConflictsView::resolveButtons() const {
    QList<QPushButton*> buttons;
    if (!block_) return buttons;
    for (QPushButton* button : block_->findChildren<QPushButton*>()) {
        if (button->objectName() == QLatin1String("resolveFile")) buttons.append(button);
    }
    return buttons;
}

// Builds one of three blocks from the model: the conflict list, the notice that all are resolved,
// or the empty state. Safe to repeat at any time, since it starts by removing the previous block
// and ends by applying the button states.
void ConflictsView::rebuild() {
    const QStringList& conflicts = model_.conflicts();
    title_->setText(QStringLiteral("Conflictos (%1)").arg(conflicts.size()));
    title_->setAccessibleName(title_->text());
    if (block_) {
        main_->removeWidget(block_);
        // Deletion waits for the event loop because a rebuild may be running inside a click on one
        // of this block's own buttons. Hiding it keeps the old block from showing beside the new
        // one until then.
        block_->deleteLater();
        block_->hide();
    }
    // Both buttons belonged to the old block. They stay null unless there are conflicts and the
    // assistant is enabled, and updateControls() relies on that null to skip them.
    askClaude_ = nullptr;
    resolveEdited_ = nullptr;
    block_ = new QWidget(this);
    block_->setObjectName(QStringLiteral("conflictsBlock"));
    auto* layout = new QVBoxLayout(block_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // Remaining conflicts take precedence over the merge state, so the list appears even when the
    // status is not Merging. With an empty list, the state decides between the "all resolved"
    // notice and the empty screen.
    if (!conflicts.isEmpty()) {
        auto* warning = new Notice(
            QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral("Existen conflictos que deben resolverse antes de continuar."),
            withOpacity(lvOrange(), 0.15), std::nullopt, block_);
        warning->setObjectName(QStringLiteral("conflictsWarning"));
        layout->addWidget(warning);

        if (model_.claudeEnabled()) {
            auto* row = new QWidget(block_);
            row->setObjectName(QStringLiteral("assistantRow"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            askClaude_ = new QPushButton(QStringLiteral("Pedir a Claude que los resuelva"), row);
            askClaude_->setObjectName(QStringLiteral("askClaudeConflicts"));
            setButtonSymbol(askClaude_, QStringLiteral("sparkles"), lvViolet());
            askClaude_->setToolTip(QStringLiteral(
                "Abre un chat en «Programar»: Claude edita los archivos y tú revisas y marcas cada "
                "uno como resuelto"));
            resolveEdited_ = new QPushButton(QStringLiteral("Marcar los ya editados"), row);
            resolveEdited_->setObjectName(QStringLiteral("resolveEdited"));
            resolveEdited_->setToolTip(
                QStringLiteral("Marca como resueltos los archivos que ya no tienen marcadores de "
                               "conflicto (editados por Claude o por ti)"));
            for (QPushButton* button : {askClaude_, resolveEdited_}) {
                button->setAutoDefault(false);
                button->setAccessibleName(button->text());
            }
            rowLayout->addWidget(askClaude_);
            rowLayout->addStretch(1);
            rowLayout->addWidget(resolveEdited_);
            connect(askClaude_, &QPushButton::clicked, this, [this] { askClaude(&model_); });
            connect(resolveEdited_, &QPushButton::clicked, this,
                    [this] { resolveEdited(&model_); });
            layout->addWidget(row);
        }

        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const QString& path : conflicts) {
            const QString name = QFileInfo(path).fileName();
            auto* row = new QWidget(list);
            row->setObjectName(QStringLiteral("conflictRow"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(6, 6, 6, 6);
            rowLayout->setSpacing(10);
            auto* icon = new SymbolView(QStringLiteral("xmark.square"), row);
            icon->setTint(lvRed());
            auto* texts = new QWidget(row);
            auto* textColumn = new QVBoxLayout(texts);
            textColumn->setContentsMargins(0, 0, 0, 0);
            textColumn->setSpacing(1);
            auto* fileName = new QLabel(visibleControls(name), texts);
            fileName->setObjectName(QStringLiteral("fileName"));
            // File names come from the repository; as plain text, a name such as "<i>a.txt" is
            // shown literally instead of being read as markup.
            fileName->setTextFormat(Qt::PlainText);
            followScaledFont(fileName, TextStyle::Headline);
            auto* detail =
                new QLabel(QStringLiteral("Conflicto de fusión · ") + visibleControls(path), texts);
            detail->setObjectName(QStringLiteral("filePath"));
            detail->setTextFormat(Qt::PlainText);
            followScaledFont(detail, TextStyle::Caption1);
            QPalette secondary = detail->palette();
            secondary.setColor(QPalette::WindowText, secondaryColor(detail->palette()));
            detail->setPalette(secondary);
            textColumn->addWidget(fileName);
            textColumn->addWidget(detail);
            // One element for assistive technology: both texts together.
            texts->setAccessibleName(name + QStringLiteral(", ") + detail->text());
            auto* resolve = new QPushButton(QStringLiteral("Resolver"), row);
            resolve->setObjectName(QStringLiteral("resolveFile"));
            // The visible label is the same in each row, so the spoken name adds the file.
            resolve->setAccessibleName(QStringLiteral("Resolver ") + name);
            resolve->setAutoDefault(false);
            resolve->setProperty("tint", lvBlue());
            QPalette blue = resolve->palette();
            blue.setColor(QPalette::ButtonText, lvBlue());
            resolve->setPalette(blue);
            resolve->setProperty("path", path);
            // The lambda keeps its own copy of the path: the loop variable refers into the model's
            // list, which may have changed by the time of the click.
            connect(resolve, &QPushButton::clicked, this, [this, path] { openResolver(path); });
            rowLayout->addWidget(icon);
            rowLayout->addWidget(texts);
            rowLayout->addStretch(1);
            rowLayout->addWidget(resolve);
            rows->addWidget(row);
            // Puts dividers between rows and none after the last: three different paths give two
            // dividers.
            if (path != conflicts.last()) {
                auto* divider = new QFrame(list);
                divider->setObjectName(QStringLiteral("rowDivider"));
                divider->setFrameShape(QFrame::HLine);
                divider->setFrameShadow(QFrame::Plain);
                divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
                rows->addWidget(divider);
            }
        }
        auto* card = new Card(std::nullopt, 8, list, block_);
        card->setObjectName(QStringLiteral("conflictList"));
        layout->addWidget(card);
    } else if (merging()) {
        auto* done = new Notice(
            QStringLiteral("checkmark.circle.fill"),
            QStringLiteral(
                "Todos los conflictos están resueltos. Completa la fusión para guardarla."),
            withOpacity(lvGreen(), 0.12), lvGreen(), block_);
        done->setObjectName(QStringLiteral("allResolved"));
        layout->addWidget(done);
    } else {
        auto* empty = new EmptyState(
            QStringLiteral("No hay conflictos"), QStringLiteral("checkmark.shield"),
            QStringLiteral("Cuando una fusión o un pull choquen con tus cambios, aparecerán aquí."),
            block_);
        empty->setObjectName(QStringLiteral("noConflicts"));
        layout->addWidget(empty);
    }
    main_->addWidget(block_);
    // Shown now rather than at the layout's next pass, so the screen never draws without it.
    block_->show();
    // The bar depends on the merge state alone, so a merge can be cancelled while conflicts
    // remain; completing it is held back separately by the button's enabled state.
    bottomBar_->setVisible(merging());
    // New buttons start out enabled, so the current working state has to be applied to them after
    // each rebuild.
    updateControls();
}

// Applies the working flags without creating or removing widgets. The assistant buttons need both
// the model and the assistant idle; completing needs an empty conflict list and an idle model, so
// with one file left it stays disabled.
void ConflictsView::updateControls() {
    const bool busy = model_.working();
    const bool claudeWorking = model_.claudeWorking();
    for (QPushButton* button : {askClaude_, resolveEdited_}) {
        // Null when the current block has no assistant row.
        if (button) button->setEnabled(!claudeWorking && !busy);
    }
    complete_->setEnabled(model_.conflicts().isEmpty() && !busy);
    if (abortDialog_) {
        // An open question follows the assistant too: its confirm button is disabled while the
        // assistant works and enabled again afterwards, while the button that keeps the merge is
        // left usable throughout.
        if (auto* confirm = abortDialog_->findChild<QPushButton*>(QStringLiteral("confirmAbort"))) {
            confirm->setEnabled(!claudeWorking);
        }
    }
}

void ConflictsView::openResolver(const QString& path) {
    // While a sheet is open, further requests are ignored, so two results are not prepared side by
    // side from here.
    if (resolver_) return;
    // The parent is the top-level window and not the row or its block: resolving a file can change
    // the conflict list, and the rebuild that follows deletes the block while the sheet may still
    // be open.
    auto* sheet = new ConflictResolverSheet(environment_, path, window());
    // Closing destroys the sheet, and the guard above needs resolver_ to be null from then on for
    // another file to open.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    resolver_ = sheet;
    sheet->open();
}

// Asks before cancelling the merge. open() returns at once, so the answer is handled in the
// finished handler and the model may change while the question is showing.
void ConflictsView::confirmAbort() {
    auto* dialog =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("¿Cancelar la fusión?"),
                        QStringLiteral("¿Cancelar la fusión?"), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("abortDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setInformativeText(
        QStringLiteral("El repositorio volverá al estado anterior a la fusión. Se perderán las "
                       "resoluciones que hayas hecho en esta fusión."));
    QPushButton* confirm =
        dialog->addButton(QStringLiteral("Cancelar fusión"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmAbort"));
    QPushButton* keep = dialog->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Escape and Enter both land on the button that keeps the merge, so losing the resolutions
    // takes a deliberate press.
    dialog->setEscapeButton(keep);
    dialog->setDefaultButton(keep);
    // Deletion on close is deferred, so the dialog can still tell here which button ended it. The
    // button itself is compared because the result code of a custom button has no fixed meaning.
    // Closing by any route other than the confirm button leaves the merge as it is.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm] {
        abortDialog_ = nullptr;
        if (dialog->clickedButton() == confirm) abortMerge(&model_);
    });
    abortDialog_ = dialog;
    // Has to come after abortDialog_ is set: updateControls() finds the confirm button through it,
    // and so the dialog opens with that button already disabled if the assistant is working.
    updateControls();
    dialog->open();
}

}  // namespace lumvane::app
