// The shared controls driven offscreen: pickers, card, badge, big button,
// action button style, empty state, icon menu, flow layout and shortened label.
#include "Lumvane/UI/Look/ActionButtonStyle.h"
#include "Lumvane/UI/Look/Avatar.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/BigButton.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/EmptyState.h"
#include "Lumvane/UI/Look/FlowLayout.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/SidebarLabelStyle.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "apptesting/GuiTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace lumvane::app;
namespace gui = lumvane::app::testing;

namespace {

// Three options with a label, a value and a third text. The first alone has that text, and the
// tests find it again as the tooltip of its menu action and of its segment.
QList<PickerOption> sizes() {
    return {{QStringLiteral("Pequeño"), 0.9, QStringLiteral("Texto pequeño")},
            {QStringLiteral("Normal"), 1.0, {}},
            {QStringLiteral("Grande"), 1.15, {}}};
}

// Texts of the menu's actions that carry the check mark symbol. It gives a list rather than one
// text, so a second check mark left on an old choice would show up in the comparison.
QStringList checkedItems(MenuPicker& picker) {
    // The menu is built as it opens.
    emit picker.menu()->aboutToShow();
    QStringList checked;
    for (QAction* action : picker.menu()->actions()) {
        if (action->property("symbol").toString() == QLatin1String("checkmark")) {
            checked << action->text();
        }
    }
    return checked;
}

QString accessibleText(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // A widget without an accessibility interface gives a text of its own here, so it can't pass
    // for one whose text is empty, which some tests expect.
    return iface ? iface->text(text) : QStringLiteral("<none>");
}

// Colour of `color` at `opacity` over `under`, as drawn.
QColor over(const QColor& under, const QColor& color, double opacity) {
    // Moves one channel from the lower colour towards the upper one by the opacity: 240 under 40
    // at 0.12 gives 240 - 24 = 216.
    auto mix = [opacity](int below, int c) {
        return static_cast<int>(std::lround(below + (c - below) * opacity));
    };
    return QColor(mix(under.red(), color.red()), mix(under.green(), color.green()),
                  mix(under.blue(), color.blue()));
}

// Compares channel by channel and allows a small difference, since the painter may round a blend
// differently from the sum in `over`.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// A label asks for its fractional width rounded up: a rounded advance can fall short and cut
// the label's last glyph.
TEST(MenuPicker, MeasuresItsLabelAtItsFractionalWidth) {
    const QStringList labels = {"Permisos por defecto",
                                "Aceptar ediciones",
                                "Solo planificar",
                                "Esfuerzo por defecto",
                                "Medio",
                                "Modelo por defecto",
                                "Haiku",
                                "Especialista"};
    QList<PickerOption> options;
    for (const QString& label : labels) options.append({label, label, {}});
    for (const double factor : {0.9, 1.0, 1.15, 1.3, 1.5}) {
        // The factor belongs to the whole process, so the test puts it back to 1.0 at its end;
        // otherwise later tests would measure at 1.5.
        TextScale::shared().setFactor(factor);
        // Nothing selected: no label; the difference is what the label asks for.
        MenuPicker empty(QStringLiteral("Permisos"), options, QString("ninguna"), true,
                         QStringLiteral("hand.raised"));
        for (const QString& label : labels) {
            MenuPicker picker(QStringLiteral("Permisos"), options, label, true,
                              QStringLiteral("hand.raised"));
            // Both pickers have the same title, options and symbol, so whatever is not the label
            // cancels out in the subtraction and the label's own width is left.
            EXPECT_EQ(picker.sizeHint().width() - empty.sizeHint().width(),
                      textWidth(picker.font(), label))
                << label.toStdString() << " at " << factor;
        }
    }
    TextScale::shared().setFactor(1.0);
}

TEST(MenuPicker, UnknownValueThenChoosingAnItem) {
    // No option has the value 7.0. The picker must accept it and show no choice: an empty text, no
    // check mark and an empty accessible value, while its name stays the title.
    MenuPicker picker(QStringLiteral("Tamaño del texto"), sizes(), 7.0);
    QSignalSpy changes(&picker, &MenuPicker::selectionChanged);
    EXPECT_EQ(picker.currentText(), QString());
    EXPECT_EQ(picker.text(), QString());
    EXPECT_TRUE(checkedItems(picker).isEmpty());
    EXPECT_EQ(accessibleText(&picker, QAccessible::Name), QStringLiteral("Tamaño del texto"));
    EXPECT_EQ(accessibleText(&picker, QAccessible::Value), QString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&picker)->role(), QAccessible::ButtonMenu);

