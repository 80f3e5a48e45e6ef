/*
 * Lets the user write a commit message, ask the AI for one and commit what is staged, with actions
 * on many files beside it. Typing, selection changes and model signals end in refresh, which reads
 * the screen and the model again instead of keeping copies. Both commit and suggest run refresh
 * first and stop when their button is disabled, then start a coroutine that waits for the model.
 * The coroutines that come back to a widget hold it through a QPointer, because the answer may
 * arrive after the screen has gone.
 */
#include "Lumvane/UI/Repository/CommitBar.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/ReplacedText.h"
#include "Lumvane/UI/Repository/ChangesView.h"

namespace lumvane::app {

namespace {

// The tasks outlive the screen when it goes; they touch it only while it is there.
QCoro::Task<void> commitAndClear(QPointer<ChangesView> view, AppModel* model, QString message) {
    // The model announces "Commit creado" itself.
    const bool created = co_await model->commit(message);
    // A failed commit leaves the message in its field, so the user can try again without retyping
    // it.
    if (created && view) view->setMessage(QString());
}

// Arguments are taken by value so that they live in the coroutine's frame; a reference to a
// caller's local could dangle once the coroutine suspends.
QCoro::Task<void> suggestInto(QPointer<CommitBar> bar, AppModel* model) {
    // The model runs the question through its own runner and banner.
    const std::optional<QString> proposal = co_await model->suggestCommitMessage();
    // Without a proposal the field keeps what the user typed.
    if (proposal && bar) bar->propose(*proposal);
}

// Collects the paths before waiting, so nothing of the status is held across the suspension. A
// file staged only in part is included too; with no status the list sent is empty.
QCoro::Task<void> unstageAll(AppModel* model) {
    QStringList paths;
    if (const auto& status = model->status())
        for (const FileChange& file : status->files)
            if (file.staged) paths.append(file.path);
    co_await model->unstage(paths);
}

}  // namespace

// Counts files with both staged and unstaged changes, leaving conflicted ones out. If a.txt is in
// both states and b.txt is only staged, the text names a.txt; if both are in both states, it gives
// the number 2 and no names.
std::optional<QString> partialCommitText(const std::optional<RepoStatus>& status) {
    if (!status) return std::nullopt;
    QStringList partial;
    for (const FileChange& file : status->files)
        if (file.staged && file.unstaged && !file.conflicted) partial.append(file.path);
    if (partial.isEmpty()) return std::nullopt;
    if (partial.size() == 1)
        return QStringLiteral("Solo parte de «") + visibleControls(partial.first()) +
               QStringLiteral("» entra en el commit. Pulsa su casilla para incluir el resto.");
    return QStringLiteral(
               "Solo parte de %1 archivos entra en el commit. Pulsa sus casillas para "
               "incluir el resto.")
        .arg(partial.size());
}

// ---- MessageField -----------------------------------------------------------------------------

MessageField::MessageField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("commitMessage"));
    setPlaceholderText(QStringLiteral("Mensaje del commit…"));
    setAccessibleName(QStringLiteral("Mensaje del commit"));
    // Tab moves on to the next control instead of typing a tab, so the keyboard is not caught in
    // the field.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followScaledFont(this, TextStyle::Body);
    // The layout reports a new size when lines are added, removed or wrapped differently, so the
    // height follows wrapping as well as typed line breaks.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MessageField::fit);
    // Sets the first height, before any size change has been reported.
    fit();
}

int MessageField::shownLines() const {
    // The plain-text layout measures its height in lines.
    const int lines = int(document()->documentLayout()->documentSize().height());
    // An empty layout of 0 still shows one line, 3 stays 3, and 9 becomes 4, with the vertical
    // scroll bar reaching the rest.
    return std::clamp(lines, 1, 4);
}

QSize MessageField::sizeHint() const {
    // Document margin and frame count twice, for top and bottom. With a line spacing of 17, two
    // lines, a margin of 4, a frame of 1 and no contents margins, the height is 34 + 8 + 2 = 44.
    const int margins = int(document()->documentMargin() * 2) + frameWidth() * 2 +
                        contentsMargins().top() + contentsMargins().bottom();
    return {240, fontMetrics().lineSpacing() * shownLines() + margins};
}

void MessageField::fit() {
    // Fixes minimum and maximum height together, so the surrounding layout can neither squeeze nor
    // stretch the field.
    setFixedHeight(sizeHint().height());
}

// ---- CommitBar --------------------------------------------------------------------------------

