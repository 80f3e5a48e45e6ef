/*
 * Builds the screen of changed files, with a filtered list, the diff of the one selected file and
 * the commit bar, and keeps them in step with the application model's status. The selection is
 * held as paths, not rows, so it can be put back after the rows are rebuilt. While that happens,
 * restoring_ makes the handlers ignore what the list reports. Status changes and selection changes
 * both end in a comparison of keys, and a new diff is requested when the key differs from the last
 * one loaded. Staging, unstaging and discarding go to the model, whose status signal refreshes the
 * screen.
 */
#include "Lumvane/UI/Repository/ChangesView.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/TabOrder.h"
#include "Lumvane/UI/Parts/ChangeKinds.h"
#include "Lumvane/UI/Parts/DiffView.h"
#include "Lumvane/UI/Parts/ReplacedText.h"
#include "Lumvane/UI/Repository/ChangeListView.h"
#include "Lumvane/UI/Repository/CommitBar.h"
#include "Lumvane/UI/Repository/CommitDrafts.h"

namespace lumvane::app {

namespace {

const QString kClaudeBusy = QStringLiteral(
    "Claude está trabajando en este repositorio. Detén el chat o espera a que termine.");

// An absent kind becomes an empty string, so that it still fills its place in selectionKey.
QString kindName(const std::optional<ChangeKind>& kind) {
    return kind ? enumText(*kind) : QString();
}

// The diff of one file, shown only while the screen is there and still wants that file.
QCoro::Task<void> fetchDiff(QPointer<ChangesView> view, AppModel* model, FileChange file,
                            QString key) {
    // The screen may be destroyed during this wait, which is why view is a QPointer. The file and
    // the key are taken by value, since the coroutine outlives the call that started it.
    std::optional<FileDiff> diff = co_await model->diff(file);
    // The model's request is not cancelled when the selection moves on: a late answer would
    // land under another file.
    if (!view || view->selectionKey() != key) co_return;
    view->showDiff(std::move(diff));
}

// Gives loadDiff, which is not a coroutine itself, a task that is already complete when there is
// nothing to fetch.
QCoro::Task<void> finished() {
    co_return;
}

// The state is checked when the discard starts, not just when the menu opens, because work may
// have begun in between. It takes the model and not the view, so the discard does not depend on
// the screen still being there.
QCoro::Task<void> guardedDiscard(AppModel* model, QStringList paths) {
    if (model->claudeWorking()) {
        model->setError(AgentError{QStringLiteral("REPO_BUSY"), kClaudeBusy, std::nullopt});
        co_return;
    }
    co_await model->discard(paths);
}

}  // namespace

ChangesView::ChangesView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), services_(PlatformServices::system()) {
    setObjectName(QStringLiteral("changesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    header_ = new HeadingLabel(QString());
    header_->setObjectName(QStringLiteral("changesHeader"));
    followScaledFont(header_, TextStyle::Title2, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    column->addWidget(header_);

    split_ = new QSplitter(Qt::Horizontal);
    split_->setChildrenCollapsible(false);
    leftPane_ = new QWidget;
    leftPane_->setMinimumWidth(280);
    auto* left = new QVBoxLayout(leftPane_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);

    rows_ = new ChangeRows(model_, this);
    list_ = new ChangeListView;
    list_->setObjectName(QStringLiteral("fileList"));
    list_->setAccessibleName(QStringLiteral("Archivos cambiados"));
    // Must come before the connections to selectionModel() below: setting a model gives the view a
    // new selection model, and connections to the former one would hear nothing.
    list_->setModel(rows_);
    list_->setItemDelegate(new FileRowDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    connect(list_, &QWidget::customContextMenuRequested, this, &ChangesView::showContextMenu);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // Replacing the rows or selecting them again from selection_ must not be taken for
                // the user's own choice.
                if (restoring_) return;
                for (const QModelIndex& index : deselected.indexes())
                    selection_.removeAll(index.data(ChangeRows::PathRole).toString());
                for (const QModelIndex& index : selected.indexes()) {
                    const QString path = index.data(ChangeRows::PathRole).toString();
                    // A path goes in once: listed twice, it would make the size 2, and
                    // selectedFile would find no single file to show.
                    if (!selection_.contains(path)) selection_.append(path);
                }
                listSelectionChanged();
            });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (restoring_) return;
                // Kept as a path because row numbers do not survive a rebuild.
                currentPath_ =
                    current.isValid() ? current.data(ChangeRows::PathRole).toString() : QString();
            });
    AppModel* modelPointer = &model_;
    connect(rows_, &ChangeRows::toggleRequested, this,
            [modelPointer](const FileChange& file) { modelPointer->toggle(file); });

    // The empty state lies over the list while it has no rows.
    auto* listArea = new QWidget;
    auto* stack = new QStackedLayout(listArea);
    // StackAll gives both widgets the same area and hides neither, so updateEmptyState has to set
    // their visibility.
    stack->setStackingMode(QStackedLayout::StackAll);
    empty_ = new EmptyState(QStringLiteral("Sin cambios"), QStringLiteral("checkmark.circle"),
                            QStringLiteral("Todo está guardado en el último commit."));
    stack->addWidget(empty_);
    stack->addWidget(list_);
    // The list sits inset on a rounded card.
    left->addWidget(new Card(std::nullopt, 4, listArea), 1);

    diffView_ = new DiffView;
    diffView_->setMinimumWidth(320);
    split_->addWidget(leftPane_);
    split_->addWidget(diffView_);
    // With factors 0 and 1, width gained by the window goes to the diff, and the file pane keeps
    // its own.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({340, 600});
    column->addWidget(split_, 1);

    // Made before the filter row, which takes the file actions button from it.
    commitBar_ = new CommitBar(*this, model_);
    column->addWidget(commitBar_);
    // The bar's menu of actions on every file sits over the list it acts on, beside the filter:
    // reading order, and so Tab, reach it before the list, never between the diff and the
    // message.
    filterRow_ = new QHBoxLayout;
    filterRow_->setContentsMargins(0, 0, 0, 0);
    filterRow_->addStretch(1);
    filterRow_->addWidget(commitBar_->fileActions(), 0, Qt::AlignVCenter);
    // Position 0 puts the row above the card, although the card was added first.
    left->insertLayout(0, filterRow_);

    connect(&model_, &AppModel::statusChanged, this, &ChangesView::statusChanged);
    connect(&model_, &AppModel::claudeWorkingChanged, this, [this] { commitBar_->refresh(); });
    // A commit run again once its lock was gone: the message it took is done with.
    connect(&model_, &AppModel::commitCreated, this, [this](const QString& committed) {
        // The field is cleared only if it still holds the committed text; a message changed since
        // then stays.
        if (message() == committed) setMessage(QString());
    });
    // Comes last because it fills the header, rows and picker, and chains the tab stops through
    // the diff and the commit bar, so all of them must exist.
    statusChanged();
}

