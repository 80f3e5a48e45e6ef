/*
 * Shows the commit history beside the details of the selected commit, its changed files and the
 * diff of one of them. A selected row leads through selectionMoved() and select() to loadDetail(),
 * and a pressed file through openFile() to fetchFileDiff(). Both wait for the model in a coroutine
 * and show the answer only if it still belongs to the current selection or press. selected_ holds
 * the chosen commit independently of the list's highlight, which historyChanged() puts back after
 * the rows change. While restoring_ is set, selection signals come from the view's own code and
 * are ignored.
 */
#include "Lumvane/UI/Repository/HistoryView.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <memory>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Avatar.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/ChangeKinds.h"
#include "Lumvane/UI/Parts/DiffView.h"
#include "Lumvane/UI/Repository/HistoryRows.h"

namespace lumvane::app {

namespace {

// The file list's least height, and its greatest while a diff is open below it.
constexpr int kFileListMinimum = 100;
constexpr int kFileListMaximumWithDiff = 160;
// The same number as HistoryRows::ShaRole, which does not clash because it is used only on the
// items of the file list.
constexpr int kKindRole = Qt::UserRole + 1;

// A pane on the card colour with rounded corners.
class CardPane : public QWidget {
  public:
    explicit CardPane(QWidget* parent = nullptr) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        // The colour is read from the palette at each paint, so a changed palette shows without
        // rebuilding the pane.
        painter.fillPath(shape, lvCard(palette()));
    }
};

// The history list: rows painted at one height, 6 of padding around them.
class HistoryListView : public QListView {
  public:
    explicit HistoryListView(QWidget* parent = nullptr) : QListView(parent) {
        setViewportMargins(6, 6, 6, 6);
        setFrameShape(QFrame::NoFrame);
        // The view may take one row's size hint for all rows, which keeps layout cheap for long
        // histories and is correct because HistoryRowDelegate gives every row the same height.
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setMouseTracking(false);
        // The pane's card shows through; the window colour stays, since the rows' dots are cut
        // out of the card colour it tells.
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        viewport()->setAutoFillBackground(false);
    }
};

// A changed file's row: the kind letter, bold and monospaced in its colour, then the path
// shortened in the middle.
class FileRowPainter : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // showDetail() stored the kind as an int under this role, so the cast back gives the value
        // it put in.
        const auto kind = static_cast<ChangeKind>(index.data(kKindRole).toInt());
        const QRect rect = option.rect.adjusted(6, 0, -6, 0);
        painter->save();
        if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(option.rect, withOpacity(option.palette.color(QPalette::Text), 0.05));
        }
        QFont letterFont = Font::scaled(TextStyle::Caption1, QFont::Bold);
        letterFont.setFamily(QStringLiteral("monospace"));
        letterFont.setStyleHint(QFont::Monospace);
        painter->setFont(letterFont);
        painter->setPen(kindColor(kind));
        painter->drawText(QRect(rect.left(), rect.top(), 16, rect.height()), Qt::AlignCenter,
                          kindLetter(kind));
        const QFont pathFont = Font::scaled(TextStyle::Body, QFont::Normal);
        painter->setFont(pathFont);
        painter->setPen(option.palette.color(QPalette::Text));
        // The letter's box is 16 wide and the path starts at 24, a gap of 8. In a very narrow row
        // the width stops at 0 instead of going negative.
        const QRect pathRect(rect.left() + 24, rect.top(), std::max(0, rect.width() - 24),
                             rect.height());
        // Only the painted text is altered. The item keeps the real path, which fileActivated()
        // reads back to request the diff.
        const QString path = QFontMetrics(pathFont).elidedText(
            visibleControls(index.data(Qt::DisplayRole).toString()), Qt::ElideMiddle,
            pathRect.width());
        painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, path);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics metrics(Font::scaled(TextStyle::Body, QFont::Normal));
        return {option.rect.width(), metrics.height() + 10};
    }
};

QString fromIcu(const icu::UnicodeString& text) {
    // The length is passed because ICU's buffer need not end in a null. fromUtf16 copies the
    // characters, so the result outlives the ICU string.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

}  // namespace

