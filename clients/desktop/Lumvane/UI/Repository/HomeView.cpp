/*
 * Builds the repository's home page as a stack of cards inside one scrolling column: the folder
 * header, three counters, recent changes, last commits, quick actions, the assistant card and,
 * during a merge, a warning. The cards hold no state of their own. A model signal, a text-size
 * change or a palette change runs rebuild(), which empties the column and makes new widgets from
 * what the model holds at that moment. Clicks switch the model's screen, start a push or pull
 * coroutine, or open a sheet. State kept between rebuilds is small: the two sheets, and the
 * commits read for one HEAD, which a coroutine fetches before it calls rebuild() again.
 */
#include "Lumvane/UI/Repository/HomeView.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/ActionButtonStyle.h"
#include "Lumvane/UI/Look/Avatar.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/FileIcon.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/PublishButton.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// A status with more files than this gets the button that leads to the full list; with exactly
// five there are five rows and no button.
constexpr int kShownChanges = 5;
constexpr int kShownCommits = 4;
// HEAD's commits read when the loaded history does not reach them: enough for four first
// parents past a few merged ones.
constexpr int kHeadRowsRead = 50;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("homeDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Hands back both the widget and, through the out parameter, its layout, so callers can fill the
// column without casting layout(). Callers that pass a null parent must give the widget to a card
// or a ColumnsRow, which places it in the page.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout) {
    auto* widget = new QWidget(parent);
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

// The two columns side by side when both fit the width, else the right one under the left
// one: the page never needs more width than its widest column.
class ColumnsRow : public QWidget {
  public:
    ColumnsRow(QWidget* left, QWidget* right, int spacing)
        : left_(left), right_(right), spacing_(spacing) {
        // The row has no QLayout: it adopts both columns here and place() sets their geometry by
        // hand. Anything that changes a column's size must therefore reach place(), through a
        // resize or a layout request.
        left_->setParent(this);
        right_->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // sizePolicy() returns a copy, so the height-for-width flag counts only once the changed
        // copy is set back.
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The left column may shrink to its minimum, while the right one counts with its actual width,
    // so that width must be fixed before the row is measured. With a left minimum of 300, spacing
    // 16 and a right width of 270 the limit is 586: at 586 the columns stand side by side, at 585
    // they stack.
    bool stackedAt(int width) const {
        return width < left_->minimumSizeHint().width() + spacing_ + right_->width();
    }

    // The narrowest form is the stacked one, so the minimum is the wider of the two columns and
    // not their sum: 300 for a left minimum of 300 and a right width of 270. The height belongs to
    // that same width.
    QSize minimumSizeHint() const override {
        const int width = std::max(left_->minimumSizeHint().width(), right_->width());
        return {width, heightForWidth(width)};
    }
    QSize sizeHint() const override {
        const int width = left_->sizeHint().width() + spacing_ + right_->width();
        return {width, heightForWidth(width)};
    }
    bool hasHeightForWidth() const override { return true; }
    // Must choose the same arrangement as place(), or the page would reserve a height that does
    // not match what is drawn. With the limit of 586, a width of 400 stacks: heights of 500 and
    // 350 give 500 + 16 + 350 = 866. At 800 the taller column alone decides.
    int heightForWidth(int width) const override {
        if (stackedAt(width))
            return heightOf(left_, width) + spacing_ + heightOf(right_, right_->width());
        return std::max(heightOf(left_, width - spacing_ - right_->width()),
                        heightOf(right_, right_->width()));
    }

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // A column that changed its size asks again.
        if (event->type() == QEvent::LayoutRequest) {
            // Qt posts a layout request to a parent without a layout when a child's size hint
            // changes. updateGeometry() passes the news on to the page, and place() is still
            // called because the row's own size may stay the same, in which case no resize event
            // follows.
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

  private:
    static int heightOf(const QWidget* column, int width) {
        // A column with wrapped text is taller when it is narrower, so its height is asked for the
        // exact width. The value -1 marks a column that has no such relation, and its size hint is
        // used instead.
        const int forWidth = column->hasHeightForWidth() ? column->heightForWidth(width) : -1;
        return forWidth >= 0 ? forWidth : column->sizeHint().height();
    }

    void place() {
        const int width = this->width();
        const int rightWidth = right_->width();
        if (stackedAt(width)) {
            const int leftHeight = heightOf(left_, width);
            left_->setGeometry(0, 0, width, leftHeight);
            right_->setGeometry(0, leftHeight + spacing_, rightWidth, heightOf(right_, rightWidth));
        } else {
            // The left column takes what the right one leaves: at 800 with a right width of 270
            // and spacing 16 it gets 514, and the right one starts at 530. Each keeps its own
            // height, so the shorter column is not stretched to match.
            const int leftWidth = width - spacing_ - rightWidth;
            left_->setGeometry(0, 0, leftWidth, heightOf(left_, leftWidth));
            right_->setGeometry(leftWidth + spacing_, 0, rightWidth, heightOf(right_, rightWidth));
        }
    }

    QWidget* left_;
    QWidget* right_;
    int spacing_;
};

// The model comes in as a parameter because parameters are copied into the coroutine's frame. A
// coroutine lambda would read its captures from the lambda object, which can be gone by the time
// the pull resumes, for example after a rebuild replaced the button. The check runs at the click,
// since the button's enabled state dates from the last rebuild.
QCoro::Task<void> guardedPull(AppModel* model) {
    if (refuseWhileClaudeWorks(*model)) co_return;
    co_await model->pull();
}

QCoro::Task<void> pushNow(AppModel* model) {
    co_await model->push();
}

QPushButton* quickAction(const QString& title, const QString& symbol, const QColor& color,
                         QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    setButtonSymbol(button, symbol, color);
    ActionButtonStyle::apply(button, color);
    return button;
}

}  // namespace

// The card is a single button whose content is made of child widgets. The icon and both labels let
// mouse events through, otherwise a press on the number or the caption would go to the child
// instead of the card. The accessible name joins both texts, as in "Por subir: 3".
StatCard::StatCard(const QString& symbol, const QString& value, const QString& title,
                   const QColor& color, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("stat:") + title);
    setAccessibleName(title + QStringLiteral(": ") + value);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* icon = new SymbolView(symbol, this);
    icon->setTextStyle(TextStyle::Title2);
    icon->setTint(color);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* number = plainLabel(value, TextStyle::Title2, QFont::Normal, this);
    followScaledFont(number, TextStyle::Title2, QFont::Normal, [](QFont& f) { f.setBold(true); });
    number->setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel* caption = secondaryLabel(title, TextStyle::Callout, this);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(number);
    texts->addWidget(caption);
    row->addLayout(texts);
    row->addStretch(1);
}

void StatCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(lvCard(palette()));
    painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.07), 1));
    // A 1-pixel pen is centred on its path, so the rectangle is pulled in by half a pixel on each
    // side. On a card 100 wide the path runs from 0.5 to 99.5 and the stroke fills 0 to 100;
    // without this its outer half would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// A conflict wins over everything else, then the working-tree change over the staged one. A new