ChangesView::~ChangesView() = default;

// The whole screen is first built with the system services, and the environment's services replace
// them afterwards.
ChangesView::ChangesView(const ViewEnvironment& environment, QWidget* parent)
    : ChangesView(environment.model, parent) {
    setPlatformServices(environment.services);
    if (CommitDrafts* drafts = environment.commitDrafts) {
        // The window keeps each repository's message while this screen comes and goes.
        const QString repositoryId = model_.repo() ? model_.repo()->id : QString();
        // Set before textChanged is connected, so that putting the draft back is not stored as a
        // new edit.
        if (!repositoryId.isEmpty()) setMessage(drafts->text(repositoryId));
        QPointer<CommitDrafts> kept(drafts);
        connect(commitBar_->messageField(), &QPlainTextEdit::textChanged, this,
                [this, kept, repositoryId] {
                    if (kept && !repositoryId.isEmpty()) kept->setText(repositoryId, message());
                });
    }
}

// A menu already open keeps the reveal function it copied when it was made.
void ChangesView::setPlatformServices(PlatformServices services) {
    services_ = std::move(services);
}

ChangesView::Filter ChangesView::filter() const {
    return rows_->filter();
}

void ChangesView::setFilter(Filter filter) {
    // Also ends the round trip from the picker: should setSelection below report a change, the
    // second call finds the filter already set.
    if (filter == rows_->filter()) return;
    const QString current = currentPath_;
    restoring_ = true;
    // selection_ is left alone, so a selected file that the new filter hides is still remembered,
    // and its diff stays.
    rows_->setFilter(filter);
    restoring_ = false;
    if (picker_) picker_->setSelection(int(filter));
    restoreListSelection(current);
    updateEmptyState();
}