// Turns git's ref decorations into badge labels: "HEAD -> main" becomes "main", "tag: v1.0"
// becomes "v1.0", and "HEAD" and "origin/HEAD" are dropped because they name no branch of their
// own. Other refs stay as they are, and the order is kept.
QStringList HistoryView::refLabels(const QStringList& refs) {
    QStringList labels;
    for (const QString& ref : refs) {
        if (ref.startsWith(QLatin1String("HEAD -> "))) {
            // 8 is the length of "HEAD -> ", as 5 below is that of "tag: ".
            labels.append(ref.mid(8));
        } else if (ref == QLatin1String("HEAD") || ref.endsWith(QLatin1String("/HEAD"))) {
            continue;
        } else if (ref.startsWith(QLatin1String("tag: "))) {
            labels.append(ref.mid(5));
        } else {
            labels.append(ref);
        }
    }
    return labels;
}

QColor HistoryView::badgeColor(const QString& label) {
    // The slash alone decides: "origin/main" is violet and "main" blue. Tags have lost their
    // prefix by now and follow the same rule.
    return label.contains(u'/') ? lvViolet() : lvBlue();
}

// Builds what a screen reader says for a row, since the painted row has no widgets to read:
// subject, refs, a note for a merge, author with age, and the short hash. Refs and the merge note
// are left out when there are none, so no empty sentence is read.
QString HistoryView::rowLabel(const GraphRow& row) {
    const Commit& commit = row.commit;
    QStringList parts{commit.subject};
    const QStringList labels = refLabels(commit.refs);
    if (!labels.isEmpty()) parts.append(labels.join(QStringLiteral(", ")));
    if (commit.parents.size() > 1) parts.append(QStringLiteral("commit de fusión"));
    parts.append(commit.author + QStringLiteral(", ") + relativeDate(commit.date));
    parts.append(QStringLiteral("commit ") + commit.sha.left(7));
    return parts.join(QStringLiteral(". "));
}

int HistoryView::rowHeight(double factor) {
    return scaledSize(48, factor);
}

QString HistoryView::longDate(qint64 unixSeconds) {
    // The app speaks Spanish whatever the process locale, and so do its dates.
    const icu::Locale locale("es_ES");
    // The factory hands over ownership and may return null when it cannot build the format; the
    // date is then written by Qt's default locale.
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kLong, icu::DateFormat::kShort, locale));
    if (!format) return QLocale().toString(QDateTime::fromSecsSinceEpoch(unixSeconds));
    icu::UnicodeString text;
    // ICU counts milliseconds and commits carry seconds, so 1700000000 becomes 1700000000000. The
    // cast to the floating-point UDate comes first, so the product is not computed in integers.
    format->format(static_cast<UDate>(unixSeconds) * 1000.0, text);
    return fromIcu(text);
}

