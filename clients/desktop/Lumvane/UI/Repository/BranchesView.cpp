/*
 * Lists the branches as rows inside cards and passes their actions to the model.
 * BranchesView::rebuild() discards the rows and makes new ones whenever the branches, the status
 * or either working flag changes, so a row takes its look and its menu from the model once, when
 * it is built. What has to survive a rebuild, such as whether the remote list is open, is kept in
 * the view. Switching, merging and deleting run as coroutines that hold the model and the branch
 * name, not the row, because the row may be replaced before they end.
 */
#include "Lumvane/UI/Repository/BranchesView.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

constexpr double kCurrentOpacity = 0.08;
constexpr double kRowRadius = 8;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("branchDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Serves local and remote branches alike. For a remote one the menu promises a new local branch,
// and that step is left to the model. The name is a copy because it must live across the co_await.
QCoro::Task<void> checkoutBranch(AppModel* model, QString name) {
    co_await model->checkout(name);
}

QCoro::Task<void> mergeBranch(AppModel* model, QString name) {
    // The menu entry's enabled state dates from when the row was built; this asks again at the
    // moment the action runs.
    if (refuseWhileClaudeWorks(*model)) co_return;
    co_await model->merge(name);
}

QCoro::Task<void> deleteBranch(AppModel* model, QString name) {
    co_await model->deleteBranch(name);
}

}  // namespace

// The row keeps its own copy of the branch, so it does not depend on the model's list staying
// unchanged while the row exists.
BranchRow::BranchRow(AppModel& model, const Branch& branch, QWidget* parent)
    : QFrame(parent), model_(model), branch_(branch) {
    setObjectName(QStringLiteral("branchRow:") + branch_.identity());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);

    icon_ = new SymbolView(
        branch_.remote ? QStringLiteral("cloud") : QStringLiteral("arrow.triangle.branch"), this);
    icon_->setTint(branch_.current ? lvBlue() : secondaryColor(palette()));
    row->addWidget(icon_);

    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // The column's tight spacing is for its two lines, not for the name and its badges.
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    // A long name or subject is shortened as the history's rows are, never widening the list.
    name_ = new ElidedLabel(visibleControls(branch_.name), Qt::ElideRight, texts);
    followScaledFont(name_, TextStyle::Body, branch_.current ? QFont::DemiBold : QFont::Normal);
    name_->setObjectName(QStringLiteral("branchName"));
    title->addWidget(name_);
    // Speech gets the name as it is, while the label shows it through visibleControls(). The parts
    // are joined with commas: a current branch main with the subject "Fix" is read as "main,
    // Actual, Fix · " and the date.
    QStringList spoken{branch_.name};
    if (branch_.current) {
        title->addWidget(new Badge(QStringLiteral("Actual"), lvGreen(), texts));
        spoken << QStringLiteral("Actual");
    }
    if (branch_.upstreamGone) {
        title->addWidget(new Badge(QStringLiteral("Borrada en remoto"), lvOrange(), texts));
        spoken << QStringLiteral("Borrada en remoto");
    }
    title->addStretch(1);
    column->addLayout(title);
    const QString line = branch_.subject + QStringLiteral(" · ") + relativeDate(branch_.date);
    auto* detail = new ElidedLabel(line, Qt::ElideRight, texts);
    followScaledFont(detail, TextStyle::Caption1);
    followSecondaryText(detail);
    detail->setObjectName(QStringLiteral("branchDetail"));
    // An ignored width hint keeps a long subject from asking for more room; the label takes what
    // the row gives it and elides the rest.
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(detail);
    spoken << line;
    texts->setAccessibleName(spoken.join(QStringLiteral(", ")));
    row->addWidget(texts, 1);

    // Numbers make sense only for a local branch that follows an upstream; otherwise tracking_
    // stays null. With 2 commits ahead and 1 behind, the label reads "↑ 2 / ↓ 1".
    if (!branch_.remote && branch_.upstream) {
        const QString ahead = QString::number(branch_.ahead);
        const QString behind = QString::number(branch_.behind);
        tracking_ = secondaryLabel(QStringLiteral("↑ ") + ahead + QStringLiteral(" / ↓ ") + behind,
                                   TextStyle::Callout, this);
        tracking_->setObjectName(QStringLiteral("branchTracking"));
        // The upstream's name is outside text: shown as written, never as markup.
        setPlainToolTip(tracking_, ahead + QStringLiteral(" commit(s) por subir, ") + behind +
                                       QStringLiteral(" por descargar respecto a ") +
                                       *branch_.upstream);
        tracking_->setAccessibleName(ahead + QStringLiteral(" por subir, ") + behind +
                                     QStringLiteral(" por descargar"));
        row->addWidget(tracking_);
    }

    actions_ = new IconMenu(QStringLiteral("ellipsis"), false, this);
    actions_->setObjectName(QStringLiteral("branchActions:") + branch_.name);
    actions_->setAccessibleName(QStringLiteral("Acciones de ") + branch_.name);
    // Read once here. It does not go stale, because workingChanged makes the view build the rows
    // again.
    actions_->setEnabled(!model_.working());
    fillMenu(actions_->items());
    row->addWidget(actions_);
}