CommitBar::CommitBar(ChangesView& view, AppModel& model, QWidget* parent)
    : QWidget(parent), view_(view), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);

    fileActions_ = new IconMenu(QStringLiteral("checklist"), true, this);
    fileActions_->setObjectName(QStringLiteral("fileActions"));
    fileActions_->setToolTip(QStringLiteral("Acciones sobre archivos"));
    fileActions_->setAccessibleName(QStringLiteral("Acciones sobre archivos"));
    QMenu* items = fileActions_->items();
    includeAll_ = items->addAction(QStringLiteral("Incluir todos"));
    removeAll_ = items->addAction(QStringLiteral("Quitar todos"));
    items->addSeparator();
    discardSelected_ = items->addAction(QStringLiteral("Descartar seleccionados…"));
    includeAll_->setObjectName(QStringLiteral("includeAll"));
    removeAll_->setObjectName(QStringLiteral("removeAll"));
    discardSelected_->setObjectName(QStringLiteral("discardSelected"));
    // The model must outlive the bar: unstageAll receives it as a plain pointer and may still be
    // waiting when the bar is destroyed.
    AppModel* modelPointer = &model_;
    connect(includeAll_, &QAction::triggered, this, [modelPointer] { modelPointer->stageAll(); });
    connect(removeAll_, &QAction::triggered, this, [modelPointer] { unstageAll(modelPointer); });
    // The selection is read when the action fires, not when the menu is built.
    connect(discardSelected_, &QAction::triggered, this,
            [this] { view_.discardGuarded(view_.selection()); });

    message_ = new MessageField;
    connect(message_, &QPlainTextEdit::textChanged, this, &CommitBar::refresh);

    suggest_ = new QPushButton(QStringLiteral("Sugerir con IA"));
    suggest_->setObjectName(QStringLiteral("suggestMessage"));
    setButtonSymbol(suggest_, QStringLiteral("sparkles"), lvViolet());
    connect(suggest_, &QPushButton::clicked, this, &CommitBar::suggest);

    commit_ = new QPushButton;
    commit_->setObjectName(QStringLiteral("commitButton"));
    commit_->setStyle(new ScaledButtonStyle(new BorderedProminentStyle(lvBlue())));
    commit_->setFont(Font::scaled(TextStyle::Body));
    setButtonSymbol(commit_, QStringLiteral("checkmark"), Qt::white);
    connect(commit_, &QPushButton::clicked, this, &CommitBar::commit);

    // The screen places the menu over its file list.
    row->addWidget(message_, 1, Qt::AlignVCenter);
    row->addWidget(suggest_, 0, Qt::AlignVCenter);
    row->addWidget(commit_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // The notice gets the field itself because it is the one that writes a proposal into it,
    // through propose.
    replaced_ = new ReplacedNotice(*message_, model_, this);
    column->addWidget(replaced_);

    // A file included and then edited again goes in as it was included: said, never silent.
    partial_ = new ElidedLabel(Qt::ElideRight, this);
    partial_->setObjectName(QStringLiteral("partialCommit"));
    followScaledFont(partial_, TextStyle::Caption1);
    followAccentText(partial_, lvOrange());
    partial_->hide();
    column->addWidget(partial_);

    // Ctrl+Return anywhere on the screen, the message field included.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Qt tells the main Return key from the keypad's Enter, hence two shortcuts. They belong
        // to the screen, so they work with the focus on any of its children.
        auto* shortcut =
            new QShortcut(keys, &view_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &CommitBar::commit);
    }

    connect(&model_, &AppModel::statusChanged, this, &CommitBar::refresh);
    connect(&model_, &AppModel::workingChanged, this, &CommitBar::refresh);
    connect(&model_, &AppModel::aiConfiguredChanged, this, &CommitBar::refresh);
    connect(&model_, &AppModel::claudeWorkingChanged, this, &CommitBar::refresh);
    connect(&view_, &ChangesView::selectionChanged, this, &CommitBar::refresh);
    // Gives the commit button its first text and the other controls their first state. It has to
    // come last, since refresh touches the widgets made above and asks the screen for its staged
    // count and selection.
    refresh();
}

void CommitBar::refresh() {
    const int staged = view_.stagedCount();
    const auto& status = model_.status();
    // A merge may be committed with nothing staged, so its state is read apart from the count.
    const bool merging = status && status->state == RepoState::Merging;
    // Spaces and line breaks alone do not count as a message, though commit sends the text
    // untrimmed.
    const bool hasMessage = !message_->toPlainText().trimmed().isEmpty();
    removeAll_->setEnabled(staged > 0);
    discardSelected_->setEnabled(!model_.claudeWorking() && !view_.selection().isEmpty());
    commit_->setText(QStringLiteral("Commit (%1)").arg(staged));
    const std::optional<QString> partial = partialCommitText(status);
    partial_->setText(partial.value_or(QString()));
    partial_->setVisible(partial.has_value());
    // Heard with the button, whose press commits only the included part.
    commit_->setAccessibleDescription(partial.value_or(QString()));
    // With nothing staged, a merge under way, the message "x" and an idle model, the button is
    // enabled; with two files staged and a blank message it is not.
    commit_->setEnabled((staged > 0 || merging) && hasMessage && !model_.working());
    // Needs staged files even during a merge, unlike the commit button.
    suggest_->setEnabled(model_.aiConfigured() && staged > 0 && !model_.working());
    suggest_->setToolTip(
        model_.aiConfigured()
            ? QStringLiteral(
                  "Envía los cambios preparados al servicio de IA para proponer un mensaje")
            : QStringLiteral("Configura la IA en Ajustes"));
}

void CommitBar::commit() {
    // The shortcuts arrive here whatever the button's state, so that state is brought up to date
    // and then used as the test.
    refresh();
    if (!commit_->isEnabled()) return;
    // Sent as typed: the engine cleans the message up itself.
    commitAndClear(QPointer<ChangesView>(&view_), &model_, message_->toPlainText());
}

void CommitBar::suggest() {
    // Applies the same conditions to direct calls as to clicks on the button.
    refresh();
    if (!suggest_->isEnabled()) return;
    suggestInto(QPointer<CommitBar>(this), &model_);
}

void CommitBar::propose(const QString& message) {
    // Goes through the notice rather than setting the text directly, so that the replaced message
    // can be brought back.
    replaced_->replace(message);
}

}  // namespace lumvane::app
