/*
 * Builds the left column from the AppModel and keeps it in step with it. Clicks call into the
 * model, and its signals come back to the update methods, which read the model again instead of
 * tracking what changed. The constructor connects those signals and then runs each update once for
 * the state that already exists. The screen rows live as long as the sidebar, while the recent
 * rows are thrown away and remade when the list or the palette changes. Menus are refilled just
 * before they open, so their entries match the open repository.
 */
#include "Lumvane/UI/Window/Sidebar.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/SidebarLabelStyle.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/FolderPanels.h"
#include "Lumvane/UI/Parts/Spinner.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// A flat button whose whole width takes the click, its content at the leading edge.
void makeRowButton(QPushButton* button) {
    button->setFlat(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; padding: 3px 4px; }"));
    // Inside a dialog, Enter could otherwise press this button as the default one.
    button->setAutoDefault(false);
}

// Sets both roles because it serves buttons, which draw with ButtonText, and labels, which draw
// with WindowText. It starts from the widget's present palette, so the other roles stay as they
// are.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::ButtonText, color);
    colours.setColor(QPalette::WindowText, color);
    widget->setPalette(colours);
}

}  // namespace

// ---- SidebarItem --------------------------------------------------------------------------

SidebarItem::SidebarItem(const QString& title, const QString& symbol, Screen screen,
                         QWidget* parent)
    : QAbstractButton(parent),
      screen_(screen),
      symbol_(symbol),
      title_(title),
      badge_(new Badge(QString(), QColor(), this)) {
    installLookAccessibility();
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followScaledFont(this, TextStyle::Body);
    // The badge was built with an empty colour, so it gets its real ones here, before a count can
    // show it.
    showBadgeColours();
    badge_->hide();
    // The layout holds just the badge and, later, the spinner, pushed to the trailing end by the
    // stretch. Symbol and title are not widgets: paintEvent() draws them, which is why sizeHint()
    // has to measure them itself.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 8, 0);
    row->addStretch(1);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
}

void SidebarItem::setCount(qsizetype count) {
    badge_->setText(QString::number(count));
    badge_->setAccessibleName(QString::number(count));
    badge_->setVisible(count > 0);
    // The count is part of the row's name: a screen reader reads "Cambios (3)" as one.
    setAccessibleName(count > 0 ? QStringLiteral("%1 (%2)").arg(title_).arg(count) : title_);
}

// The cast relies on the constructor having installed a QHBoxLayout. The spinner lands after the
// badge and starts hidden; the caller decides when it shows, as updateCode() does.
Spinner* SidebarItem::spinner() {
    if (!spinner_) {
        spinner_ = new Spinner(ControlSize::Mini, this);
        spinner_->setAccessibleName(QStringLiteral("Claude está trabajando"));
        spinner_->hide();
        static_cast<QHBoxLayout*>(layout())->addWidget(spinner_, 0, Qt::AlignVCenter);
    }
    return spinner_;
}

void SidebarItem::setSelected(bool selected) {
    // updateScreens() calls this on each row at every change, so the early return keeps unchanged
    // rows from repainting and from sending accessibility events.
    if (selected_ == selected) return;
    selected_ = selected;
    showBadgeColours();
    update();
    QAccessible::State changed;
    // These flags name the states that changed, not their new values. selected_ is already set at
    // this point, so whoever asks in answer to the event gets the new value.
    changed.checked = true;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// The badge is handed fixed colours, so this has to run again when selected_ or the palette
// changes, as setSelected() and Sidebar::applyColours() do.
void SidebarItem::showBadgeColours() {
    // On the selected row's fill: the selection's letters on a darker capsule.
    badge_->setColor(selected_ ? QColor(Qt::black) : secondaryColor(palette()));
    badge_->setLetterColor(selected_ ? palette().color(QPalette::HighlightedText) : QColor());
}

// The height is the larger of text and symbol plus 8: a text 17 high beside a symbol of 20 gives a
// row of 28. The vertical size policy is fixed, so the layout uses exactly that height.
QSize SidebarItem::sizeHint() const {
    const QFontMetrics metrics(font());
    const int side = symbolSizeForText(QFontInfo(font()).pixelSize());
    return {12 + SidebarLabelStyle::iconFrameWidth() + SidebarLabelStyle::spacing() +
                metrics.horizontalAdvance(text()) + 40,
            std::max(metrics.height(), side) + 8};
}

// Describes the row as a single item of an item view and leaves the drawing to SidebarLabelStyle.
void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.rect = rect();
    option.font = font();
    option.widget = this;
    option.showDecorationSelected = true;
    option.features = QStyleOptionViewItem::None;
    option.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    // A disabled row is drawn without the selection, even if selected_ is still set.
    if (selected_ && isEnabled()) option.state |= QStyle::State_Selected;
    // The row is selected in an active list while its window is.
    if (window()->isActiveWindow()) option.state |= QStyle::State_Active;
    // Fades this row's own drawing only; the badge and the spinner are child widgets and paint
    // themselves.
    if (!isEnabled()) painter.setOpacity(0.45);
    SidebarLabelStyle::paintLabel(&painter, option, text(), symbol_);
}