// file that was staged as Added and edited afterwards has unstaged Modified, so it reads
// "Modificado" and not "Nuevo". A change with neither kind set also reads "Modificado".
ChangeBadge ChangeBadge::of(const FileChange& change) {
    if (change.conflicted) return {QStringLiteral("Conflicto"), lvRed()};
    const std::optional<ChangeKind> kind = change.unstaged ? change.unstaged : change.staged;
    if (!kind) return {QStringLiteral("Modificado"), lvBlue()};
    switch (*kind) {
        case ChangeKind::Added:
        case ChangeKind::Untracked:
            return {QStringLiteral("Nuevo"), lvGreen()};
        case ChangeKind::Deleted:
            return {QStringLiteral("Eliminado"), lvRed()};
        case ChangeKind::Renamed:
            return {QStringLiteral("Renombrado"), lvBlue()};
        case ChangeKind::Copied:
            return {QStringLiteral("Copiado"), lvGreen()};
        case ChangeKind::Conflicted:
            return {QStringLiteral("Conflicto"), lvRed()};
        case ChangeKind::Modified:
        case ChangeKind::TypeChanged:
        default:
            return {QStringLiteral("Modificado"), lvBlue()};
    }
}

HomeView::HomeView(AppModel& model, PlatformServices services, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
    setObjectName(QStringLiteral("homeView"));
    column_ = scrollingColumn(this);

    // Every card is drawn again from the model's current state whenever any of it changes.
    for (auto signal :
         {&AppModel::repoChanged, &AppModel::statusChanged, &AppModel::historyChanged,
          &AppModel::remotesChanged, &AppModel::workingChanged, &AppModel::claudeWorkingChanged,
          &AppModel::conflictsChanged, &AppModel::branchesChanged})
        connect(&model_, signal, this, &HomeView::rebuild);
    // Some sizes, such as the right column's width and the folder symbol, are computed from the
    // factor while building, so a new factor needs new widgets.
    connect(&TextScale::shared(), &TextScale::factorChanged, this, &HomeView::rebuild);
    rebuild();
}