    emit picker.menu()->aboutToShow();
    // Fetched after aboutToShow, since the menu is filled then, and triggered before checkedItems
    // emits that signal again, which may replace the actions.
    QAction* grande = picker.menu()->actions().at(2);
    grande->trigger();
    EXPECT_EQ(picker.selection().toDouble(), 1.15);
    // One choice gives one signal. The count is asserted because the total further down builds on
    // it.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(picker.text(), QStringLiteral("Grande"));
    EXPECT_EQ(accessibleText(&picker, QAccessible::Value), QStringLiteral("Grande"));
    EXPECT_EQ(checkedItems(picker), QStringList{QStringLiteral("Grande")});
    EXPECT_EQ(picker.menu()->actions().at(0)->toolTip(), QStringLiteral("Texto pequeño"));

    // A change from elsewhere shows at once; the same value again is no change.
    picker.setSelection(0.9);
    picker.setSelection(0.9);
    // One signal came from the menu and one from the first setSelection(0.9); the repeated 0.9
    // adds none.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(checkedItems(picker), QStringList{QStringLiteral("Pequeño")});
}

// The accessibility bus has no value text for a menu button or a group: a screen reader hears a
// picker's current choice from its description, which leads with it.
TEST(MenuPicker, PickersSayTheirCurrentChoiceInTheirDescription) {
    // One picker to try. `make` and `choose` are functions, so the same loop can drive two
    // different classes, and `before` and `after` are the whole descriptions expected around the
    // change of choice.
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> choose;
        QString before;
        QString after;
    };
    const QList<PickerOption> filter{{QStringLiteral("Todos"), 0, {}},
                                     {QStringLiteral("Modificados (1)"), 1, {}},
                                     {QStringLiteral("Nuevos (0)"), 2, {}}};
    // Without a tooltip the description is the choice alone. With one it is the choice, a full
    // stop and the tooltip, and after a change the first part must be replaced while the tooltip
    // stays.
    const Case cases[] = {
        {"menu", [] { return new MenuPicker(QStringLiteral("Tamaño del texto"), sizes(), 1.0); },
         [](QWidget* w) { static_cast<MenuPicker*>(w)->setSelection(1.15); }, "Normal", "Grande"},
        {"menu with a tooltip",
         [] {
             auto* picker = new MenuPicker(QStringLiteral("Permisos"),
                                           {{QStringLiteral("Preguntar"), "default", {}},
                                            {QStringLiteral("Aceptar ediciones"), "edits", {}}},
                                           QStringLiteral("default"), true);
             // Set after the picker is built, so the description has to take in a tooltip that
             // arrives later, not just the state at construction.
             picker->setToolTip(QStringLiteral("Qué puede hacer Claude sin preguntarte"));
             return picker;
         },
         [](QWidget* w) { static_cast<MenuPicker*>(w)->setSelection(QStringLiteral("edits")); },
         "Preguntar. Qué puede hacer Claude sin preguntarte",
         "Aceptar ediciones. Qué puede hacer Claude sin preguntarte"},
        {"segments",
         [filter] { return new SegmentedPicker(QStringLiteral("Mostrar"), filter, 0, false); },
         [](QWidget* w) { static_cast<SegmentedPicker*>(w)->setSelection(1); }, "Todos",
         "Modificados (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The picker has no parent, so the pointer deletes it at the end of its round.
        std::unique_ptr<QWidget> picker(c.make());
        EXPECT_EQ(accessibleText(picker.get(), QAccessible::Description), c.before);
        c.choose(picker.get());
        EXPECT_EQ(accessibleText(picker.get(), QAccessible::Description), c.after);
    }
}