// Builds both panes once; later changes only fill, show or hide their parts. Widgets created
// without a parent are adopted by the layout, stack or splitter they are added to.
HistoryView::HistoryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("historyView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    auto* title = new HeadingLabel(QStringLiteral("Historial"));
    title->setObjectName(QStringLiteral("historyTitle"));
    followScaledFont(title, TextStyle::Title2, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    column->addWidget(title);

    auto* split = new QSplitter(Qt::Horizontal);
    // A pane cannot be dragged shut, so the minimum widths of 380 and 300 hold.
    split->setChildrenCollapsible(false);
    column->addWidget(split, 1);

    // The list pane.
    listPane_ = new CardPane;
    listPane_->setObjectName(QStringLiteral("historyListPane"));
    listPane_->setMinimumWidth(380);
    auto* listLayout = new QVBoxLayout(listPane_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listPages_ = new QStackedWidget;
    listLayout->addWidget(listPages_);
    rows_ = new HistoryRows(model_, this);
    historyList_ = new HistoryListView;
    historyList_->setObjectName(QStringLiteral("historyList"));
    historyList_->setAccessibleName(QStringLiteral("Historial"));
    // Setting the model gives the list a new selection model, so the selectionChanged connection
    // further down has to come after this line.
    historyList_->setModel(rows_);
    historyList_->setItemDelegate(new HistoryRowDelegate(historyList_));
    listPages_->addWidget(historyList_);
    emptyHistory_ = new EmptyState(QStringLiteral("Sin commits"), QStringLiteral("clock"),
                                   QStringLiteral("Haz tu primer commit desde Cambios."));
    emptyHistory_->setObjectName(QStringLiteral("emptyHistory"));
    listPages_->addWidget(emptyHistory_);
    split->addWidget(listPane_);

    // The detail pane.
    detailPane_ = new QWidget;
    detailPane_->setObjectName(QStringLiteral("historyDetailPane"));
    detailPane_->setMinimumWidth(300);
    auto* detailLayout = new QVBoxLayout(detailPane_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailPages_ = new QStackedWidget;
    detailLayout->addWidget(detailPages_);

    // This pane has to be the first page added: showDetail() returns to the placeholder by index
    // 0.
    auto* placeholderPane = new CardPane;
    auto* placeholderLayout = new QVBoxLayout(placeholderPane);
    placeholder_ = new EmptyState(QStringLiteral("Selecciona un commit"),
                                  QStringLiteral("point.3.connected.trianglepath.dotted"),
                                  QStringLiteral("Verás su autor, mensaje y archivos cambiados."));
    placeholder_->setObjectName(QStringLiteral("commitPlaceholder"));
    placeholderLayout->addWidget(placeholder_);
    detailPages_->addWidget(placeholderPane);

    detailView_ = new CardPane;
    detailView_->setObjectName(QStringLiteral("commitDetail"));
    detailColumn_ = new QVBoxLayout(detailView_);
    detailColumn_->setContentsMargins(14, 14, 14, 14);
    detailColumn_->setSpacing(10);

    // Kept as a member because showDetail() inserts a new avatar at its front for each commit.
    headerRow_ = new QHBoxLayout;
    headerRow_->setSpacing(10);
    auto* who = new QVBoxLayout;
    // In a narrow pane a long name is shortened and the date takes two lines, beside the id.
    author_ = new ElidedLabel(Qt::ElideRight);
    author_->setObjectName(QStringLiteral("commitAuthor"));
    followScaledFont(author_, TextStyle::Headline, QFont::DemiBold);
    date_ = new QLabel;
    date_->setObjectName(QStringLiteral("commitDate"));
    date_->setTextFormat(Qt::PlainText);
    date_->setWordWrap(true);
    followScaledFont(date_, TextStyle::Caption1, QFont::Normal);
    followSecondaryText(date_);
    who->addWidget(author_);
    who->addWidget(date_);
    headerRow_->addLayout(who);
    headerRow_->addStretch(1);
    sha_ = new QLabel;
    sha_->setObjectName(QStringLiteral("commitSha"));
    sha_->setTextFormat(Qt::PlainText);
    sha_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    followScaledFont(sha_, TextStyle::Callout, QFont::Normal, [](QFont& font) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
    });
    headerRow_->addWidget(sha_);
    detailColumn_->addLayout(headerRow_);

    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("commitMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The label's size hint counts as its least height, so when space is short the layout takes it
    // from the file list rather than from the message.
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    detailColumn_->addWidget(message_);

    // Created once with a fixed text; showDetail() only shows it for merges and hides it for other
    // commits.
    merge_ = new Badge(QStringLiteral("Commit de fusión"), lvViolet());
    merge_->setObjectName(QStringLiteral("mergeBadge"));
    detailColumn_->addWidget(merge_, 0, Qt::AlignLeft);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    detailColumn_->addWidget(divider);

    filesHeading_ = new HeadingLabel(QString());
    filesHeading_->setObjectName(QStringLiteral("filesHeading"));
    followScaledFont(filesHeading_, TextStyle::Headline, QFont::DemiBold);
    detailColumn_->addWidget(filesHeading_);

    files_ = new QListWidget;
    files_->setObjectName(QStringLiteral("commitFiles"));
    files_->setAccessibleName(QStringLiteral("Archivos cambiados"));
    files_->setItemDelegate(new FileRowPainter(files_));
    files_->setUniformItemSizes(true);
    files_->setMinimumHeight(kFileListMinimum);
    files_->setFrameShape(QFrame::NoFrame);
    files_->setMouseTracking(true);
    detailColumn_->addWidget(files_, 1);
    // itemClicked answers a single click and itemActivated the keyboard, so a file can be opened
    // either way.
    connect(files_, &QListWidget::itemClicked, this, &HistoryView::fileActivated);
    connect(files_, &QListWidget::itemActivated, this, &HistoryView::fileActivated);

    diffView_ = new DiffView;
    diffView_->setObjectName(QStringLiteral("commitDiff"));
    diffView_->hide();
    // The diff's stretch of 3 has effect only while it is visible; showFileDiff() then sets the
    // file list's own stretch to 0, so the spare height goes to the diff.
    detailColumn_->addWidget(diffView_, 3);
    detailPages_->addWidget(detailView_);

    detailPane_->resize(360, detailPane_->height());
    split->addWidget(detailPane_);
    // The list takes the extra width when the window grows, and the detail pane keeps its own.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({520, 360});

    connect(historyList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryView::selectionMoved);
    connect(&model_, &AppModel::historyChanged, this, &HistoryView::historyChanged);
    // Near the end of the loaded rows the next page is asked for, so every commit is reachable.
    QScrollBar* bar = historyList_->verticalScrollBar();
    // Scrolling changes the value, while new rows or a resized view change the range. Listening to
    // both also covers a first page too short to scroll, where the value would not move.
    connect(bar, &QScrollBar::valueChanged, this, &HistoryView::loadMoreWhenNearTheEnd);
    connect(bar, &QScrollBar::rangeChanged, this, &HistoryView::loadMoreWhenNearTheEnd);
    connect(&TextScale::shared(), &TextScale::factorChanged, this, &HistoryView::applyFactor);

    listPages_->setCurrentWidget(model_.history().isEmpty() ? static_cast<QWidget*>(emptyHistory_)
                                                            : static_cast<QWidget*>(historyList_));
    // The first load with nothing selected only clears.
    showDetail(std::nullopt);
}

HistoryView::HistoryView(const ViewEnvironment& environment, QWidget* parent)
    : HistoryView(environment.model, parent) {}

void HistoryView::applyFactor(double) {
    // Row height and badge sizes follow the text size.
    historyList_->reset();
    // A new layout asks the delegate for its size hints again, and those read the current text
    // size themselves, so the factor passed in is not needed.
    historyList_->doItemsLayout();
}

void HistoryView::historyChanged() {
    // Resetting the rows clears the highlight and restoring it raises selectionChanged. With the
    // flag set, selectionMoved() ignores this, so the open detail and diff are not loaded again.
    restoring_ = true;
    rows_->rebuild();
    // The highlight follows the selected commit; the shown detail stays as it is.
    if (selected_) {
        const int index = rows_->indexOf(*selected_);
        // A selected commit that is no longer in the list gets no highlight, but stays selected
        // with its detail open. If a later page brings it back, it is highlighted again.
        if (index >= 0) historyList_->setCurrentIndex(rows_->index(index));
    }
    restoring_ = false;
    listPages_->setCurrentWidget(model_.history().isEmpty() ? static_cast<QWidget*>(emptyHistory_)
                                                            : static_cast<QWidget*>(historyList_));
}

// Asks for the next page once less than two screens of rows remain below. With a maximum of 5000
// and a viewport 600 high, that is from 3800 on. A list too short to scroll has a maximum of 0 and
// asks at once, and each page that lands changes the range and so runs this check again, until the
// history is complete.
void HistoryView::loadMoreWhenNearTheEnd() {
    if (model_.historyComplete() || model_.history().isEmpty()) return;
    const QScrollBar* bar = historyList_->verticalScrollBar();
    if (bar->value() < bar->maximum() - 2 * historyList_->viewport()->height()) return;
    // Runs on by itself; the rows follow the model's history when the page lands.
    model_.loadMoreHistory();
}

// Handles changes of the highlight made by the user. A new row goes on to select(), while an
// emptied selection is put back, so a commit once chosen stays chosen.
void HistoryView::selectionMoved() {
    if (restoring_) return;
    const QModelIndexList chosen = historyList_->selectionModel()->selectedIndexes();
    if (chosen.isEmpty()) {
        // The selection cannot be cleared here: put the highlight back on the selected commit.
        if (selected_) {
            const int index = rows_->indexOf(*selected_);
            if (index >= 0) {
                // Putting the highlight back raises selectionChanged again; without the flag this
                // method would call itself through the signal.
                restoring_ = true;
                historyList_->setCurrentIndex(rows_->index(index));
                restoring_ = false;
            }
        }
        return;
    }
    select(chosen.first().data(HistoryRows::ShaRole).toString());
}

void HistoryView::select(const QString& sha) {
    // Choosing the same commit again keeps its detail and open diff instead of clearing and
    // fetching them.
    if (selected_ == sha) return;
    selected_ = sha;
    const int index = rows_->indexOf(sha);
    const QModelIndexList chosen = historyList_->selectionModel()->selectedIndexes();
    // Coming from selectionMoved() the row is already highlighted and nothing is done here. In
    // other calls the highlight is moved to the commit; one outside the loaded rows has index -1,
    // gets no highlight, and its detail is still loaded.
    if (index >= 0 && (chosen.isEmpty() || chosen.first().row() != index)) {
        restoring_ = true;
        historyList_->setCurrentIndex(rows_->index(index));
        restoring_ = false;
    }
    // The task is not awaited. QCoro tasks start running at once, so the old detail is gone before
    // select() returns, and the new one follows when the model answers.
    loadDetail();
}

QCoro::Task<void> HistoryView::loadDetail() {
    // Forgetting the pressed file makes fetchFileDiff() drop an answer still on its way, which
    // would otherwise open a file of the previous commit under the new one.
    lastPressed_.reset();
    showFileDiff(std::nullopt);
    showDetail(std::nullopt);
    if (!selected_) co_return;
    // A copy, because selected_ may change while the coroutine waits and the check below needs the
    // commit that was asked for.
    const QString sha = *selected_;
    // The view may be destroyed during the wait. The guarded pointer then reads null, so after
    // co_await members are reached only through it.
    QPointer<HistoryView> self(this);
    AppModel* model = &model_;
    std::optional<CommitDetail> detail = co_await model->commitDetail(sha);
    // The model's request is not cancelled when the selection moves on: an answer for a commit
    // no longer selected would show under another row.
    if (!self || self->selected_ != sha) co_return;
    self->showDetail(std::move(detail));
}

// Fills the detail pane, or returns it to the placeholder when there is no detail: before the
// first selection, while a commit loads, and when the model had none to give. The detail is kept
// in detail_, from which openFile() takes the commit's hash.
void HistoryView::showDetail(std::optional<CommitDetail> detail) {
    detail_ = std::move(detail);
    if (!detail_) {
        detailPages_->setCurrentIndex(0);
        files_->clear();
        emit detailChanged();
        return;
    }
    const CommitDetail& shown = *detail_;
    // The avatar takes its author when it is built, so each commit gets a new one. deleteLater()
    // leaves the old one alive until control returns to the event loop, in case one of its events
    // is still being handled.
    if (avatar_) avatar_->deleteLater();
    avatar_ = new Avatar(shown.commit.author, shown.commit.email, 34);
    avatar_->setObjectName(QStringLiteral("commitAvatar"));
    headerRow_->insertWidget(0, avatar_);
    author_->setText(shown.commit.author);
    date_->setText(longDate(shown.commit.date));
    sha_->setText(shown.commit.sha.left(7));
    sha_->setAccessibleName(QStringLiteral("commit ") + shown.commit.sha.left(7));
    message_->setText(shown.message);
    merge_->setVisible(shown.commit.parents.size() >= 2);
    filesHeading_->setText(QStringLiteral("%1 archivo(s)").arg(shown.files.size()));
    files_->clear();
    for (const CommitFile& file : shown.files) {
        // Passing the list to the constructor adds the item and gives the list ownership. Its text
        // must remain the exact path, as that is what a press sends to the model.
        auto* item = new QListWidgetItem(file.path, files_);
        item->setData(kKindRole, static_cast<int>(file.kind));
        // The kind is painted as a coloured letter only, so the word for it is given here to
        // screen readers.
        item->setData(Qt::AccessibleTextRole,
                      kindWord(file.kind) + QStringLiteral(", ") + file.path);
    }
    detailPages_->setCurrentWidget(detailView_);
    emit detailChanged();
}

void HistoryView::openFile(const QString& path) {
    if (!detail_) return;
    // Recorded before the request starts, since the coroutine compares its answer with this pair.
    // Pressing A and then B leaves B here, and A's late answer is dropped.
    lastPressed_ = std::make_pair(detail_->commit.sha, path);
    fetchFileDiff(detail_->commit.sha, path);
}

void HistoryView::fileActivated(QListWidgetItem* item) {
    if (item) openFile(item->text());
}

// Both strings are taken by value so that the coroutine owns them. A reference would dangle after
// the first wait, because fileActivated() passes a temporary path that is gone by then.
QCoro::Task<void> HistoryView::fetchFileDiff(QString sha, QString path) {
    QPointer<HistoryView> self(this);
    AppModel* model = &model_;
    std::optional<FileDiff> diff = co_await model->commitDiff(sha, path);
    // Presses do not cancel one another: only the last pressed file's answer is shown.
    if (!self || self->lastPressed_ != std::make_pair(sha, path)) co_return;
    self->showFileDiff(std::move(diff));
}

// Opens, replaces or closes the diff below the file list. With a diff the list is held between 100
// and 160 high; without one the limit is lifted and the list's stretch of 1 lets it fill the pane
// again. An answer without a diff closes the one that was open.
void HistoryView::showFileDiff(std::optional<FileDiff> diff) {
    fileDiff_ = std::move(diff);
    diffView_->setDiff(fileDiff_);
    diffView_->setVisible(fileDiff_.has_value());
    files_->setMaximumHeight(fileDiff_ ? kFileListMaximumWithDiff : QWIDGETSIZE_MAX);
    detailColumn_->setStretchFactor(files_, fileDiff_ ? 0 : 1);
    emit fileDiffChanged();
}

}  // namespace lumvane::app