HomeView::HomeView(const ViewEnvironment& environment, QWidget* parent)
    : HomeView(environment.model, environment.services, parent) {}

void HomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Tints such as secondaryColor(palette()) are worked out once per build, so a switch between
    // light and dark has to build the cards again. The column_ test keeps rebuild() from running
    // before there is a column to fill.
    if (event->type() == QEvent::PaletteChange && column_) rebuild();
}

// Asking for the state that already holds does nothing, so a second request cannot open a second
// sheet. The sheet is a child of the view and is not placed in column_, so a rebuild while it is
// open does not sweep it away with the cards. open() returns at once, and closing the sheet
// deletes it.
void HomeView::setShowNewBranch(bool show) {
    if (show == showNewBranch()) return;
    if (!show) {
        newBranch_->reject();
        return;
    }
    newBranch_ = new NewBranchSheet(model_, this);
    newBranch_->setAttribute(Qt::WA_DeleteOnClose);
    newBranch_->open();
}

void HomeView::setShowAI(bool show) {
    if (show == showAI()) return;
    if (!show) {
        askAI_->reject();
        return;
    }
    askAI_ = new AskAISheet(model_, services_, this);
    askAI_->setAttribute(Qt::WA_DeleteOnClose);
    askAI_->open();
}

// The focus has to be marked before the layout is cleared and restored after the last card is in
// place, since it is looked up among the new widgets. folder_, path_ and right_ are set anew on
// each run, so a pointer taken from them must not be kept across a model change.
void HomeView::rebuild() {
    // Every change rebuilds the cards: the keyboard focus moves to the new copy of its control.
    const FocusMark focus = markFocus(this);
    clearLayout(column_);
    column_->addWidget(header());
    QVBoxLayout* left = nullptr;
    QWidget* leftColumn = column(nullptr, 16, &left);
    left->addWidget(counters());
    left->addWidget(recentChanges());
    left->addWidget(lastCommits());
    QVBoxLayout* right = nullptr;
    right_ = column(nullptr, 16, &right);
    right_->setObjectName(QStringLiteral("homeRightColumn"));
    // ColumnsRow reads this column's width() as given, for its stacking limit and for its
    // geometry, so the width is fixed here before the row is built.
    right_->setFixedWidth(scaledSize(270, TextScale::shared().factor()));
    right->addWidget(quickActions());
    right->addWidget(aiCard());
    auto* row = new ColumnsRow(leftColumn, right_, 16);
    row->setObjectName(QStringLiteral("homeColumns"));
    column_->addWidget(row);
    if (model_.status() && model_.status()->state == RepoState::Merging)
        column_->addWidget(mergeWarning());
    // The stretch takes the spare height of a tall window, which keeps the cards at the top at
    // their natural size.
    column_->addStretch(1);
    restoreFocus(this, focus);
}

