/*
 * Builds the scrolling start page for remembered repositories, with a custom layout for its cards
 * and a painted button as the last cell. The model is the source of all that changes: a new
 * recents list rebuilds the cards, asks for summaries again when the ids differ and refreshes the
 * header, while arriving summaries refresh the header alone. The first name comes later from a
 * coroutine that may outlive the page. Sizes passed through scaled() are worked out when the
 * widgets are built, so a new text size needs a new page.
 */
#include "Lumvane/UI/Start/RepoDashboard.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/FolderPanels.h"
#include "Lumvane/UI/Start/RepoCard.h"
#include "Lumvane/UI/Start/StartText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumvane::app {

namespace {

int scaled(double base) {
    return scaledSize(base, TextScale::shared().factor());
}

void setSecondary(QWidget* widget) {
    followSecondaryText(widget);
}

// Each action has as context the object its lambda relies on, so Qt drops the connection when that
// object dies. The panels need a living owner widget, while the clone action touches only the
// model. The services are copied because the lambdas run long after the environment reference has
// gone.
void fillAddMenu(QMenu* menu, QWidget* owner, const ViewEnvironment& environment) {
    AppModel* model = &environment.model;
    const PlatformServices services = environment.services;
    menu->addAction(QStringLiteral("Abrir repositorio…"), owner,
                    [owner, model, services] { openRepoPanel(*model, owner, services); });
    menu->addAction(QStringLiteral("Clonar repositorio…"), model,
                    [model] { model->setShowClone(true); });
    menu->addAction(QStringLiteral("Crear repositorio…"), owner,
                    [owner, model, services] { initRepoPanel(*model, owner, services); });
}

}  // namespace

// ---- AdaptiveGridLayout ---------------------------------------------------------------------

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int spacing, QWidget* parent)
    : QLayout(parent), minimumColumn_(minimumColumn), spacing_(spacing) {
    // arrange() fills the whole rectangle it is given and reads no margins, so they are zero here.
    setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass owns its items. Deleting them leaves the widgets alone, since those belong to
// the parent widget.
AdaptiveGridLayout::~AdaptiveGridLayout() {
    qDeleteAll(items_);
}

// n columns take n * minimum + (n - 1) * spacing, so one spacing is added to the width before
// dividing. With a minimum of 250 and a spacing of 12, 511 gives 523 / 262 = 1 column and 512
// gives 524 / 262 = 2. A width too narrow for one column still gets one, which also keeps
// arrange() from dividing by zero.
int AdaptiveGridLayout::columnsFor(int width) const {
    return std::max(1, (width + spacing_) / (minimumColumn_ + spacing_));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

// Hands the item over to the caller, who must delete it. The null past the end is what stops the
// loop in rebuildCards().
QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

// The preferred size is that of a single column with the cells stacked, the tallest arrangement.
QSize AdaptiveGridLayout::sizeHint() const {
    return {minimumColumn_, heightForWidth(minimumColumn_)};
}

QSize AdaptiveGridLayout::minimumSize() const {
    // The height follows the width (heightForWidth); a narrow width's many rows must not
    // become the page's minimum.
    return {minimumColumn_, 0};
}

// Runs the same pass as setGeometry() without moving anything, so the height promised and the
// height used agree.
int AdaptiveGridLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Walks the items row by row, measuring each row before placing it because its cells all share the
// tallest height. Returns the total height; items are moved only when `apply` is set.
int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    const int columns = columnsFor(rect.width());
    // The columns share what the gaps leave: at 800 with a minimum of 250 and a spacing of 12,
    // (800 - 24) / 3 = 258, and the 2 pixels lost in the division stay empty at the right. Below
    // the minimum the cell keeps its minimum width and runs past the rectangle.
    const int width = std::max(minimumColumn_, (rect.width() - spacing_ * (columns - 1)) / columns);
    int y = rect.y();
    for (qsizetype first = 0; first < items_.size(); first += columns) {
        int rowHeight = 0;
        const qsizetype end = std::min<qsizetype>(items_.size(), first + columns);
        for (qsizetype i = first; i < end; ++i) {
            QLayoutItem* item = items_[i];
            const int height =
                item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            // An item's own minimum can exceed its height for this width, so both count.
            rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
        }
        if (apply) {
            for (qsizetype i = first; i < end; ++i) {
                const int column = static_cast<int>(i - first);
                items_[i]->setGeometry(
                    QRect(rect.x() + column * (width + spacing_), y, width, rowHeight));
            }
        }
        y += rowHeight + spacing_;
    }
    // Each row adds a gap after itself, so the last one is taken off: two rows of 92 with a
    // spacing of 12 leave y at 208 and give 196. Subtracting rect.y() makes the result a height
    // and not a position.
    return items_.isEmpty() ? 0 : y - spacing_ - rect.y();
}

// ---- AddRepoCard ----------------------------------------------------------------------------

AddRepoCard::AddRepoCard(const ViewEnvironment& environment, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(QStringLiteral("addRepoCard"));
    // The caption is only painted and never set as the button's text, so assistive technology
    // needs the name here.
    setAccessibleName(QStringLiteral("Añadir repositorio"));
    // A click opens the menu straight away; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // setMenu() does not take ownership, so the parent given here is what frees the menu.
    auto* menu = new QMenu(this);
    fillAddMenu(menu, this, environment);
    setMenu(menu);
    setMinimumHeight(scaled(92));
}

QSize AddRepoCard::sizeHint() const {
    return {scaled(250), scaled(92)};
}

QSize AddRepoCard::minimumSizeHint() const {
    return {0, scaled(92)};
}

// Paints the whole button without calling the base class, so none of the style's tool button look
// appears.
void AddRepoCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 pen width, so that the stroke stays inside the widget and its edge is not
    // cut.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    QPen pen(withOpacity(palette().color(QPalette::WindowText), 0.15), 1.5, Qt::CustomDashLine);
    pen.setDashPattern({6.0 / 1.5, 5.0 / 1.5});  // in units of the pen width
    painter.setPen(pen);
    painter.drawPath(path);

    const QColor secondary = secondaryColor(palette());
    const QFont textFont = Font::scaled(TextStyle::Callout);
    const int symbol = Font::scaled(TextStyle::Title2).pixelSize() + 4;
    const int textHeight = QFontMetrics(textFont).height();
    // Centres the symbol, a gap of 6 and the caption as one block. With a height of 92, a symbol
    // of 30 and text of 16, top is (92 - 30 - 6 - 16) / 2 = 20 and the caption starts at 56.
    const int top = (height() - symbol - 6 - textHeight) / 2;
    paintSymbol(painter, QRectF((width() - symbol) / 2.0, top, symbol, symbol),
                QStringLiteral("plus.circle"), secondary);
    painter.setFont(textFont);
    painter.setPen(secondary);
    painter.drawText(QRect(0, top + symbol + 6, width(), textHeight), Qt::AlignCenter,
                     QStringLiteral("Añadir repositorio"));
}