// restoreListSelection mutes the list's handlers, so the change is announced by hand afterwards. A
// path not in the status stays in selection_ until the next status change drops it.
void ChangesView::setSelection(const QStringList& paths) {
    selection_ = paths;
    restoreListSelection();
    listSelectionChanged();
}

QString ChangesView::message() const {
    return commitBar_->messageField()->toPlainText();
}

void ChangesView::setMessage(const QString& message) {
    commitBar_->messageField()->setPlainText(message);
}

// Follows the filter and the list's order, unlike stagedCount, which covers the whole status.
QList<FileChange> ChangesView::files() const {
    QList<FileChange> shown;
    for (int row = 0; row < rows_->rowCount(); ++row) shown.append(rows_->file(row));
    return shown;
}

int ChangesView::stagedCount() const {
    const auto& status = model_.status();
    if (!status) return 0;
    // A file with both staged and unstaged changes counts once.
    return int(std::count_if(status->files.begin(), status->files.end(),
                             [](const FileChange& file) { return file.staged.has_value(); }));
}

QString ChangesView::label(Filter filter) const {
    if (filter == Filter::All) return QStringLiteral("Todos");
    int count = 0;
    // One comparison serves both labels: New counts the files for which countsAsNew is true,
    // Modified those for which it is false. With 5 files of which 2 are new, they read "Nuevos
    // (2)" and "Modificados (3)", and together make the total.
    if (const auto& status = model_.status())
        for (const FileChange& file : status->files)
            if (countsAsNew(file) == (filter == Filter::New)) ++count;
    return (filter == Filter::New ? QStringLiteral("Nuevos (%1)")
                                  : QStringLiteral("Modificados (%1)"))
        .arg(count);
}

QString ChangesView::kindText(const FileChange& file) {
    return app::kindText(file);
}

// The file is looked up in the present status, so its staged and unstaged kinds are up to date.
// None or several selected paths give no file.
std::optional<FileChange> ChangesView::selectedFile() const {
    const auto& status = model_.status();
    if (selection_.size() != 1 || !status) return std::nullopt;
    for (const FileChange& file : status->files)
        if (file.path == selection_.first()) return file;
    return std::nullopt;
}

QString ChangesView::selectionKey() const {
    const std::optional<FileChange> file = selectedFile();
    if (!file) return QString();
    // The kinds and the head are part of the key because staging or a commit can change the diff
    // while the path stays the same. A file with nothing staged has two bars in a row after its
    // path. The status can be read unchecked, since selectedFile found the file in it.
    return file->path + '|' + kindName(file->staged) + '|' + kindName(file->unstaged) + '|' +
           model_.status()->head.value_or(QString());
}

QCoro::Task<void> ChangesView::loadDiff() {
    const std::optional<FileChange> file = selectedFile();
    if (!file) {
        showDiff(std::nullopt);
        return finished();
    }
    // The key is taken at the moment of the request; fetchDiff compares it with the key at the
    // moment of the answer.
    return fetchDiff(QPointer<ChangesView>(this), &model_, *file, selectionKey());
}

void ChangesView::showDiff(std::optional<FileDiff> diff) {
    // Copied before the move below, which leaves diff without its content.
    diff_ = diff;
    diffView_->setDiff(std::move(diff));
}