QWidget* HomeView::header() {
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    folder_ = new SymbolView(QStringLiteral("folder.fill"), widget);
    folder_->setObjectName(QStringLiteral("homeFolderSymbol"));
    folder_->setPixelSize(scaledSize(34, TextScale::shared().factor()));
    folder_->setTint(lvBlue());
    row->addWidget(folder_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const auto& repo = model_.repo();
    // The folder's name and path show their direction controls instead of applying them.
    auto* name = new HeadingLabel(repo ? visibleControls(repo->name) : QString(), widget);
    // QLabel guesses the format by default, so a folder whose name contains tags would otherwise
    // be shown as rich text instead of literally.
    name->setTextFormat(Qt::PlainText);
    followScaledFont(name, TextStyle::Title2, QFont::Normal, [](QFont& f) { f.setBold(true); });
    texts->addWidget(name);
    path_ = secondaryLabel(
        repo ? visibleControls(abbreviateHome(repo->path, QDir::homePath())) : QString(),
        TextStyle::Callout, widget);
    path_->setObjectName(QStringLiteral("homePath"));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long path is cut at the page's edge instead of widening the page.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(path_);
    row->addLayout(texts, 1);
    return widget;
}

QWidget* HomeView::counters() {
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Until a status is loaded the three counters show 0; statusChanged then rebuilds them with
    // the real numbers.
    const auto& status = model_.status();
    struct Counter {
        const char* symbol;
        QString title;
        QColor color;
        qint64 value;
        Screen screen;
    };
    const Counter counters[] = {
        {"doc.text", QStringLiteral("Cambios pendientes"), lvBlue(),
         status ? status->files.size() : 0, Screen::Changes},
        {"arrow.up", QStringLiteral("Por subir"), lvViolet(), status ? status->ahead : 0,
         Screen::Remotes},
        {"arrow.down", QStringLiteral("Por descargar"), lvGreen(), status ? status->behind : 0,
         Screen::Remotes},
    };
    AppModel* model = &model_;
    for (const Counter& c : counters) {
        auto* card = new StatCard(QString::fromLatin1(c.symbol), QString::number(c.value), c.title,
                                  c.color, widget);
        // The lambda needs its own copy: c refers to an element of the local array, which is gone
        // when this method returns, long before a click.
        const Screen screen = c.screen;
        connect(card, &QAbstractButton::clicked, this,
                [model, screen] { model->setScreen(screen); });
        row->addWidget(card, 1);
    }
    return widget;
}

QWidget* HomeView::recentChanges() {
    QVBoxLayout* list = nullptr;
    QWidget* content = column(nullptr, 6, &list);
    const QList<FileChange> files = model_.status() ? model_.status()->files : QList<FileChange>();
    if (files.isEmpty()) {
        auto* row = new QHBoxLayout;
        auto* icon = new SymbolView(QStringLiteral("checkmark.circle"), content);
        icon->setTint(secondaryColor(palette()));
        row->addWidget(icon);
        row->addWidget(
            secondaryLabel(QStringLiteral("No hay cambios pendientes. Todo está guardado."),
                           TextStyle::Body, content));
        row->addStretch(1);
        list->addLayout(row);
    } else {
        // Seven changed files give five rows, four dividers and the button "Ver los 7 cambios".
        const QList<FileChange> shown = files.mid(0, kShownChanges);
        for (const FileChange& file : shown) {
            auto* rowWidget = new QWidget(content);
            rowWidget->setObjectName(QStringLiteral("recentChange"));
            auto* row = new QHBoxLayout(rowWidget);
            row->setContentsMargins(0, 0, 0, 0);
            auto* icon = new SymbolView(fileIcon(file.path), rowWidget);
            icon->setTint(file.path.endsWith(QStringLiteral(".swift")) ? QColor(255, 149, 0)
                                                                       : secondaryColor(palette()));
            icon->setFixedWidth(20);
            row->addWidget(icon);
            QLabel* path =
                plainLabel(visibleControls(file.path), TextStyle::Body, QFont::Normal, rowWidget);
            // With the Ignored policy the label's text width no longer counts as a wish, so a long
            // path is cut at the space the stretch leaves it instead of widening the card. The
            // badge keeps its full width.
            path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(path, 1);
            const ChangeBadge badge = ChangeBadge::of(file);
            row->addWidget(new Badge(badge.label, badge.color, rowWidget));
            rowWidget->setAccessibleName(file.path + QStringLiteral(", ") + badge.label);
            list->addWidget(rowWidget);
            // The last row is recognised by its path, which relies on a path appearing once among
            // the rows shown.
            if (file.path != shown.last().path) list->addWidget(divider(content));
        }
        if (files.size() > kShownChanges) {
            auto* all = new QPushButton(QStringLiteral("Ver los ") + QString::number(files.size()) +
                                            QStringLiteral(" cambios"),
                                        content);
            all->setObjectName(QStringLiteral("seeAllChanges"));
            all->setFlat(true);
            followAccentText(all, lvBlue());
            AppModel* model = &model_;
            connect(all, &QPushButton::clicked, this,
                    [model] { model->setScreen(Screen::Changes); });
            list->addWidget(all, 0, Qt::AlignLeft);
        }
    }
    auto* card = new Card(QStringLiteral("Cambios recientes"), 14, content);
    card->setObjectName(QStringLiteral("recentChanges"));
    return card;
}

// Follows first parents from HEAD's row, so commits brought in by a merge are left out. With rows
// M (parents A and B), B, A and R (no parents), HEAD on M and a count of 4, the result is M, A, R:
// shorter than the count, because R is the root. No result at all means that HEAD's row, or a
// first parent the walk looked up, is not among the rows.
std::optional<QList<GraphRow>> HomeView::currentBranchCommits(const QList<GraphRow>& rows,
                                                              int count) {
    // All rows are indexed before the walk starts, because a first parent is rarely the next row
    // when branches are interleaved.
    QHash<QString, int> bySha;
    int head = -1;
    for (int i = 0; i < rows.size(); ++i) {
        bySha.insert(rows[i].commit.sha, i);
        // A detached HEAD is decorated as plain "HEAD", a checked-out branch as "HEAD -> name". A
        // remote's "origin/HEAD" matches neither form. The first matching row is kept.
        for (const QString& ref : rows[i].commit.refs)
            if (head < 0 &&
                (ref == QLatin1String("HEAD") || ref.startsWith(QLatin1String("HEAD -> "))))
                head = i;
    }
    if (head < 0) return std::nullopt;
    QList<GraphRow> commits;
    for (int at = head; commits.size() < count;) {
        commits.append(rows[at]);
        const QStringList& parents = rows[at].commit.parents;
        if (parents.isEmpty()) break;
        const auto parent = bySha.constFind(parents.first());
        if (parent == bySha.constEnd()) return std::nullopt;
        at = *parent;
    }
    return commits;
}

// The result has three meanings: commits to show, an empty list when there are none, and no value
// while HEAD's commits are still being read. The loaded history is tried first, then the rows kept
// for this HEAD, and a read is started when neither serves.
std::optional<QList<GraphRow>> HomeView::shownCommits() {
    const QList<GraphRow>& history = model_.history();
    if (history.isEmpty()) return QList<GraphRow>{};
    if (auto loaded = currentBranchCommits(history, kShownCommits)) return loaded;
    // HEAD's row is on a later page (newer commits of other branches came first) or HEAD has
    // no commit: ask the engine for HEAD's own.
    const QString head = model_.status() ? model_.status()->head.value_or(QString()) : QString();
    if (headRows_ && headRows_->first == head) {
        if (auto walked = currentBranchCommits(headRows_->second, kShownCommits)) return walked;
        // If the walk cannot be completed in the kept rows either, their first four are shown as
        // they come. Returning them also ends the search here, so the same HEAD is not read again
        // on each rebuild.
        return headRows_->second.mid(0, kShownCommits);
    }
    // Model signals can cause many rebuilds during one read. The mark is set before the read
    // starts, so those rebuilds find it and do not start another for the same HEAD.
    if (headLoading_ != head) {
        headLoading_ = head;
        loadHeadRows(this, head);
    }
    return std::nullopt;
}

// The view is held through a QPointer because it may be destroyed while the read is pending; after
// the wait it must be tested before any member is touched. The head is taken by value so that it
// survives the wait.
QCoro::Task<void> HomeView::loadHeadRows(QPointer<HomeView> view, QString head) {
    const int limit = kHeadRowsRead;
    auto rows = co_await view->model_.headHistory(limit);
    // If HEAD moved during the read, headLoading_ names the newer one. The old answer is then
    // dropped and the mark left alone, since it belongs to the other read.
    if (!view || view->headLoading_ != head) co_return;
    view->headLoading_.reset();
    // The rows must be stored before rebuild(), whose shownCommits() looks for them and would
    // otherwise start the same read again. An answer without a value is kept as an empty list,
    // which also counts as an answer for this HEAD.
    view->headRows_ = std::pair{head, rows.value_or(QList<GraphRow>{})};
    view->rebuild();
}

QWidget* HomeView::lastCommits() {
    QVBoxLayout* list = nullptr;
    QWidget* content = column(nullptr, 6, &list);
    const std::optional<QList<GraphRow>> shown = shownCommits();
    const QList<GraphRow> commits = shown.value_or(QList<GraphRow>{});
    // The sentence needs a known empty list. While HEAD's commits are being read there is no
    // value, and the card shows just its title until the read ends in a rebuild.
    if (shown && commits.isEmpty()) {
        list->addWidget(
            secondaryLabel(QStringLiteral("Todavía no hay commits."), TextStyle::Body, content));
    }
    for (const GraphRow& row : commits) {
        const Commit& commit = row.commit;
        auto* rowWidget = new QWidget(content);
        rowWidget->setObjectName(QStringLiteral("recentCommit"));
        auto* line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new Avatar(commit.author, commit.email, 30, rowWidget));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel* subject = plainLabel(commit.subject, TextStyle::Body, QFont::Normal, rowWidget);
        subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(subject);
        const QString when = relativeDate(commit.date);
        texts->addWidget(secondaryLabel(commit.sha.left(7) + QStringLiteral(" · ") + when,
                                        TextStyle::Caption1, rowWidget));
        line->addLayout(texts, 1);
        rowWidget->setAccessibleName(commit.subject + QStringLiteral(". ") + commit.author +
                                     QStringLiteral(", ") + when);
        list->addWidget(rowWidget);
        if (commit.sha != commits.last().commit.sha) list->addWidget(divider(content));
    }
    auto* card = new Card(QStringLiteral("Últimos commits"), 14, content);
    card->setObjectName(QStringLiteral("lastCommits"));
    return card;
}