// ---- RepoDashboard --------------------------------------------------------------------------

RepoDashboard::RepoDashboard(const ViewEnvironment& environment, QWidget* parent, Clock clock)
    : QScrollArea(parent),
      environment_(environment),
      model_(environment.model),
      clock_(std::move(clock)),
      greeting_(new HeadingLabel(QString())),
      attention_(new QLabel),
      gridHost_(new QWidget),
      grid_(new AdaptiveGridLayout(scaled(250), 12, gridHost_)),
      addCard_(new AddRepoCard(environment_)) {
    setObjectName(QStringLiteral("repoDashboard"));
    setWidgetResizable(true);
    // Tab goes through the cards themselves; the page scrolls to the focused one.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    greeting_->setObjectName(QStringLiteral("greeting"));
    greeting_->setTextFormat(Qt::PlainText);
    followScaledFont(greeting_, TextStyle::Title2, QFont::Bold);
    attention_->setObjectName(QStringLiteral("attention"));
    attention_->setTextFormat(Qt::PlainText);
    followScaledFont(attention_, TextStyle::Callout);
    setSecondary(attention_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(greeting_);
    titles->addWidget(attention_);

    AppModel* model = &model_;
    const PlatformServices services = environment_.services;
    auto* open = new QPushButton(QStringLiteral("Abrir"));
    open->setObjectName(QStringLiteral("dashboardOpen"));
    setButtonSymbol(open, QStringLiteral("folder"));
    open->setToolTip(QStringLiteral("Abrir repositorio (Ctrl+O)"));
    connect(open, &QPushButton::clicked, this,
            [this, model, services] { openRepoPanel(*model, this, services); });
    auto* clone = new QPushButton(QStringLiteral("Clonar"));
    clone->setObjectName(QStringLiteral("dashboardClone"));
    setButtonSymbol(clone, QStringLiteral("arrow.down.circle"));
    clone->setToolTip(QStringLiteral("Clonar repositorio (Ctrl+Mayús+O)"));
    connect(clone, &QPushButton::clicked, model, [model] { model->setShowClone(true); });
    auto* create = new QPushButton(QStringLiteral("Nuevo"));
    create->setObjectName(QStringLiteral("dashboardCreate"));
    setButtonSymbol(create, QStringLiteral("plus.circle"));
    create->setStyle(new ScaledButtonStyle(new BorderedProminentStyle()));
    create->setToolTip(QStringLiteral("Crear repositorio"));
    connect(create, &QPushButton::clicked, this,
            [this, model, services] { initRepoPanel(*model, this, services); });

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addLayout(titles);
    header->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (QPushButton* button : {open, clone, create}) {
        setControlSize(button, ControlSize::Large);
        buttons->addWidget(button);
    }
    header->addLayout(buttons);

    auto* section = new HeadingLabel(QStringLiteral("Tus repositorios").toUpper());
    // The label shows capitals; the spoken name keeps the ordinary case.
    section->setAccessibleName(QStringLiteral("Tus repositorios"));
    followScaledFont(section, TextStyle::Caption1, QFont::DemiBold);
    setSecondary(section);

    gridHost_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(22);
    column->addLayout(header);
    auto* repositories = new QVBoxLayout;
    repositories->setSpacing(10);
    repositories->addWidget(section);
    repositories->addWidget(gridHost_);
    column->addLayout(repositories);
    column->addStretch(1);
    setWidget(page);
    // Has to come after setWidget(), which turns the filling on for the widget it receives.
    page->setAutoFillBackground(false);  // the window's background shows through

    rebuildCards();
    // The cards follow every change of the list, even when restartSummaries() finds the same ids
    // and keeps the current load.
    connect(&model_, &AppModel::recentsChanged, this, [this] {
        rebuildCards();
        restartSummaries();
        updateHeader();
    });
    // Connected before the first load below, so that no result it announces is missed.
    connect(&model_, &AppModel::summariesChanged, this, &RepoDashboard::updateHeader);
    restartSummaries();
    updateHeader();
    // Not waited for: the greeting stands without a name until the identity arrives.
    loadFirstName();
}

// The model does the loading, so the page withdraws its last request when it goes.
RepoDashboard::~RepoDashboard() {
    summaries_.cancel();
}

// The hour is read from the clock at each call, but the label changes only when updateHeader()
// runs. An injected clock can fix the hour.
QString RepoDashboard::greetingText() const {
    return greeting(clock_().time().hour(), firstName_);
}

QString RepoDashboard::attentionLine() const {
    return attentionText(model_.recents(), model_.summaries());
}

void RepoDashboard::updateHeader() {
    greeting_->setText(greetingText());
    greeting_->setAccessibleName(greeting_->text());
    attention_->setText(attentionLine());
}

// Replaces every repository card but keeps the one add card, which is put back at the end so that
// it stays the last cell. The layout items go first, while their widgets still exist; deleting an
// item does not delete its widget, so the cards are deleted separately.
void RepoDashboard::rebuildCards() {
    while (QLayoutItem* item = grid_->takeAt(0)) delete item;
    qDeleteAll(cards_);
    cards_.clear();
    for (const RecentRepo& repo : model_.recents()) {
        auto* card = new RepoCard(environment_, repo, gridHost_);
        cards_ << card;
        grid_->addWidget(card);
    }
    // Adding it also gives it its parent the first time, as it was created without one.
    grid_->addWidget(addCard_);
    // addItem() and takeAt() only change the list, so the layout is told here that its sizes are
    // stale.
    grid_->invalidate();
}

// Loads again only when the ids or their order changed: A, B followed by A, B keeps the running
// load, while B, A starts a new one. The load count lets the first call through even when the list
// is empty and equals the initial summaryIds_.
void RepoDashboard::restartSummaries() {
    QStringList ids;
    for (const RecentRepo& repo : model_.recents()) ids << repo.id;
    if (ids == summaryIds_ && summaryLoads_ > 0) return;
    summaryIds_ = ids;
    summaries_.cancel();
    // A cancelled token would stop the new load too, so each load gets a fresh one.
    summaries_ = TaskCancellation();
    ++summaryLoads_;
    model_.loadSummaries(summaries_);
}

QCoro::Task<void> RepoDashboard::loadFirstName() {
    // The page may be destroyed while the identity is awaited. The guard lives in the coroutine,
    // so it can be checked afterwards without touching the page; no member may be used before that
    // check.
    QPointer<RepoDashboard> self(this);
    const std::optional<Identity> identity = co_await model_.identity();
    if (!self) co_return;
    firstName_ = firstNameOf(identity);
    updateHeader();
}

}  // namespace lumvane::app