QString BranchRow::mergeTitle(const AppModel& model) {
    // With a status on branch main the title is "Fusionar en main…". Without a status, or when the
    // status names no branch, the generic wording is used, so neither optional is read while
    // empty.
    const QString target = model.status() && model.status()->branch
                               ? *model.status()->branch
                               : QStringLiteral("la rama actual");
    return QStringLiteral("Fusionar en ") + target + QStringLiteral("…");
}

// The entries depend on the branch. The current one offers just the copy action; a remote one adds
// switching and merging; another local one also offers deletion, after a separator.
void BranchRow::fillMenu(QMenu* menu) {
    AppModel* model = &model_;
    const QString name = branch_.name;
    // One reading serves both entries below. claudeWorkingChanged rebuilds the rows, which
    // refreshes it.
    const bool busy = model_.claudeWorking();
    if (!branch_.current) {
        QAction* switchTo =
            menu->addAction(branch_.remote ? QStringLiteral("Crear rama local y cambiar")
                                           : QStringLiteral("Cambiar a esta rama"));
        switchTo->setEnabled(!busy);
        // The connection ends with the row, but an action already started may go on after a
        // rebuild has removed it. That is why the lambdas capture the model and the name by value
        // and not the row.
        connect(switchTo, &QAction::triggered, this, [model, name] {
            startAction([model, name] { return checkoutBranch(model, name); });
        });
        // A branch name is shown as it is, "&" included.
        QAction* merge = menu->addAction(menuText(mergeTitle(model_)));
        merge->setEnabled(!busy);
        connect(merge, &QAction::triggered, this,
                [model, name] { startAction([model, name] { return mergeBranch(model, name); }); });
    }
    if (!branch_.current && !branch_.remote) {
        menu->addSeparator();
        QAction* remove = menu->addAction(QStringLiteral("Eliminar rama…"));
        remove->setProperty("destructive", true);
        connect(remove, &QAction::triggered, this, [model, name] {
            startAction([model, name] { return deleteBranch(model, name); });
        });
    }
    QAction* copy = menu->addAction(QStringLiteral("Copiar nombre"));
    // Copies the real name, not the label's text, which may be elided or have its control
    // characters made visible.
    connect(copy, &QAction::triggered, this, [name] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(name);
    });
}

void BranchRow::paintEvent(QPaintEvent* event) {
    // The tint is painted before the base class draws the frame, and child widgets paint later
    // still, so it stays behind the row's contents.
    if (branch_.current) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(lvBlue(), kCurrentOpacity));
        painter.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    }
    QFrame::paintEvent(event);
}

void BranchRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Accepted even when nothing follows, so the double click does not travel on to the parent
    // widgets.
    event->accept();
    // The same conditions under which the menu hides or disables its switch entry.
    if (branch_.current || model_.claudeWorking()) return;
    AppModel* model = &model_;
    const QString name = branch_.name;
    startAction([model, name] { return checkoutBranch(model, name); });
}