QWidget* HomeView::quickActions() {
    QVBoxLayout* list = nullptr;
    QWidget* content = column(nullptr, 8, &list);
    AppModel* model = &model_;

    QPushButton* commit = quickAction(QStringLiteral("Guardar cambios (Commit)"),
                                      QStringLiteral("doc.badge.plus"), lvViolet(), content);
    // This button does not commit: it leads to the changes screen.
    connect(commit, &QPushButton::clicked, this, [model] { model->setScreen(Screen::Changes); });
    list->addWidget(commit);

    // Without a remote there is nowhere to push to, so the publish button takes the same place
    // with the same look. remotesChanged rebuilds the card, which swaps the two.
    if (!model_.remotes().isEmpty()) {
        QPushButton* push = quickAction(QStringLiteral("Enviar cambios (Push)"),
                                        QStringLiteral("arrow.up"), lvGreen(), content);
        connect(push, &QPushButton::clicked, this,
                [model] { startAction([model] { return pushNow(model); }); });
        list->addWidget(push);
    } else {
        auto* publish = new PublishButton(model_, false, content);
        setButtonSymbol(publish, QStringLiteral("icloud.and.arrow.up"), lvGreen());
        ActionButtonStyle::apply(publish, lvGreen());
        list->addWidget(publish);
    }

    QPushButton* pull = quickAction(QStringLiteral("Traer cambios (Pull)"),
                                    QStringLiteral("arrow.down"), lvBlue(), content);
    // A pull needs an upstream branch to take commits from, so the button stays disabled without
    // one, and also before a status is loaded. guardedPull() tests Claude's work again at the
    // click.
    pull->setEnabled(!model_.claudeWorking() && model_.status() && model_.status()->upstream);
    connect(pull, &QPushButton::clicked, this,
            [model] { startAction([model] { return guardedPull(model); }); });
    list->addWidget(pull);

    QPushButton* branch =
        quickAction(QStringLiteral("Crear rama"), QStringLiteral("arrow.triangle.branch"),
                    palette().color(QPalette::WindowText), content);
    connect(branch, &QPushButton::clicked, this, [this] { setShowNewBranch(true); });
    list->addWidget(branch);

    // Disabling the parent disables all the buttons in it, including a pull button enabled above.
    // Nothing has to switch them back on: workingChanged builds the card again.
    content->setEnabled(!model_.working());
    auto* card = new Card(QStringLiteral("Acciones rápidas"), 14, content);
    card->setObjectName(QStringLiteral("quickActions"));
    return card;
}

