/*
 * Lays out a scrolling page with a list of section buttons beside a card, and swaps the card's
 * content when a section is chosen. A click reaches select(), which stores section_ and calls
 * rebuildPane(); that marks the matching button, retires the old pane and puts a new one from
 * makePane() in the card. A theme change calls rebuildPane() directly, so it replaces the pane
 * even though the section stays the same. The buttons draw themselves, and sizeHint() and
 * paintEvent() must agree on the measures.
 */
#include "Lumvane/UI/Settings/SettingsView.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AppearanceSetting.h"
#include "Lumvane/UI/Parts/SettingsRequest.h"
#include "Lumvane/UI/Settings/AISettings.h"
#include "Lumvane/UI/Settings/AboutSettings.h"
#include "Lumvane/UI/Settings/AccountsSettings.h"
#include "Lumvane/UI/Settings/AppearanceSettings.h"
#include "Lumvane/UI/Settings/ClaudeSettings.h"
#include "Lumvane/UI/Settings/GeneralSettings.h"
#include "Lumvane/UI/Settings/GitSettings.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// sizeHint() and paintEvent() both lay the entry out with these, so the space asked for matches
// the space painted.
constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kIconGap = 6;
constexpr double kRadius = 7;
constexpr int kListWidth = 170;

}  // namespace

SectionButton::SectionButton(const SettingsSectionInfo& info, QWidget* parent)
    : QAbstractButton(parent), section_(info.section), symbol_(info.symbol) {
    installLookAccessibility();
    setText(info.title);
    setAccessibleName(info.title);
    setObjectName(QStringLiteral("section:") + info.title);
    setProperty("symbol", info.symbol);
    // The entry takes focus from Tab but not from a mouse click, so a click does not draw the
    // focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followScaledFont(this, TextStyle::Body);
}

void SectionButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// The icon is a square as tall as the font. With a font height of 20 and a text 60 wide, the width
// is 2*10 + 20 + 6 + 60 = 106 and the height 2*6 + 20 = 32.
QSize SectionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int icon = metrics.height();
    return {2 * kPadX + icon + kIconGap + textWidth(font(), text(), this),
            2 * kPadY + metrics.height()};
}

void SectionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fillUnderWhiteText(lvBlue()));
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }
    const QColor ink = selected_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    const QFontMetrics metrics(font());
    const int icon = metrics.height();
    // Centred vertically: in a button 32 high an icon of 20 starts at 6. The text then starts at
    // 10 + 20 + 6 = 36, just past the icon and its gap.
    const QRectF iconBox(kPadX, (height() - icon) / 2.0, icon, icon);
    paintSymbol(painter, iconBox, symbol_, ink);
    painter.setPen(ink);
    painter.setFont(font());
    const QRect textBox = rect().adjusted(kPadX + icon + kIconGap, 0, -kPadX, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(lvBlue(), 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so a ring 2 wide has to be drawn 1 inside the edge or its
        // outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
    }
}

// Goes through click() so that the same clicked() signal selects the section. It is queued, so the
// accessibility call returns before the pane is replaced.
void SectionButton::accessiblePress() {
    QMetaObject::invokeMethod(this, &QAbstractButton::click, Qt::QueuedConnection);
}

SettingsView::SettingsView(const ViewEnvironment& environment, QWidget* parent)
    : SettingsView(environment,
                   lvSettingsValue(QCoreApplication::arguments(), environment.model.settings()),
                   parent) {}

SettingsView::SettingsView(const ViewEnvironment& environment,
                           const std::optional<QString>& lvSettings, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      // A request is used up by the first screen built after it, even when "LVSettings" wins.
      section_(initialSection(lvSettings, takeSettingsSectionRequest(environment.model))),
      card_(new Card(std::nullopt, 14)) {
    setObjectName(QStringLiteral("settingsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    // Tab goes through the controls themselves; the page scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page fits the width: the pane's texts wrap instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* title = new HeadingLabel(QStringLiteral("Ajustes"), page);
    title->setObjectName(QStringLiteral("settingsTitle"));
    followScaledFont(title, TextStyle::Title2, QFont::Normal, [](QFont& f) { f.setBold(true); });
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* list = new QWidget(page);
    list->setObjectName(QStringLiteral("settingsSections"));
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(2);
    for (const SettingsSectionInfo& info : settingsSections()) {
        auto* button = new SectionButton(info, list);
        const SettingsSection section = info.section;
        connect(button, &QAbstractButton::clicked, this, [this, section] { select(section); });
        entries->addWidget(button);
        buttons_.append(button);
    }
    entries->addStretch(1);
    // 170 wide, or as wide as the widest entry at a large text size.
    auto fitList = [this, list] {
        int widest = kListWidth;
        for (SectionButton* button : buttons_)
            widest = std::max(widest, button->sizeHint().width());
        list->setFixedWidth(widest);
    };
    fitList();
    connect(&TextScale::shared(), &TextScale::factorChanged, list, fitList);
    row->addWidget(list, 0, Qt::AlignTop);
    card_->setObjectName(QStringLiteral("settingsCard"));
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The card was made without a parent; it gets the page as parent when this row joins the
    // page's layout just below.
    row->addWidget(card_, 1, Qt::AlignTop);
    column->addLayout(row);
    column->addStretch(1);
    scroll->setWidget(page);

    // Secondary texts take their colour when made: a new theme makes the pane again.
    connect(&AppearanceSetting::shared(), &AppearanceSetting::changed, this, [this] {
        // Queued, so the pane is replaced after the signal has returned and not in the middle of
        // the code that changed the theme, which may be running in that very pane.
        QMetaObject::invokeMethod(this, &SettingsView::rebuildPane, Qt::QueuedConnection);
    });
    // Fills the card for the first time, so the buttons and the card must both be in place by now.
    rebuildPane();
}

SectionButton* SettingsView::sectionButton(SettingsSection section) const {
    for (SectionButton* button : buttons_) {
        if (button->section() == section) return button;
    }
    return nullptr;
}

void SettingsView::select(SettingsSection section) {
    // Choosing the section already shown leaves its pane alone, with whatever has been typed in
    // it.
    if (section == section_ && pane_) return;
    section_ = section;
    rebuildPane();
}

void SettingsView::rebuildPane() {
    for (SectionButton* button : buttons_) button->setSelected(button->section() == section_);
    if (pane_) {
        // The card deletes it later; until then it is neither seen nor found.
        pane_->hide();
        pane_->setObjectName(QString());
    }
    // The new pane is made without a parent, and setContent() puts it in the card. Since the old
    // one may live a little longer, pane_ must point to the new one from here on.
    pane_ = makePane(section_);
    card_->setContent(pane_);
    // A widget added to a parent already on screen stays hidden until it is shown.
    pane_->show();
}

QWidget* SettingsView::makePane(SettingsSection section) {
    AppModel& model = environment_.model;
    // There is no default case, so a compiler that checks switches over enums can point out a
    // section added without a pane. The empty widget below only serves values outside the enum.
    switch (section) {
        case SettingsSection::General:
            return new GeneralSettings(model, AutostartEntry());
        case SettingsSection::Git:
            return new GitSettings(model);
        case SettingsSection::Accounts:
            return new AccountsSettings(model, environment_.services);
        case SettingsSection::AI:
            return new AISettings(model, environment_.services);
        case SettingsSection::Claude:
            return new ClaudeSettings(model);
        case SettingsSection::Appearance:
            return new AppearanceSettings();
        case SettingsSection::About:
            return new AboutSettings(model);
    }
    return new QWidget;
}

}  // namespace lumvane::app
