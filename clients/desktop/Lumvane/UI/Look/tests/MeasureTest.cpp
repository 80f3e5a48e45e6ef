// Shared controls ask for the room they paint in: given the size they ask for, at
// every text scale, they draw their texts whole, exactly as with room to spare.
#include "Lumvane/UI/Look/ActionButtonStyle.h"
#include "Lumvane/UI/Look/BigButton.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/SidebarLabelStyle.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "apptesting/GuiTest.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>

using namespace lumvane::app;
namespace gui = lumvane::app::testing;

namespace {

struct SharedFactor {
    explicit SharedFactor(double factor) { TextScale::shared().setFactor(factor); }
    // The tests below create one of these in each pass of their loop over the steps, so the factor
    // returns to 1.0 between steps as well as at the end.
    ~SharedFactor() { TextScale::shared().setFactor(1.0); }
};

// What the widget draws when it is `width` wide at its own height.
QImage drawnAt(QWidget& widget, int width) {
    // The height is the widget's own hint and only the width varies, so a narrow and a wide
    // drawing can be compared row by row.
    widget.resize(width, widget.sizeHint().height());
    return gui::render(&widget);
}

// The columns [0, width) of rows [top, bottom) are the same in both images.
bool sameColumns(const QImage& a, const QImage& b, int width, int top, int bottom) {
    // The caller keeps the width and the rows inside both images; nothing is checked here. An
    // empty range counts as equal.
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < width; ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
        }
    }
    return true;
}

}  // namespace

TEST(BigButton, DrawsItsTextsWholeAtTheSizeItAsksFor) {
    const struct {
        const char* title;
        const char* subtitle;
        const char* symbol;
        bool prominent;
    } buttons[] = {
        {"Pull", "Traer cambios", "arrow.down", true},
        {"Push", "Enviar cambios", "arrow.up", true},
        {"Fetch", "Actualizar", "arrow.triangle.2.circlepath", false},
        {"Ab", "C", "folder", false},
        {"Sincronizar con el servidor", "Ahora", "arrow.up", true},
        {"Abrir", "Una carpeta de tu equipo con un nombre bastante largo", "folder", false},
    };
    // Given to each button directly, so the drawing does not depend on a palette that another test
    // left on the application.
    QPalette palette = lightPalette();
    for (const TextScale::Step& step : TextScale::steps()) {
        const SharedFactor factor(step.factor);
        for (const auto& b : buttons) {
            BigButton button(QString::fromUtf8(b.title), QString::fromUtf8(b.subtitle),
                             QString::fromLatin1(b.symbol), b.prominent);
            button.setPalette(palette);
            const QString where = QStringLiteral("%1 / %2 at %3")
                                      .arg(button.title(), button.subtitle())
                                      .arg(step.factor);
            // A layout never gives less than the minimum size hint.
            for (const int width : {button.minimumSizeHint().width(), button.sizeHint().width()}) {
                // The minimum width holds at each text scale, even for the shortest texts, such as
                // "Ab" over "C".
                EXPECT_GE(width, 130) << where.toStdString();
                const QImage tight = drawnAt(button, width);
                // With 200 pixels to spare nothing needs to be cut. If the tight drawing shortened
                // or clipped a text, its pixels would differ from this one.
                const QImage roomy = drawnAt(button, width + 200);
                // The right edge (border, rounded corners) moves with the width; the
                // texts lie between the top and bottom insets of 10.
                EXPECT_TRUE(sameColumns(tight, roomy, width - 1, 10, tight.height() - 10))
                    << where.toStdString() << " drawn " << width << " wide";
            }
        }
    }
}

TEST(ActionButtonStyle, DrawsItsLabelWholeAtTheSizeItAsksFor) {
    const struct {
        const char* label;
        const char* symbol;
    } buttons[] = {
        {"Guardar cambios (Commit)", "doc.badge.plus"},
        {"Publicar en GitHub…", "icloud.and.arrow.up"},
        {"Traer cambios (Pull)", "arrow.down"},
        {"Crear rama", "arrow.triangle.branch"},
        {"Descartar todos los cambios", ""},
    };
    for (const TextScale::Step& step : TextScale::steps()) {
        const SharedFactor factor(step.factor);
        for (const auto& b : buttons) {
            QPushButton button(QString::fromUtf8(b.label));
            // An empty symbol leaves the button without an icon, so the width is tested for a
            // label alone as well.
            if (*b.symbol) setButtonSymbol(&button, QString::fromLatin1(b.symbol));
            ActionButtonStyle::apply(&button, lvGreen());
            // Polished first, so that the minimum size below is measured with the font the button
            // is drawn in.
            button.ensurePolished();
            // The minimum hint is the hardest case: a layout may shrink the button to it, so the
            // label must fit even there.
            const int width = button.minimumSizeHint().width();
            const QImage tight = drawnAt(button, width);
            const QImage roomy = drawnAt(button, width + 200);
            // Leading-aligned: only the rounded right edge moves with the width.
            EXPECT_TRUE(sameColumns(tight, roomy, width - 1, 10, tight.height() - 10))
                << b.label << " at " << step.factor << " drawn " << width << " wide";
        }
    }
}

TEST(SidebarLabelStyle, DrawsItsTitleWholeAtTheSizeItAsksFor) {
    QStandardItemModel rows;
    for (const char* title : {"Inicio", "Cambios", "Historial", "Ramas", "Remotos", "Conflictos",
                              "Programar", "un-repositorio-con-nombre-largo"}) {
        auto* item = new QStandardItem(QString::fromUtf8(title));
        item->setData(QStringLiteral("house"), SidebarLabelStyle::SymbolRole);
        // The model takes ownership of the item here, so nothing has to delete it.
        rows.appendRow(item);
    }
    SidebarLabelStyle style;
    for (const TextScale::Step& step : TextScale::steps()) {
        const SharedFactor factor(step.factor);
        for (int row = 0; row < rows.rowCount(); ++row) {
            const QModelIndex index = rows.index(row, 0);
            QStyleOptionViewItem option;
            // No view fills in the option here, so font, palette and state are set by hand. The
            // font is taken anew at each step, or the size would be measured at the old scale.
            option.font = Font::scaled(TextStyle::Body);
            option.palette = lightPalette();
            option.state = QStyle::State_Enabled;
            const QSize size = style.sizeHint(option, index);
            auto drawn = [&](int width) {
                QImage image(width, size.height(), QImage::Format_ARGB32_Premultiplied);
                // A new image has undefined content, so it is filled before painting; otherwise
                // untouched pixels could differ between the two drawings.
                image.fill(Qt::white);
                QPainter painter(&image);
                // The lambda changes the shared option: the row's rectangle is the full image, so
                // the style sees exactly the width under test.
                option.rect = QRect(0, 0, width, size.height());
                style.paint(&painter, option, index);
                return image;
            };
            // The whole width and height are compared, with no margin left out as for the buttons:
            // a row that is neither selected nor hovered must draw nothing that moves with its
            // right edge.
            EXPECT_TRUE(sameColumns(drawn(size.width()), drawn(size.width() + 200), size.width(), 0,
                                    size.height()))
                << index.data().toString().toStdString() << " at " << step.factor << " drawn "
                << size.width() << " wide";
        }
    }
}
