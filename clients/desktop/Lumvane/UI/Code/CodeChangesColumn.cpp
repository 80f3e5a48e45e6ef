/*
 * Keeps a file list, a diff view and a sync bar in step with the model's status. A status change
 * rebuilds the rows, selects the stored path again and compares a key with the one last loaded; a
 * different key cancels the running diff load and starts another. A click in the list joins the
 * same path through setSelected(). The selection is held as a path, not as a row, because rows are
 * replaced with each status.
 */
#include "Lumvane/UI/Code/CodeChangesColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Code/CodeChangeRows.h"
#include "Lumvane/UI/Code/CodeSyncBar.h"
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "Lumvane/UI/Code/WrappingRow.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/DiffView.h"

namespace lumvane::app {

// The diff of one file, shown only while the column is there and its load was not replaced.
class CodeChangesColumnTasks {
  public:
    // Arguments come by value because the coroutine can outlive both its caller's locals and the
    // column. It keeps the token it was started with, even after diffLoad_ is replaced.
    static QCoro::Task<void> loadDiff(QPointer<CodeChangesColumn> column, AppModel* model,
                                      FileChange file, TaskCancellation cancellation) {
        std::optional<FileDiff> diff = co_await model->diff(file);
        // The engine's answer cannot be called back: a newer key drops it here.
        if (cancellation.isCancelled() || !column) co_return;
        column->showDiff(std::move(diff));
    }
};

CodeChangesColumn::CodeChangesColumn(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), model_(environment.model) {
    setObjectName(QStringLiteral("codeChanges"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    header_ = new HeadingLabel(headerText(0));
    header_->setObjectName(QStringLiteral("codeChangesHeader"));
    header_->setTextFormat(Qt::PlainText);
    followScaledFont(header_, TextStyle::Headline, QFont::DemiBold);
    goToChanges_ = new QPushButton(QStringLiteral("Ir a Cambios"));
    goToChanges_->setObjectName(QStringLiteral("codeGoToChanges"));
    goToChanges_->setAutoDefault(false);
    goToChanges_->setToolTip(QStringLiteral("Revisar, preparar y hacer commit de los cambios"));
    setControlSize(goToChanges_, ControlSize::Small);
    AppModel* model = &model_;
    connect(goToChanges_, &QPushButton::clicked, this,
            [model] { model->setScreen(Screen::Changes); });
    column->addWidget(new WrappingRow(header_, goToChanges_, 6));

    rows_ = new CodeChangeRows(model_, this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("codeChangesList"));
    list_->setAccessibleName(QStringLiteral("Archivos cambiados"));
    list_->setModel(rows_);
    list_->setItemDelegate(new CodeChangeDelegate(list_));
    // Holds because the delegate's sizeHint() gives the same size for each row.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    // setModel() creates the selection model, so this connection has to come after it; a later
    // setModel() would leave it on the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selections made by restoreListSelection() must not come back here as if the user had
        // chosen them.
        if (restoring_) return;
        const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
        // Only a row that is chosen moves the selection: a file leaving the list keeps it.
        if (chosen.isEmpty()) return;
        setSelected(chosen.first().data(CodeChangeRows::PathRole).toString());
    });

    // "Sin cambios" lies centred over the list while it has no rows.
    auto* listArea = new QWidget;
    auto* stack = new QStackedLayout(listArea);
    stack->setStackingMode(QStackedLayout::StackAll);
    empty_ = new QLabel(QStringLiteral("Sin cambios"));
    empty_->setObjectName(QStringLiteral("codeChangesEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    // StackAll shows label and list at once, so the mouse has to reach the list through the label.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    followSecondaryText(empty_);
    followScaledFont(empty_, TextStyle::Body);
    stack->addWidget(empty_);
    stack->addWidget(list_);
    auto* listCard = new Card(std::nullopt, 4, listArea);
    listCard->setMinimumHeight(120);
    column->addWidget(listCard, 2);

    diffView_ = new DiffView;
    diffView_->setObjectName(QStringLiteral("codeChangesDiff"));
    column->addWidget(diffView_, 3);

    bar_ = new CodeSyncBar(model_, [this] { openCommitSheet(); });
    column->addWidget(bar_);

    // Uniform rows take their size from the first row; a new text size needs a new layout.
    connect(&TextScale::shared(), &TextScale::factorChanged, this, [this] {
        // reset() drops the selection, which is why it is restored after the new layout.
        list_->reset();
        list_->doItemsLayout();
        restoreListSelection();
    });

    connect(&model_, &AppModel::statusChanged, this, [this] {
        // Counted before statusChanged(), which builds the key from it: the same head and file
        // count still give a new key.
        ++statusReadings_;
        statusChanged();
    });
    // The first fill needs the header, rows, label and diff view made above. With no selection and
    // no status the key is "||0|0", which differs from the empty loadedKey_, so the diff view is
    // set once to no diff.
    statusChanged();
}

CodeChangesColumn::~CodeChangesColumn() {
    // A load may still be waiting for the model; it then ends without showing its answer.
    diffLoad_.cancel();
}

QString CodeChangesColumn::headerText(int files) {
    return QStringLiteral("Cambios (%1)").arg(files);
}

QString CodeChangesColumn::diffKey(const std::optional<QString>& selected,
                                   const std::optional<RepoStatus>& status, quint64 refresh) {
    // A missing value becomes an empty part or 0. For example, "a.txt" selected at head "f3" with
    // 2 files after 5 readings gives "a.txt|f3|2|5".
    const QString head = status ? status->head.value_or(QString()) : QString();
    const qsizetype files = status ? status->files.size() : 0;
    return selected.value_or(QString()) + u'|' + head + u'|' + QString::number(files) + u'|' +
           QString::number(refresh);
}

QString CodeChangesColumn::diffKey() const {
    return diffKey(selected_, model_.status(), statusReadings_);
}

void CodeChangesColumn::setSelected(std::optional<QString> path) {
    // Choosing the same path again neither emits the signal nor loads.
    if (path == selected_) return;
    selected_ = std::move(path);
    restoreListSelection();
    // Listeners already see the new selected() here, while diff() still holds the previous file's
    // diff.
    emit selectedChanged();
    reloadDiffIfKeyChanged();
}

void CodeChangesColumn::statusChanged() {
    const auto& status = model_.status();
    header_->setText(headerText(status ? int(status->files.size()) : 0));
    // The rebuild resets the model and so clears the list's selection; the restore must follow it.
    // selected_ stays as it is, so a file that leaves the list and returns is selected again.
    rows_->rebuild();
    restoreListSelection();
    const bool none = rows_->rowCount() == 0;
    empty_->setVisible(none);
    reloadDiffIfKeyChanged();
}

void CodeChangesColumn::restoreListSelection() {
    restoring_ = true;
    const int row = selected_ ? rows_->rowOf(*selected_) : -1;
    if (row < 0) {
        list_->selectionModel()->clearSelection();
    } else {
        list_->selectionModel()->select(rows_->index(row), QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the keyboard's position to the row without touching the selection just
        // made.
        list_->selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::NoUpdate);
    }
    restoring_ = false;
}

void CodeChangesColumn::reloadDiffIfKeyChanged() {
    const QString key = diffKey();
    if (key == loadedKey_) return;
    // Stored before the load starts, so a second call with the same key does not start another
    // load.
    loadedKey_ = key;
    // A new key replaces the load that runs.
    diffLoad_.cancel();
    // The new load needs a token of its own: with the cancelled one its answer would be dropped.
    diffLoad_ = TaskCancellation();

    std::optional<FileChange> file;
    if (selected_ && model_.status())
        for (const FileChange& change : model_.status()->files)
            if (change.path == *selected_) {
                file = change;
                break;
            }
    // Nothing is selected or the file is no longer listed, so the old diff is cleared at once.
    // When a load does start, the previous diff stays visible until the answer arrives.
    if (!file) {
        showDiff(std::nullopt);
        return;
    }
    CodeChangesColumnTasks::loadDiff(QPointer<CodeChangesColumn>(this), &model_, *file, diffLoad_);
}

void CodeChangesColumn::showDiff(std::optional<FileDiff> diff) {
    // A copy stays here for diff(); the original moves on to the view.
    diff_ = diff;
    diffView_->setDiff(std::move(diff));
}

void CodeChangesColumn::openCommitSheet() {
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    sheet_ = new CommitAllSheet(model_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // However it closes, the next opening starts a new sheet with an empty message.
    connect(sheet_, &QDialog::finished, this, [this] { sheet_.clear(); });
    sheet_->open();
    // The sheet takes the keyboard, so the message can be typed at once.
    sheet_->activateWindow();
}

}  // namespace lumvane::app