QCoro::Task<void> ChangesView::discardGuarded(QStringList paths) {
    return guardedDiscard(&model_, std::move(paths));
}

// The handlers capture the paths as they are now, so a selection that changes while the menu is
// open does not change what the entries act on. They belong to the menu and end with it.
QMenu* ChangesView::contextMenu(const QStringList& paths, QWidget* parent) {
    auto* menu = new QMenu(parent ? parent : this);
    AppModel* model = &model_;
    QAction* include = menu->addAction(QStringLiteral("Incluir en el commit"));
    include->setObjectName(QStringLiteral("stagePaths"));
    connect(include, &QAction::triggered, menu, [model, paths] { model->stage(paths); });
    QAction* remove = menu->addAction(QStringLiteral("Quitar del commit"));
    remove->setObjectName(QStringLiteral("unstagePaths"));
    connect(remove, &QAction::triggered, menu, [model, paths] { model->unstage(paths); });
    menu->addSeparator();
    QAction* reveal = menu->addAction(QStringLiteral("Mostrar en el gestor de archivos"));
    reveal->setObjectName(QStringLiteral("revealPaths"));
    const auto revealItems = services_.revealItems;
    connect(reveal, &QAction::triggered, menu, [model, paths, revealItems] {
        // Checked when triggered, as the repository may have been closed since the menu opened.
        if (!model->repo() || paths.isEmpty() || !revealItems) return;
        const QDir root(model->repo()->path);
        QStringList locations;
        // The status names files relative to the repository's root: "src/a.c" under "/r" becomes
        // "/r/src/a.c".
        for (const QString& path : paths) locations.append(root.filePath(path));
        revealItems(locations);
    });
    menu->addSeparator();
    QAction* discard = menu->addAction(QStringLiteral("Descartar cambios…"));
    discard->setObjectName(QStringLiteral("discardPaths"));
    discard->setEnabled(!model_.claudeWorking() && !paths.isEmpty());
    // Opened over the empty part of the list, the entries have nothing to act on.
    for (QAction* entry : {include, remove, reveal}) entry->setEnabled(!paths.isEmpty());
    // The returned task can be dropped: a QCoro task starts running at once and goes on without
    // its handle.
    connect(discard, &QAction::triggered, menu, [model, paths] { guardedDiscard(model, paths); });
    return menu;
}

// A click on a selected row acts on the whole selection, a click on another row on that row alone.
// With a and b selected, clicking b gives both and clicking c gives c. Empty space gives an empty
// list, which disables the entries.
QStringList ChangesView::contextPaths(const QModelIndex& clicked) const {
    if (!clicked.isValid()) return {};
    const QString path = clicked.data(ChangeRows::PathRole).toString();
    return selection_.contains(path) ? selection_ : QStringList{path};
}