QWidget* HomeView::aiCard() {
    QVBoxLayout* list = nullptr;
    QWidget* content = column(nullptr, 10, &list);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new SymbolView(QStringLiteral("sparkles"), content);
    icon->setTextStyle(TextStyle::Title2);
    icon->setTint(lvViolet());
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        plainLabel(QStringLiteral("Asistente IA"), TextStyle::Headline, QFont::DemiBold, content));
    QLabel* about = secondaryLabel(
        QStringLiteral("Genera mensajes de commit, explica errores y te ayuda con Git."),
        TextStyle::Callout, content);
    // The text is longer than the narrow right column, so it must wrap. Its height then depends on
    // the width, which ColumnsRow asks for when it places the column.
    about->setWordWrap(true);
    texts->addWidget(about);
    row->addLayout(texts, 1);
    list->addLayout(row);
    auto* ask = new QPushButton(QStringLiteral("Pedir ayuda"), content);
    ask->setObjectName(QStringLiteral("askAI"));
    setButtonSymbol(ask, QStringLiteral("sparkles"), Qt::white);
    ask->setStyle(new ScaledButtonStyle(new BorderedProminentStyle(lvViolet())));
    setControlSize(ask, ControlSize::Large);
    connect(ask, &QPushButton::clicked, this, [this] { setShowAI(true); });
    list->addWidget(ask);
    auto* card = new Card(std::nullopt, 14, content);
    card->setObjectName(QStringLiteral("aiCard"));
    return card;
}