BranchesView::BranchesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("branchesView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* title = new HeadingLabel(QStringLiteral("Ramas"), this);
    followScaledFont(title, TextStyle::Title2, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    header->addWidget(title);
    header->addStretch(1);
    auto* add = new QPushButton(QStringLiteral("Nueva rama"), this);
    add->setObjectName(QStringLiteral("newBranchButton"));
    setButtonSymbol(add, QStringLiteral("plus"), lvBlue());
    connect(add, &QPushButton::clicked, this, [this] { setShowNew(true); });
    header->addWidget(add);
    stack->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // Tab goes through the rows' controls themselves; the list scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget(scroll);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(16);
    scroll->setWidget(inner);
    stack->addWidget(scroll, 1);

    // The braced list needs one common type, so only signals with the same signature can join this
    // loop; another kind needs its own connect().
    for (auto signal : {&AppModel::branchesChanged, &AppModel::statusChanged,
                        &AppModel::workingChanged, &AppModel::claudeWorkingChanged})
        connect(&model_, signal, this, &BranchesView::rebuild);
    rebuild();
}

// Delegates to the constructor above, so both ways of building the view share one setup.
BranchesView::BranchesView(const ViewEnvironment& environment, QWidget* parent)
    : BranchesView(environment.model, parent) {}

// Asking for the state already in force does nothing, which also prevents a second sheet. Closing
// goes through reject(); newSheet_ is not reset by hand, because the QPointer clears itself once
// WA_DeleteOnClose has destroyed the sheet, and showNew() turns false then.
void BranchesView::setShowNew(bool show) {
    if (show == showNew()) return;
    if (!show) {
        newSheet_->reject();
        return;
    }
    newSheet_ = new NewBranchSheet(model_, this);
    newSheet_->setAttribute(Qt::WA_DeleteOnClose);
    newSheet_->open();
}

// Reached from the disclosure button, from rebuild() and from callers outside. The choice is
// stored first, so it is remembered even when there are no remote branches and both pointers are
// null.
void BranchesView::setShowRemote(bool show) {
    showRemote_ = show;
    if (disclosure_) {
        // If this changes the button, its toggled signal enters this method again with the same
        // value. The second call finds the button already set, so no further signal follows and
        // the recursion stops.
        disclosure_->setChecked(show);
        disclosure_->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
    }
    if (remoteRows_) remoteRows_->setVisible(show);
}

QList<BranchRow*> BranchesView::rows() const {
    QList<BranchRow*> shown;
    // The search goes through the whole widget tree, so it could also find old rows that have not
    // been destroyed yet; the mark set by rebuild() filters those out.
    for (BranchRow* row : findChildren<BranchRow*>())
        if (!row->property("retired").toBool()) shown.append(row);
    return shown;
}

// Looks among the rows shown and gives null when no identity matches, so callers have to test the
// result.
BranchRow* BranchesView::row(const QString& identity) const {
    for (BranchRow* row : rows())
        if (row->branch().identity() == identity) return row;
    return nullptr;
}

void BranchesView::rebuild() {
    // Marked before the layout is cleared, so that rows() leaves the old rows out even if they
    // outlive this call.
    for (BranchRow* old : findChildren<BranchRow*>()) old->setProperty("retired", true);
    clearLayout(content_);
    // These point into the content just cleared. They are reset before anything can use them, and
    // without remote branches they stay null, which setShowRemote() and remoteDisclosure() rely
    // on.
    disclosure_ = nullptr;
    remoteRows_ = nullptr;
    localDividers_ = 0;
    QWidget* inner = content_->parentWidget();

    auto* locals = new QWidget;
    auto* localColumn = new QVBoxLayout(locals);
    localColumn->setContentsMargins(0, 0, 0, 0);
    localColumn->setSpacing(0);
    const QList<Branch> local = model_.localBranches();
    // Branches a, b and c give dividers after a and b, so localDividers_ ends at 2. With no local
    // branches the loop body does not run, so last() is not called on an empty list.
    for (const Branch& branch : local) {
        localColumn->addWidget(new BranchRow(model_, branch, locals));
        // Dividers go between rows, never after the last one.
        if (branch.identity() != local.last().identity()) {
            localColumn->addWidget(divider(locals));
            ++localDividers_;
        }
    }
    auto* localCard = new Card(QStringLiteral("Locales"), 8, locals, inner);
    localCard->setObjectName(QStringLiteral("localBranches"));
    content_->addWidget(localCard);

    QList<Branch> remote;
    for (const Branch& branch : model_.branches())
        if (branch.remote) remote.append(branch);
    // Without remote branches there is no card at all, rather than an empty one.
    if (!remote.isEmpty()) {
        auto* group = new QWidget;
        auto* groupColumn = new QVBoxLayout(group);
        groupColumn->setContentsMargins(0, 0, 0, 0);
        groupColumn->setSpacing(4);
        disclosure_ = new QToolButton(group);
        disclosure_->setObjectName(QStringLiteral("remoteDisclosure"));
        disclosure_->setText(QString::number(remote.size()) +
                             QStringLiteral(" rama(s) en el servidor"));
        disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure_->setAutoRaise(true);
        disclosure_->setCheckable(true);
        followSecondaryText(disclosure_);
        connect(disclosure_, &QToolButton::toggled, this, &BranchesView::setShowRemote);
        groupColumn->addWidget(disclosure_);
        remoteRows_ = new QWidget(group);
        auto* rowsColumn = new QVBoxLayout(remoteRows_);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(0);
        // The rows are created without a parent; adding them to the layout installed on
        // remoteRows_ makes them its children. That lets rows() find them and lets one
        // setVisible() call hide them together.
        for (const Branch& branch : remote) rowsColumn->addWidget(new BranchRow(model_, branch));
        groupColumn->addWidget(remoteRows_);
        auto* remoteCard = new Card(QStringLiteral("Remotas"), 8, group, inner);
        remoteCard->setObjectName(QStringLiteral("remoteBranches"));
        content_->addWidget(remoteCard);
        // The new button starts unchecked and the new rows are not hidden, so the remembered
        // choice is applied now. If it is false, setChecked() emits nothing, but the same call
        // still sets the arrow and hides the rows.
        setShowRemote(showRemote_);
    }
    // Takes up the spare height, which keeps the cards at the top.
    content_->addStretch(1);
}

}  // namespace lumvane::app