void ChangesView::showContextMenu(const QPoint& position) {
    QMenu* menu = contextMenu(contextPaths(list_->indexAt(position)), this);
    // popup returns while the menu is still open, so the menu deletes itself on closing; otherwise
    // it would stay a child of this view until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

void ChangesView::statusChanged() {
    const int total = model_.status() ? int(model_.status()->files.size()) : 0;
    header_->setText(QStringLiteral("Cambios (%1)").arg(total));
    // Rebuilding the rows forgets the list's current row: the keyboard would lose its place.
    const QString current = currentPath_;
    restoring_ = true;
    rows_->rebuild();
    restoring_ = false;
    rebuildPicker();
    // A file that left the status (committed, discarded) leaves the selection too: kept, it
    // would count as a second selected file next to the one clicked afterwards.
    QSet<QString> present;
    // Taken from the whole status and not from the shown rows, so a file hidden by the filter is
    // not dropped from the selection.
    if (model_.status())
        for (const FileChange& file : model_.status()->files) present.insert(file.path);
    const qsizetype before = selection_.size();
    selection_.removeIf([&](const QString& path) { return !present.contains(path); });
    restoreListSelection(current);
    updateEmptyState();
    commitBar_->refresh();
    // Comparing sizes is enough, as the step above can only remove. By now the list and selection_
    // agree, so a listener sees both in their new state.
    if (selection_.size() != before) emit selectionChanged();
    // Runs even if the selection is the same, because the file's kinds or the head may have
    // changed.
    reloadDiffIfKeyChanged();
}

void ChangesView::rebuildPicker() {
    const QStringList labels{label(Filter::All), label(Filter::Modified), label(Filter::New)};
    // With the same counts the picker stays, and with it any keyboard focus it has. A changed
    // count needs new labels and so a new picker.
    if (picker_ && labels == pickerLabels_) return;
    pickerLabels_ = labels;
    QList<PickerOption> options;
    // The position doubles as the filter's value, so the labels must keep the enum's order: 0 All,
    // 1 Modified, 2 New.
    for (int i = 0; i < 3; ++i) options.append({labels[i], i, QString()});
    auto* picker = new SegmentedPicker(QStringLiteral("Mostrar"), options, int(filter()), false);
    picker->setObjectName(QStringLiteral("changesFilter"));
    connect(picker, &SegmentedPicker::selectionChanged, this,
            [this](const QVariant& value) { setFilter(Filter(value.toInt())); });
    if (picker_) {
        filterRow_->replaceWidget(picker_, picker);
        // The deletion waits for the event loop, so the old picker is hidden now or it would still
        // be drawn until then.
        picker_->deleteLater();
        picker_->hide();
    } else {
        filterRow_->insertWidget(0, picker);
    }
    // Assigned before the tab stops are chained, so that the chain starts at the new picker and
    // not at the one being deleted.
    picker_ = picker;
    // Made after the list under it: Tab reaches it first all the same. From the list and the
    // diff, Tab goes on to the message, so that a message typed after it lands there.
    chainTabStops({picker_, commitBar_->fileActions(), list_, diffView_, commitBar_->messageField(),
                   commitBar_->suggestButton(), commitBar_->commitButton(),
                   commitBar_->replacedNotice()});
}

// Selects the rows whose paths are in selection_ and makes the row of the given path current, if
// it is shown. The flag is a plain bool, not a count: it is false on return, so a caller that
// still needs the handlers muted must set it again.
void ChangesView::restoreListSelection(const QString& current) {
    restoring_ = true;
    QItemSelection chosen;
    QModelIndex currentIndex;
    // A set keeps the lookup cheap when thousands of rows are checked against a large selection.
    const QSet<QString> wanted(selection_.begin(), selection_.end());
    for (int row = 0; row < rows_->rowCount(); ++row) {
        const QString& path = rows_->file(row).path;
        const QModelIndex index = rows_->index(row);
        if (wanted.contains(path)) chosen.select(index, index);
        if (!current.isEmpty() && path == current) currentIndex = index;
    }
    QItemSelectionModel* selection = list_->selectionModel();
    // NoUpdate moves the keyboard's place without touching the selection, which the next step sets
    // in one go.
    if (currentIndex.isValid() && selection->currentIndex() != currentIndex)
        selection->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
    // An empty choice clears the list's selection, as when all selected files are hidden.
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    restoring_ = false;
}

void ChangesView::listSelectionChanged() {
    emit selectionChanged();
    reloadDiffIfKeyChanged();
}

void ChangesView::reloadDiffIfKeyChanged() {
    const QString key = selectionKey();
    if (key == loadedKey_) return;
    // Noted before the request starts, so a status change that arrives meanwhile with the same key
    // does not ask again. Selecting a second file makes the key empty, which counts as a change
    // and clears the diff.
    loadedKey_ = key;
    loadDiff();
}

// Has to run after each change of the rows, as setFilter and statusChanged do; exactly one of the
// two widgets is left showing.
void ChangesView::updateEmptyState() {
    const bool none = rows_->rowCount() == 0;
    empty_->setVisible(none);
    list_->setVisible(!none);
}

}  // namespace lumvane::app