// rebuild() adds this card while the repository is in the merging state. conflictsChanged rebuilds
// the page, so the sentence changes once the last conflict is gone, while the button leads to the
// conflicts screen in both cases.
QWidget* HomeView::mergeWarning() {
    QVBoxLayout* list = nullptr;
    QWidget* content = column(nullptr, 10, &list);
    auto* row = new QHBoxLayout;
    auto* icon = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), content);
    icon->setTint(lvOrange());
    row->addWidget(icon);
    // Once every conflict is resolved only the merge's completion is left to do.
    const bool resolved = model_.conflicts().isEmpty();
    QLabel* text = plainLabel(
        resolved
            ? QStringLiteral("Hay una fusión en curso. Ya no quedan conflictos: complétala "
                             "desde Conflictos.")
            : QStringLiteral("Hay una fusión en curso. Resuelve los conflictos para terminarla."),
        TextStyle::Body, QFont::Normal, content);
    text->setObjectName(QStringLiteral("mergeWarningText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    list->addLayout(row);
    auto* go = new QPushButton(QStringLiteral("Ir a Conflictos"), content);
    AppModel* model = &model_;
    connect(go, &QPushButton::clicked, this, [model] { model->setScreen(Screen::Conflicts); });
    list->addWidget(go, 0, Qt::AlignLeft);
    auto* card = new Card(std::nullopt, 14, content);
    card->setObjectName(QStringLiteral("mergeWarning"));
    return card;
}

}  // namespace lumvane::app