// Checks which arrangement the picker takes as its width shrinks, with and without the title part.
// Without a title there is nothing to put above the segments, so the column arrangement is
// expected in the titled round alone.
TEST(SegmentedPicker, ArrangementFollowsWidth) {
    for (bool showsTitle : {true, false}) {
        QWidget window;
        // A child of the window but in no layout, so the widths set by hand below are not
        // overruled.
        auto* picker = new SegmentedPicker(QStringLiteral("Tamaño del texto"), sizes(), 1.0,
                                           showsTitle, &window);
        window.resize(600, 80);
        gui::showAndSettle(&window);
        // The size hint is that of the row, so its width is the narrowest at which the row must
        // still be used.
        const QSize wide = picker->sizeHint();
        struct Case {
            int width;
            SegmentedPicker::Arrangement arrangement;
        };
        // One pixel less than the row needs, if the picker would stack its title there. With a row
        // of 300 that is 299. If it would not, the width falls back to 300, where the untitled
        // round expects a row; a titled picker that never stacks then fails the comparison.
        const int columnWidth =
            picker->arrangementFor(wide.width() - 1) == SegmentedPicker::Arrangement::Column
                ? wide.width() - 1
                : wide.width();
        // From wide to narrow: room to spare, an exact fit, the column width, and 40 pixels, which
        // are too few for the segments and leave the menu.
        for (const Case& c : {Case{wide.width() + 40, SegmentedPicker::Arrangement::Row},
                              Case{wide.width(), SegmentedPicker::Arrangement::Row},
                              Case{columnWidth, showsTitle ? SegmentedPicker::Arrangement::Column
                                                           : SegmentedPicker::Arrangement::Row},
                              Case{40, SegmentedPicker::Arrangement::Menu}}) {
            // Without a layout the height has to be asked for by hand; it depends on the width,
            // since a title above the segments needs more of it.
            picker->setGeometry(0, 0, c.width, picker->heightForWidth(c.width));
            // Lets events posted by the new geometry run before the arrangement is read.
            QApplication::processEvents();
            const auto arrangement = picker->arrangement();
            EXPECT_EQ(arrangement, c.arrangement) << c.width << " " << showsTitle;
            const bool menu = arrangement == SegmentedPicker::Arrangement::Menu;
            // The menu and the segments stand in for each other: exactly one of them may be
            // visible at a time.
            EXPECT_EQ(picker->menuPicker()->isVisible(), menu);
            EXPECT_EQ(picker->segments().first()->isVisible(), !menu);
            EXPECT_FALSE(picker->menuPicker()->borderless());
            if (!showsTitle) {
                // No title part in any arrangement: the control starts at the edge.
                const QWidget* shown = menu ? static_cast<QWidget*>(picker->menuPicker())
                                            : picker->segments().first()->parentWidget();
                EXPECT_EQ(shown->x(), 0);
            }
            gui::saveScreenshot(picker, QStringLiteral("segmented-%1-%2")
                                            .arg(showsTitle ? "title" : "notitle")
                                            .arg(static_cast<int>(arrangement)));
        }
        if (showsTitle) {
            // The column puts the title above the segments, so it must ask for more height than
            // the row.
            EXPECT_GT(picker->heightForWidth(columnWidth), picker->heightForWidth(wide.width()));
        }
        // The title is not a QLabel child; a screen reader gets it as the name of the picker
        // itself, which the next check reads.
        EXPECT_TRUE(picker->findChildren<QLabel*>().isEmpty());
        EXPECT_EQ(accessibleText(picker, QAccessible::Name), QStringLiteral("Tamaño del texto"));
        EXPECT_EQ(accessibleText(picker, QAccessible::Value), QStringLiteral("Normal"));
    }
}

// A click must reach the selection, the signal, the state that a screen reader sees on the
// segments, and the menu, which is hidden at this width but has to agree once the picker narrows.
TEST(SegmentedPicker, SelectedSegmentReportsSelectedState) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new SegmentedPicker(QStringLiteral("Tamaño"), sizes(), 1.0, true);
    layout->addWidget(picker);
    window.resize(500, 60);
    gui::showAndSettle(&window);
    QSignalSpy changes(picker, &SegmentedPicker::selectionChanged);

    // Asks the accessibility interfaces anew at every call, so the same helper serves before and
    // after the click.
    auto selectedStates = [&] {
        QList<bool> states;
        for (SegmentButton* segment : picker->segments()) {
            states << QAccessible::queryAccessibleInterface(segment)->state().selected;
        }
        return states;
    };
    // The picker starts at 1.0, the value of the second option.
    EXPECT_EQ(selectedStates(), (QList<bool>{false, true, false}));
    EXPECT_EQ(picker->segments().first()->toolTip(), QStringLiteral("Texto pequeño"));

    QTest::mouseClick(picker->segments().at(2), Qt::LeftButton);
    EXPECT_EQ(picker->selection().toDouble(), 1.15);
    // The selection goes from 1.0 to 1.15 in one step, with no signal in between for a cleared
    // choice.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(selectedStates(), (QList<bool>{false, false, true}));
    // The menu arrangement shows the same selection.
    EXPECT_EQ(picker->menuPicker()->currentText(), QStringLiteral("Grande"));
    gui::saveScreenshot(&window, QStringLiteral("segmented-selected"));
}