void SidebarItem::keyPressEvent(QKeyEvent* event) {
    // Up and down move through the screens as in a list.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // The direct children come in the order they were created, so the Sidebar constructor's
        // row order is the one the arrow keys follow. The rows have to remain siblings for this to
        // work.
        const QList<SidebarItem*> rows =
            parentWidget()->findChildren<SidebarItem*>(Qt::FindDirectChildrenOnly);
        qsizetype at = rows.indexOf(this);
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        // Hidden and disabled rows are stepped over. Down on the row at index 1 tries 2, then 3
        // and so on; Up on index 0 gives -1, and the loop ends at once.
        for (at += step; at >= 0 && at < rows.size(); at += step) {
            SidebarItem* next = rows[at];
            if (next->isVisible() && next->isEnabled()) {
                next->setFocus(Qt::TabFocusReason);
                // The click shows the screen, so focus and selection move together.
                next->click();
                return;
            }
        }
        // With no row left in that direction the key is used up here, so the base class can't move
        // the focus elsewhere with it.
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarItem::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The selection is drawn differently in an active and an inactive window (a sheet was
    // open): repaint when that changes.
    if (event->type() == QEvent::ActivationChange) update();
}

// ---- RecentRepoRow ------------------------------------------------------------------------

RecentRepoRow::RecentRepoRow(AppModel& model, RecentRepo repo, const PlatformServices& services,
                             QWidget* parent)
    : QWidget(parent),
      model_(model),
      repo_(std::move(repo)),
      reveal_(services.revealFolder),
      open_(new QPushButton(this)),
      options_(new IconMenu(QStringLiteral("ellipsis"), false, this)) {
    setAttribute(Qt::WA_Hover);
    makeRowButton(open_);
    open_->setObjectName(QStringLiteral("recentRepo"));
    open_->setText(menuText(repo_.name));
    open_->setAccessibleName(repo_.name);
    followScaledFont(open_, TextStyle::Body);
    setPlainToolTip(open_,
                    repo_.exists ? repo_.path : QStringLiteral("No se encuentra: ") + repo_.path);
    // A repository that isn't found is dimmed but stays clickable.
    if (!repo_.exists) setTextColor(open_, secondaryColor(palette()));
    // The path is copied and the row itself is not captured, so the call doesn't depend on this
    // row, which rebuildRecents() may replace meanwhile.
    connect(open_, &QPushButton::clicked, &model_, [model = &model_, path = repo_.path] {
        // Opening runs the model's own runner; a failure reaches the main window's alert.
        model->open(path);
    });

    options_->setObjectName(QStringLiteral("repoOptions"));
    options_->setToolTip(QStringLiteral("Opciones del repositorio"));
    options_->setAccessibleName(QStringLiteral("Opciones de ") + repo_.name);
    // update() casts the button's effect to this type without a check, so the two places have to
    // agree.
    options_->setGraphicsEffect(new QGraphicsOpacityEffect(options_));
    // A keyboard user who tabs onto the options sees them, as the pointer does.
    options_->installEventFilter(this);
    // Refilled at each opening, so the entry that closes the repository is there only while this
    // one is open.
    connect(options_->items(), &QMenu::aboutToShow, this,
            [this] { fillOptions(options_->items()); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(open_, 1);
    row->addWidget(options_);
    connect(&model_, &AppModel::repoChanged, this, &RecentRepoRow::update);
    update();
    // Fills the menu once now, so it isn't empty before its first opening.
    fillOptions(options_->items());
}

// Compares ids, not paths or names; with no repository open the first test already gives false.
bool RecentRepoRow::isOpen() const {
    return model_.repo() && model_.repo()->id == repo_.id;
}

// This name hides QWidget::update(), so calling it on a row recomputes the symbol and the options'
// visibility instead of just scheduling a repaint. Calling it repeatedly does no harm, as
// everything is derived afresh from the model, hovering_ and the focus.
void RecentRepoRow::update() {
    const bool open = isOpen();
    const QString symbol = open ? QStringLiteral("folder.fill") : QStringLiteral("folder");
    setButtonSymbol(open_, symbol, lvBlue());
    // Fully transparent, not hidden: it keeps its place and still takes a click. At full
    // opacity the effect is switched off so the button draws as any other.
    auto* fade = static_cast<QGraphicsOpacityEffect*>(options_->graphicsEffect());
    // When the pointer leaves a row that isn't open, all three are false: the opacity becomes 0
    // and the effect stays on. Tabbing onto the options then makes hasFocus() true, which sets 1
    // and turns the effect off.
    const bool shown = hovering_ || open || options_->hasFocus();
    fade->setOpacity(shown ? 1.0 : 0.0);
    fade->setEnabled(!shown);
}

// Fills both the options button's menu and the context menu, so an entry added here appears in
// both.
void RecentRepoRow::fillOptions(QMenu* menu) {
    menu->clear();
    AppModel* model = &model_;
    if (isOpen()) {
        menu->addAction(QStringLiteral("Cerrar repositorio"), model,
                        [model] { model->closeRepo(); });
    }
    menu->addAction(QStringLiteral("Mostrar en el gestor de archivos"), this,
                    [reveal = reveal_, path = repo_.path] { reveal(path); });
    // Works on the model with a copied id, because removing the entry can lead to a rebuilt list
    // and so to the end of this row.
    menu->addAction(QStringLiteral("Quitar de la lista"), model,
                    [model, id = repo_.id] { model->forget(id); });
}

// The focus has already moved when these events arrive, so hasFocus() in update() gives the new
// answer. The event is only observed and goes on to the button.
bool RecentRepoRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == options_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void RecentRepoRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Has to be set before update(), which reads it.
    hovering_ = true;
    update();
}

void RecentRepoRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    update();
}

void RecentRepoRow::contextMenuEvent(QContextMenuEvent* event) {
    // Each request makes a new menu that deletes itself when closed. popup() returns at once, so
    // the menu has to outlive this method and can't be a local object.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("repoContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillOptions(menu);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- Sidebar ------------------------------------------------------------------------------

Sidebar::Sidebar(AppModel& model, PlatformServices services, QWidget* parent)
    : QWidget(parent),
      model_(model),
      services_(std::move(services)),
      welcome_(new QPushButton(QStringLiteral("Lumvane"))),
      add_(new IconMenu(QStringLiteral("plus"), false)),
      recents_(new QVBoxLayout),
      settings_(new QPushButton(QStringLiteral("Ajustes"))) {
    setObjectName(QStringLiteral("sidebar"));
    // Made without a parent; the scroll area takes ownership in setWidget() further down.
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(10, 10, 10, 10);
    list->setSpacing(2);

    // Section 1: the screens of the open repository.
    auto* screens = new QWidget(content);
    screens->setObjectName(QStringLiteral("sidebarScreens"));
    auto* screenList = new QVBoxLayout(screens);
    screenList->setContentsMargins(0, 0, 0, 0);
    screenList->setSpacing(1);
    // The member buttons are created without a parent in the initialiser list, and each gets one
    // as its place in the column is built.
    welcome_->setParent(screens);
    welcome_->setObjectName(QStringLiteral("goWelcome"));
    welcome_->setToolTip(QStringLiteral("Volver a la pantalla inicial"));
    welcome_->setAccessibleName(QStringLiteral("Volver a la pantalla inicial"));
    makeRowButton(welcome_);
    followScaledFont(welcome_, TextStyle::Title3, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    connect(welcome_, &QPushButton::clicked, &model_, [model = &model_] { model->closeRepo(); });
    screenList->addWidget(welcome_);
    screenList->addSpacing(4);
    const struct {
        const char* title;
        const char* symbol;
        Screen screen;
    } rows[] = {
        {"Inicio", "house", Screen::Home},
        {"Cambios", "doc.text", Screen::Changes},
        {"Historial", "clock.arrow.circlepath", Screen::History},
        {"Ramas", "arrow.triangle.branch", Screen::Branches},
        {"Remotos", "cloud", Screen::Remotes},
        {"Conflictos", "exclamationmark.triangle", Screen::Conflicts},
        {"Programar", "sparkles", Screen::Code},
    };
    // The table's order is the order on screen and for the arrow keys. updateBadges() and
    // updateCode() use the rows of Changes, Conflicts and Code without a null check, so those
    // three entries have to stay.
    for (const auto& row : rows) {
        auto* item = new SidebarItem(QString::fromUtf8(row.title), QString::fromLatin1(row.symbol),
                                     row.screen, screens);
        // Copies the screen out of the entry, because the table is local to the constructor and
        // gone by the time a click comes.
        connect(item, &SidebarItem::clicked, this, [this, screen = row.screen] {
            model_.setScreen(screen);
            // Setting the screen shown notifies nobody; the row keeps its look all the same.
            updateScreens();
        });
        items_.append(item);
        screenList->addWidget(item);
    }
    item(Screen::Code)->setObjectName(QStringLiteral("sidebarCode"));
    item(Screen::Code)->badge()->setVisible(false);
    list->addWidget(screens);
    list->addSpacing(12);

    // Section 2: the repositories.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Repositorios"), content);
    recentsTitle_ = title;
    followScaledFont(title, TextStyle::Caption1, QFont::DemiBold);
    setTextColor(title, secondaryColor(palette()));
    header->addWidget(title);
    header->addStretch(1);
    add_->setParent(content);
    add_->setObjectName(QStringLiteral("addRepository"));
    add_->setToolTip(QStringLiteral("Añadir repositorio"));
    add_->setAccessibleName(QStringLiteral("Añadir repositorio"));
    connect(add_->items(), &QMenu::aboutToShow, this, &Sidebar::fillAddMenu);
    header->addWidget(add_);
    list->addLayout(header);
    recents_->setSpacing(0);
    // The recent rows have a layout of their own, so rebuildRecents() can empty it without
    // touching the heading above or the stretch below.
    list->addLayout(recents_);
    list->addStretch(1);

    auto* scroll = new QScrollArea(this);
    // Tab goes through the rows themselves; the list scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The footer stays at the bottom edge, outside the scrolling list.
    settings_->setObjectName(QStringLiteral("settingsButton"));
    settings_->setAccessibleName(QStringLiteral("Ajustes"));
    makeRowButton(settings_);
    followScaledFont(settings_, TextStyle::Body);
    connect(settings_, &QPushButton::clicked, &model_,
            [model = &model_] { model->setScreen(Screen::Settings); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scroll, 1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addWidget(settings_);
    // This also gives the settings button, parentless until now, to the sidebar.
    column->addLayout(footer);

    // The slots go through items_ and the member buttons, so these connections come after all of
    // them are built.
    connect(&model_, &AppModel::repoChanged, this, &Sidebar::updateScreens);
    connect(&model_, &AppModel::screenChanged, this, &Sidebar::updateScreens);
    connect(&model_, &AppModel::statusChanged, this, &Sidebar::updateBadges);
    connect(&model_, &AppModel::conflictsChanged, this, &Sidebar::updateBadges);
    connect(&model_, &AppModel::claudeEnabledChanged, this, &Sidebar::updateCode);
    connect(&model_, &AppModel::claudeWorkingChanged, this, &Sidebar::updateCode);
    connect(&model_, &AppModel::recentsChanged, this, &Sidebar::rebuildRecents);
    // The signals report later changes only, so each part is brought up to date once by hand.
    updateScreens();
    updateBadges();
    updateCode();
    rebuildRecents();
    fillAddMenu();
}

void Sidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The new colours are set on child widgets, so handling the change doesn't cause another one
    // on the sidebar itself.
    if (event->type() == QEvent::PaletteChange) applyColours();
}

void Sidebar::applyColours() {
    // The flat buttons are drawn through a style sheet, which keeps the text colour it was first
    // polished with: hand them the new one (the recent rows are built afresh below).
    setTextColor(welcome_, palette().color(QPalette::WindowText));
    if (recentsTitle_) setTextColor(recentsTitle_, secondaryColor(palette()));
    for (SidebarItem* row : items_) row->showBadgeColours();
    // Gives the settings button its colour again, which depends on whether the settings are shown.
    updateScreens();
    rebuildRecents();
}

// Gives null for a screen without a row, such as Screen::Settings.
SidebarItem* Sidebar::item(Screen screen) const {
    for (SidebarItem* row : items_) {
        if (row->screen() == screen) return row;
    }
    return nullptr;
}

// Walks the layout, not the child widgets: rows dropped by rebuildRecents() stay children until
// their deferred deletion, but have already left the layout.
QList<RecentRepoRow*> Sidebar::recentRows() const {
    QList<RecentRepoRow*> rows;
    for (int i = 0; i < recents_->count(); ++i) {
        if (auto* row = qobject_cast<RecentRepoRow*>(recents_->itemAt(i)->widget())) rows << row;
    }
    return rows;
}

void Sidebar::updateScreens() {
    const bool open = model_.repo().has_value();
    const bool settings = model_.screen() == Screen::Settings;
    // Without a repository the start screen is still the way out of the settings.
    welcome_->setEnabled(open || settings);
    for (SidebarItem* row : items_) {
        // With the settings shown and no repository open, Home is the one enabled row: a click
        // sets Screen::Home, for which detailScreenFor() then gives the welcome screen.
        row->setEnabled(open || (settings && row->screen() == Screen::Home));
        // While the settings are shown no row is selected, as none of them stands for
        // Screen::Settings.
        row->setSelected(open && model_.screen() == row->screen());
    }
    const QColor blue = accentText(lvBlue(), palette());
    setButtonSymbol(settings_, QStringLiteral("gearshape"), settings ? blue : QColor());
    setTextColor(settings_, settings ? blue : palette().color(QPalette::WindowText));
}

// A missing status counts as 0 changes, which hides the badge.
void Sidebar::updateBadges() {
    const auto& status = model_.status();
    item(Screen::Changes)->setCount(status ? status->files.size() : 0);
    item(Screen::Conflicts)->setCount(model_.conflicts().size());
}

void Sidebar::updateCode() {
    SidebarItem* code = item(Screen::Code);
    // Hiding the row also takes it out of the arrow keys' path, which skips rows that aren't
    // visible.
    code->setVisible(model_.claudeEnabled());
    code->spinner()->setVisible(model_.claudeWorking());
}

void Sidebar::rebuildRecents() {
    while (QLayoutItem* entry = recents_->takeAt(0)) {
        // Deletion is deferred because the list can change as the result of a click inside one of
        // these rows, whose code would still be running. The layout entry doesn't own the widget,
        // so it is deleted separately.
        if (QWidget* row = entry->widget()) row->deleteLater();
        delete entry;
    }
    for (const RecentRepo& repo : model_.recents()) {
        // The sidebar is the parent only for a moment: adding the row to the layout moves it into
        // the scrolled content.
        recents_->addWidget(new RecentRepoRow(model_, repo, services_, this));
    }
}

void Sidebar::fillAddMenu() {
    QMenu* menu = add_->items();
    menu->clear();
    AppModel* model = &model_;
    menu->addAction(QStringLiteral("Abrir repositorio…"), this,
                    [this] { openRepoPanel(model_, window(), services_); });
    menu->addAction(QStringLiteral("Clonar repositorio…"), model,
                    [model] { model->setShowClone(true); });
    menu->addAction(QStringLiteral("Crear repositorio…"), this,
                    [this] { initRepoPanel(model_, window(), services_); });
    // Read at each opening, so the closing entry comes and goes with the repository.
    if (model_.repo()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Cerrar repositorio"), model,
                        [model] { model->closeRepo(); });
    }
}

}  // namespace lumvane::app