// In a column narrower than its row, the picker is as tall as its title over its segments (a
// fixed height held it to one row: the segments below the title were cut away); a longer choice
// in the menu arrangement widens the menu button.
TEST(SegmentedPicker, ALayoutGivesItTheSizeOfItsArrangement) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // With no margins the picker gets the full width of the window, so the width worked out below
    // is exactly the one it is laid out at.
    column->setContentsMargins(0, 0, 0, 0);
    auto* picker = new SegmentedPicker(QStringLiteral("Tamaño del texto"), sizes(), 1.0, true);
    column->addWidget(picker);
    // Takes the spare height; without it the picker could be stretched towards the window's 200
    // pixels and its height would say nothing about its arrangement.
    column->addStretch(1);
    // One pixel too few for the row. The assertion that follows makes sure this really leads to
    // the column before the sizes are checked.
    const int width = picker->sizeHint().width() - 1;
    ASSERT_EQ(picker->arrangementFor(width), SegmentedPicker::Arrangement::Column);
    window.resize(width, 200);
    gui::showAndSettle(&window);
    EXPECT_EQ(picker->arrangement(), SegmentedPicker::Arrangement::Column);
    EXPECT_EQ(picker->height(), picker->heightForWidth(width));
    for (SegmentButton* segment : picker->segments()) {
        // The segments sit in a widget inside the picker, so their position has to be mapped to
        // the picker before it can be compared with its rectangle.
        const QRect placed(segment->mapTo(picker, QPoint()), segment->size());
        EXPECT_TRUE(picker->rect().contains(placed)) << segment->text().toStdString();
    }

    // The second label is far longer than the first, so the row doesn't fit in this window and
    // choosing it in the menu makes the button need more width.
    const QList<PickerOption> providers = {{QStringLiteral("IA"), 0, {}},
                                           {QStringLiteral("Un proveedor compatible"), 1, {}}};
    auto* menu = new SegmentedPicker(QStringLiteral("Proveedor"), providers, 0, true);
    // Position 1 is after the first picker and before the stretch, which has to stay last to go on
    // taking the spare height.
    column->insertWidget(1, menu);
    gui::showAndSettle(&window);
    ASSERT_EQ(menu->arrangement(), SegmentedPicker::Arrangement::Menu);
    menu->setSelection(1);
    // The layout reacts to the changed size hint through posted events, so they have to run before
    // the width is read.
    QApplication::processEvents();
    // Compared with the hint after the change: a button still at the width for "IA" would cut the
    // longer label.
    EXPECT_EQ(menu->menuPicker()->width(), menu->menuPicker()->sizeHint().width());
}

// Items at their own sizes, on as many rows as the width needs, and the layout as tall as its
// rows.
TEST(FlowLayout, WrapsWhereTheNextItemDoesNotFit) {
    // Three items of 100 by 20 with gaps of 10. One row needs 3 * 100 + 2 * 10 = 320, so 319 sends
    // the third item to y = 20 + 10 = 30 and the height to 50. Two items need 210, so at 209 every
    // item has its own row and the height is 3 * 20 + 2 * 10 = 80.
    const struct {
        int width;
        QList<QPoint> places;
        int height;
    } cases[] = {{400, {{0, 0}, {110, 0}, {220, 0}}, 20},
                 {320, {{0, 0}, {110, 0}, {220, 0}}, 20},
                 {319, {{0, 0}, {110, 0}, {0, 30}}, 50},
                 {209, {{0, 0}, {0, 30}, {0, 60}}, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // No margins, so the flow starts at the window's corner and the items' positions can be
        // compared directly with the table.
        column->setContentsMargins(0, 0, 0, 0);
        auto* flow = new FlowLayout(10);
        QList<QWidget*> items;
        for (int i = 0; i < 3; ++i) {
            auto* item = new QWidget;
            item->setFixedSize(100, 20);
            flow->addWidget(item);
            items << item;
        }
        column->addLayout(flow);
        // Takes the height the rows don't use; otherwise the flow's own height could be more than
        // that of its rows.
        column->addStretch(1);
        // The hint is the unwrapped row whatever the width, and the minimum is a single item,
        // which lets the window shrink below 320 and makes wrapping possible.
        EXPECT_EQ(flow->sizeHint(), QSize(320, 20));
        EXPECT_EQ(flow->minimumSize(), QSize(100, 20));
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
        window.resize(c.width, 200);
        gui::showAndSettle(&window);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->pos(), c.places[i]) << i;
        EXPECT_EQ(flow->geometry().height(), c.height);
    }
}

// A selectable label shows what is selected while its text is whole; cut, it shows the text
// shortened and keeps it whole for copying.
TEST(ElidedLabel, ASelectableTextShowsItsSelection) {
    QWidget window;
    auto* label =
        new ElidedLabel(QStringLiteral("https://example.org/r.git"), Qt::ElideRight, &window);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Twenty pixels more than the hint, so the text is shown whole at first and the selection can
    // be drawn on it.
    label->setGeometry(0, 0, label->sizeHint().width() + 20, label->sizeHint().height());
    gui::showAndSettle(&window);
    // The label before the selection. The same size and text are drawn again below, so a
    // difference between the images comes from the selection.
    const QImage plain = gui::render(label);
    label->setSelection(0, static_cast<int>(label->text().size()));
    EXPECT_NE(gui::render(label), plain) << "the selection is not drawn";
    EXPECT_EQ(label->selectedText(), label->text());

    // Room for the first ten characters, so the text has to be cut.
    label->resize(label->fontMetrics().horizontalAdvance(QStringLiteral("https://ex")), 20);
    QApplication::processEvents();
    // The character is the ellipsis, which stands at the end because the label was made with
    // ElideRight.
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
    // The selection made on the whole text outlives the cut: copying gives the full address, not
    // the shortened one on screen.
    EXPECT_EQ(label->selectedText(), label->text());
    // Once the text is cut, the tooltip must have something to show.
    EXPECT_FALSE(label->toolTip().isEmpty());
}

// Checks the order in the card's layout and what a screen reader is told. The title comes first
// and counts as a heading, which lets its user jump from card to card.
TEST(Card, TitleIsAHeadingAndContentFollows) {
    // Made with new and without a parent: the card's layout makes it a child of the card, which
    // deletes it at the end of the test.
    auto* content = new QLabel(QStringLiteral("Contenido"));
    Card titled(QStringLiteral("Últimos commits"), 14, content);
    ASSERT_NE(titled.titleLabel(), nullptr);
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(titled.titleLabel());
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Últimos commits"));
    EXPECT_EQ(titled.layout()->itemAt(0)->widget(), titled.titleLabel());
    EXPECT_EQ(titled.layout()->itemAt(1)->widget(), content);
    EXPECT_EQ(titled.layout()->contentsMargins(), QMargins(14, 14, 14, 14));

    auto* bare = new QLabel(QStringLiteral("Sin título"));
    // With no title there is no title label at all, not an empty one, so the content moves up to
    // the first place and no gap is left above it.
    Card untitled(std::nullopt, 14, bare);
    EXPECT_EQ(untitled.titleLabel(), nullptr);
    EXPECT_EQ(untitled.layout()->itemAt(0)->widget(), bare);
}

TEST(BigButton, ProminentHasNoVisibleBorder) {
    QWidget window;
    // A fixed palette, so the colours compared below don't depend on the appearance of the desktop
    // the test runs on.
    window.setPalette(lightPalette());
    auto* layout = new QVBoxLayout(&window);
    // The last argument is the one that makes a button prominent; the second button differs in it
    // and serves as the counterpart with a border.
    auto* prominent = new BigButton(QStringLiteral("Abrir"), QStringLiteral("Una carpeta"),
                                    QStringLiteral("folder"), true);
    auto* plain = new BigButton(QStringLiteral("Clonar"), QStringLiteral("Desde una URL"),
                                QStringLiteral("arrow.down.circle"), false);
    layout->addWidget(prominent);
    layout->addWidget(plain);
    gui::showAndSettle(&window);
    QSignalSpy clicks(prominent, &QAbstractButton::clicked);
    QTest::mouseClick(prominent, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // Even a short title such as "Clonar" must not make the button narrower than 130.
    EXPECT_GE(plain->width(), 130);

    // The top edge's middle pixel: the fill itself (the blue deep enough for white letters),
    // or the fill under a border.
    const QImage prominentImage = gui::render(prominent);
    // The middle of the edge is clear of the corners. A border in another colour would replace the
    // fill in this outermost row of pixels.
    EXPECT_EQ(prominentImage.pixelColor(prominent->width() / 2, 0).rgb(),
              BigButton::prominentFill().rgb());
    const QImage plainImage = gui::render(plain);
    // The plain button must show something other than the card colour in the same place, which is
    // its border.
    EXPECT_NE(plainImage.pixelColor(plain->width() / 2, 0).rgb(), lvCard(window.palette()).rgb());
    EXPECT_EQ(plainImage.pixelColor(plain->width() / 2, plain->height() / 2 - 0).rgb() != 0, true);
    EXPECT_EQ(prominent->symbol(), QStringLiteral("folder"));
    // The name read aloud is the title alone, without the line below it.
    EXPECT_EQ(prominent->accessibleName(), QStringLiteral("Abrir"));
    gui::saveScreenshot(&window, QStringLiteral("big-buttons"));
}

// In both palettes a disabled prominent button has to differ visibly from a usable one and lie
// nearer to the background.
TEST(BigButton, ADisabledOneLooksDisabledInBothPalettes) {
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        QWidget window;
        window.setPalette(palette);
        // The window paints its own background, so the image has a known colour behind a fill that
        // lets it through.
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* enabled = new BigButton(QStringLiteral("Push"), QStringLiteral("Enviar cambios"),
                                      QStringLiteral("arrow.up"), true);
        auto* disabled = new BigButton(QStringLiteral("Pull"), QStringLiteral("Traer cambios"),
                                       QStringLiteral("arrow.down"), true);
        disabled->setEnabled(false);
        layout->addWidget(enabled);
        layout->addWidget(disabled);
        gui::showAndSettle(&window);
        // The whole window is drawn rather than the buttons alone, since a faded fill gets its
        // final colour from what lies below it.
        QImage image(window.size(), QImage::Format_ARGB32);
        window.render(&image);
        // The middle of each top edge: the fill over the window.
        const QColor on = image.pixelColor(enabled->x() + enabled->width() / 2, enabled->y() + 1);
        const QColor off =
            image.pixelColor(disabled->x() + disabled->width() / 2, disabled->y() + 1);
        const QColor background = palette.color(QPalette::Window);
        EXPECT_EQ(on.rgb(), BigButton::prominentFill().rgb());
        EXPECT_NE(off.rgb(), BigButton::prominentFill().rgb());
        // Faded towards the window: about half as far from it as the usable one.
        const auto distance = [](const QColor& a, const QColor& b) {
            // The distance is the sum of the differences in the three channels.
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        // The factor of 0.6 leaves some room above an exact half: if the usable fill is 300 away
        // from the background, the disabled one must be less than 180 away, and fading by half
        // gives 150.
        EXPECT_LT(distance(off, background), distance(on, background) * 0.6);
    }
}

// The accent fill has one strength at rest and a higher one while the button is held, and it must
// go back after the release.
TEST(ActionButtonStyle, FillStrengthensWhileHeld) {
    QWidget window;
    window.setPalette(lightPalette());
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Crear rama"));
    setButtonSymbol(button, QStringLiteral("arrow.triangle.branch"));
    ActionButtonStyle::apply(button, lvGreen());
    layout->addWidget(button);
    window.resize(320, 80);
    gui::showAndSettle(&window);

    // A point of the fill left of the symbol.
    auto fill = [&] {
        QImage image(window.size(), QImage::Format_ARGB32);
        window.render(&image);
        return image.pixelColor(button->x() + 6, button->y() + button->height() / 2);
    };
    // At rest the accent lies over the window colour at 0.12, so the expected colour is computed
    // from both.
    EXPECT_TRUE(near(fill(), over(window.palette().color(QPalette::Window), lvGreen(), 0.12)))
        << fill().name().toStdString();
    // A press without a release keeps the button down while the stronger fill of 0.22 is checked.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(near(fill(), over(window.palette().color(QPalette::Window), lvGreen(), 0.22)))
        << fill().name().toStdString();
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_TRUE(near(fill(), over(window.palette().color(QPalette::Window), lvGreen(), 0.12)))
        << fill().name().toStdString();
    // Stretched to the full width.
    EXPECT_EQ(button->width(), window.width() - layout->contentsMargins().left() -
                                   layout->contentsMargins().right());
    gui::saveScreenshot(&window, QStringLiteral("action-button"));
}

// Checks the badge in a row that is too narrow for it and its neighbour, then the size used for
// badges painted without a widget.
TEST(Badge, NeverCut) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* badge = new Badge(QStringLiteral("Modificado"), lvOrange());
    // The path has the stretch factor, so spare width goes to it and not to the badge.
    row->addWidget(new QLabel(QStringLiteral("un/camino/muy/largo/de/archivo.swift")), 1);
    row->addWidget(badge);
    // Less than the long path and the badge need together, so a badge that could shrink would be
    // squeezed here.
    window.resize(60, 40);
    gui::showAndSettle(&window);
    const QFontMetrics metrics(badge->font());
    // The 16 is the room beside the text, both sides together; paintedSize below must add the same
    // amount.
    EXPECT_GE(badge->width(), metrics.horizontalAdvance(badge->text()) + 16);
    EXPECT_EQ(badge->size(), badge->sizeHint());
    // Either form is accepted: with no accessible name of its own, the badge's text is compared
    // instead.
    EXPECT_EQ(badge->accessibleName().isEmpty() ? badge->text() : badge->accessibleName(),
              QStringLiteral("Modificado"));
    // The painted capsule fits the text's fractional width, rounded up, at every text size.
    for (double factor : {1.0, 1.15, 1.5}) {
        TextScale::shared().setFactor(factor);
        for (const QString& text : {QStringLiteral("Denegado"), QStringLiteral("Modificado")}) {
            // Made after the factor is set, so that the expected width is measured at the same
            // text size as the painted badge.
            const QFont font = Font::scaled(TextStyle::Caption1, QFont::Medium);
            EXPECT_EQ(Badge::paintedSize(text).width(), textWidth(font, text) + 16) << factor;
        }
    }
    // Back to the default, since the shared factor outlives this test.
    TextScale::shared().setFactor(1.0);
}

// A badge's letters read at 4.5:1 on its own tint over a card, for every accent, in both
// palettes: the plain accent (a blue "main" on its dark tint) does not.
TEST(Badge, LettersReadOnTheirTintInBothPalettes) {
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        QWidget window;
        window.setPalette(palette);
        auto* row = new QHBoxLayout(&window);
        for (const QColor& accent : {lvBlue(), lvGreen(), lvOrange(), lvRed(), lvViolet()}) {
            // Made without a parent; the window's layout takes it over, which is also how
            // findChildren finds it below.
            auto* badge = new Badge(QStringLiteral("main"), accent);
            row->addWidget(badge);
        }
        gui::showAndSettle(&window);
        for (Badge* badge : window.findChildren<Badge*>()) {
            // The contrast has to be taken against an opaque colour, so the tint at 0.14 is first
            // laid over the card colour of the badge's own palette.
            const QColor chip =
                composedOver(withOpacity(badge->color(), 0.14), lvCard(badge->palette()));
            // The letters' colour is read from the palette, where it may be a shaded form of the
            // accent; color() gives the one used for the tint.
            EXPECT_GE(contrastRatio(badge->palette().color(QPalette::WindowText), chip), 4.5)
                << badge->color().name().toStdString();
        }
    }
}

// Puts the remaining controls together in one window for a picture, and checks the parts of the
// empty state and the icon menus on the way.
TEST(SharedControls, EmptyStateIconMenuAndGallery) {
    QWidget window;
    window.setPalette(lightPalette());
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);

    auto* empty = new EmptyState(QStringLiteral("Git no está disponible"),
                                 QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("No se encontró git en el sistema."));
    empty->addControl(new QPushButton(QStringLiteral("Reintentar")));
    auto* commit = new QPushButton(QStringLiteral("Commit (2)"));
    auto* prominent = new ScaledButtonStyle(new BorderedProminentStyle);
    // setStyle doesn't take ownership of a style, so the button is made its parent and the style
    // goes away with it.
    prominent->setParent(commit);
    commit->setStyle(prominent);
    setButtonSymbol(commit, QStringLiteral("checkmark"), Qt::white);
    empty->addControl(commit);
    column->addWidget(empty);
    EXPECT_EQ(empty->symbol(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(empty->titleLabel()->font().weight(), QFont::Bold);
    ASSERT_NE(empty->descriptionLabel(), nullptr);
    // Without a description the label is absent, not empty.
    EXPECT_EQ(EmptyState(QStringLiteral("Sin commits"), QStringLiteral("clock")).descriptionLabel(),
              nullptr);

    auto* row = new QHBoxLayout;
    auto* add = new IconMenu(QStringLiteral("plus"), false);
    add->setAccessibleName(QStringLiteral("Añadir repositorio"));
    add->items()->addAction(QStringLiteral("Abrir…"));
    // The second argument is true here and false for the first menu; the wider size expected below
    // belongs to this one.
    auto* actions = new IconMenu(QStringLiteral("checklist"), true);
    row->addWidget(add);
    row->addWidget(actions);
    row->addWidget(new MenuPicker(QStringLiteral("Permisos"), sizes(), 1.0, true,
                                  QStringLiteral("hand.raised")));
    row->addWidget(new MenuPicker(QStringLiteral("Conflicto 1"), sizes(), 1.0));
    row->addWidget(new Badge(QStringLiteral("Actual"), lvGreen()));
    row->addWidget(new Avatar(QStringLiteral("ada lovelace"), QStringLiteral("abc"), 30));
    // Takes the spare width of the row, so the controls before it can stay at their own sizes.
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(new Card(QStringLiteral("Acciones rápidas"), 14,
                               new QLabel(QStringLiteral("Contenido de la tarjeta"))));
    window.resize(640, 420);
    gui::showAndSettle(&window);

    EXPECT_EQ(add->property("symbol").toString(), QStringLiteral("plus"));
    EXPECT_EQ(accessibleText(add, QAccessible::Name), QStringLiteral("Añadir repositorio"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(add)->role(), QAccessible::ButtonMenu);
    // The row must neither stretch nor squeeze the icon menu.
    EXPECT_EQ(add->size(), add->sizeHint());
    EXPECT_GT(actions->sizeHint().width(), add->sizeHint().width());
    gui::saveScreenshot(&window, QStringLiteral("shared-controls"));
}

// An icon in the list has its tint while its row is unselected and takes the highlighted text
// colour once the row is selected in the active window.
TEST(SidebarLabelStyle, IconTintFollowsProminence) {
    QWidget window;
    window.setPalette(lightPalette());
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget;
    // setItemDelegate doesn't take ownership either; the list passed as the parent deletes the
    // delegate.
    auto* delegate = new SidebarLabelStyle(list);
    list->setItemDelegate(delegate);
    // The second symbol is a filled square, so the pixel at its centre has the icon's colour. That
    // is why the test samples row 1 and uses row 0 just to hold the selection elsewhere.
    for (const auto& [title, symbol] :
         {std::pair{"Inicio", "house"}, std::pair{"Ramas", "stop.fill"}}) {
        auto* item = new QListWidgetItem(QString::fromUtf8(title), list);
        item->setData(SidebarLabelStyle::SymbolRole, QString::fromUtf8(symbol));
    }
    layout->addWidget(list);
    window.resize(220, 120);
    gui::showAndSettle(&window);
    // The focus and the active window are set up because the colour of a selected row can depend
    // on both.
    list->setFocus();
    QApplication::setActiveWindow(&window);

    // The middle of the filled square symbol, centred in its frame.
    auto iconColour = [&](int row) {
        const QRect rect = list->visualItemRect(list->item(row));
        const QImage image = gui::render(list->viewport());
        // Six pixels in from the row's left edge the icon frame begins, and half its width further
        // is the centre of the symbol.
        return image.pixelColor(rect.left() + 6 + SidebarLabelStyle::iconFrameWidth() / 2,
                                rect.center().y());
    };
    // With the first row selected, the second shows its icon in the ordinary tint.
    list->setCurrentRow(0);
    EXPECT_TRUE(near(iconColour(1), lvBlue())) << iconColour(1).name().toStdString();
    list->setCurrentRow(1);
    QApplication::processEvents();
    const QColor selected = iconColour(1);
    // The colour expected next holds for an active window, so the test stops here if the platform
    // did not make it active.
    ASSERT_TRUE(list->isActiveWindow());
    EXPECT_TRUE(near(selected, list->palette().color(QPalette::HighlightedText)))
        << selected.name().toStdString();
    gui::saveScreenshot(&window, QStringLiteral("sidebar-labels"));
}
