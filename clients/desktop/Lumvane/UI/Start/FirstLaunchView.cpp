/*
 * Lays out a welcome screen: a card with logo, title and three buttons, above a row of three
 * numbered steps. The two folder buttons open panels that get the model and a copy of the
 * services, while the clone button just sets a flag on the model. Drag feedback runs through one
 * number, the card's highlight: setTargeted animates it between 0 and 1, and paintEvent derives
 * the fill and border opacity from it. Pixel sizes that follow the text scale are worked out while
 * the widgets are being built.
 */
#include "Lumvane/UI/Start/FirstLaunchView.h"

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

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {

namespace {

// Reads the text scale at the moment of the call and returns a plain number, so a size set from it
// does not change by itself later.
int scaled(double base) {
    return scaledSize(base, TextScale::shared().factor());
}

// Plain text format keeps Qt from reading markup into the string. Word wrap lets the text grow
// downwards where the width is fixed, as in a step column.
QLabel* label(const QString& text, TextStyle style, QFont::Weight weight, bool secondary,
              QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    followScaledFont(label, style, weight);
    if (secondary) followSecondaryText(label);
    return label;
}

}  // namespace

// ---- AppLogo --------------------------------------------------------------------------------

AppLogo::AppLogo(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appLogo"));
    setFixedSize(scaled(size), scaled(size));
}

// Composes in an offscreen image because SourceIn works on the alpha already present in its
// target. On the widget itself that would include the background, not just the symbol.
void AppLogo::paintEvent(QPaintEvent*) {
    // The symbol drawn in white is the mask the gradient shows through.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    // The image holds physical pixels; with the ratio set, both painters can keep using logical
    // coordinates. A 52-wide logo at ratio 2 gets a 104-wide image and stays sharp.
    image.setDevicePixelRatio(devicePixelRatioF());
    // A new QImage has undefined contents, and leftover alpha would show up as gradient outside
    // the symbol.
    image.fill(Qt::transparent);
    QPainter mask(&image);
    mask.setRenderHint(QPainter::Antialiasing);
    paintSymbol(mask, rect(), QStringLiteral("point.3.filled.connected.trianglepath.dotted"),
                Qt::white);
    // From here on a fill keeps the alpha of what is already there and replaces its colour, so the
    // smooth edges of the symbol survive.
    mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, lvBlue());
    gradient.setColorAt(1, lvViolet());
    mask.fillRect(rect(), gradient);
    // Painting on the image has to finish before it is drawn onto the widget.
    mask.end();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

// ---- DropCard -------------------------------------------------------------------------------

DropCard::DropCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeCard"));
    animation_.setDuration(150);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives the look entirely through this handler: it stores the new value and
    // schedules a repaint that reads it.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlight_ = value.toDouble();
        update();
    });
}

// Starts from the value last shown, not from an end point, so a drag that leaves halfway fades
// back without a jump: at 0.6 the card goes from 0.6 to 0. When the card already rests at the
// goal, nothing is started.
void DropCard::setTargeted(bool targeted) {
    const double goal = targeted ? 1.0 : 0.0;
    animation_.stop();
    if (highlight_ == goal) return;
    animation_.setStartValue(highlight_);
    animation_.setEndValue(goal);
    animation_.start();
}

void DropCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the edge: inset by half its width.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 20, 20);
    // Halfway through the animation, at highlight 0.5, the fill has opacity 0.04 + 0.08 × 0.5 =
    // 0.08 and the border 0.35 + 0.55 × 0.5 = 0.625.
    painter.fillPath(path, withOpacity(lvBlue(), fillOpacity()));
    // Flat caps keep the dashes at their stated length; square caps would extend both ends by half
    // the pen width and eat into the gaps.
    QPen pen(withOpacity(lvBlue(), borderOpacity()), 2, Qt::CustomDashLine, Qt::FlatCap,
             Qt::MiterJoin);
    // Gives dashes of 7 and gaps of 6 pixels at pen width 2. The divisor has to change together
    // with the width.
    pen.setDashPattern({7.0 / 2, 6.0 / 2});  // in units of the pen width
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
}

// ---- FirstLaunchView ------------------------------------------------------------------------

FirstLaunchView::FirstLaunchView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), card_(new DropCard(this)) {
    // The click handlers outlive this constructor, so they hold a pointer to the model and their
    // own copy of the services instead of the environment argument. The model must outlive the
    // view.
    AppModel* model = &environment.model;
    const PlatformServices services = environment.services;

    auto* title = new HeadingLabel(QStringLiteral("Bienvenido a Lumvane"), card_);
    followScaledFont(title, TextStyle::Title1, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    title->setContentsMargins(0, 14, 0, 6);

    auto* open = new QPushButton(QStringLiteral("Abrir carpeta…"), card_);
    open->setObjectName(QStringLiteral("openFolder"));
    setButtonSymbol(open, QStringLiteral("folder"));
    open->setStyle(new ScaledButtonStyle(new BorderedProminentStyle()));
    open->setToolTip(QStringLiteral("Abrir repositorio (Ctrl+O)"));
    connect(open, &QPushButton::clicked, this,
            [this, model, services] { openRepoPanel(*model, this, services); });

    auto* clone = new QPushButton(QStringLiteral("Clonar desde URL"), card_);
    clone->setObjectName(QStringLiteral("cloneFromUrl"));
    setButtonSymbol(clone, QStringLiteral("arrow.down.circle"));
    clone->setToolTip(QStringLiteral("Clonar repositorio (Ctrl+Mayús+O)"));
    connect(clone, &QPushButton::clicked, model, [model] { model->setShowClone(true); });

    auto* create = new QPushButton(QStringLiteral("Crear nuevo"), card_);
    create->setObjectName(QStringLiteral("createNew"));
    setButtonSymbol(create, QStringLiteral("plus.circle"));
    connect(create, &QPushButton::clicked, this,
            [this, model, services] { initRepoPanel(*model, this, services); });

    // Equal stretches at both ends keep the buttons centred. The loop below also sets their order
    // from left to right.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 22, 0, 0);
    buttons->addStretch(1);
    for (QPushButton* button : {open, clone, create}) {
        setControlSize(button, ControlSize::Large);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* logo = new AppLogo(52, card_);
    auto* inside = new QVBoxLayout(card_);
    inside->setContentsMargins(40, 38, 40, 38);
    inside->setSpacing(0);
    inside->addWidget(logo, 0, Qt::AlignHCenter);
    inside->addWidget(title);
    inside->addWidget(label(QStringLiteral("Arrastra aquí la carpeta de un proyecto para empezar."),
                            TextStyle::Body, QFont::Normal, true, card_));
    inside->addLayout(buttons);
    card_->setMaximumWidth(scaled(560));

    // Aligning the steps to the top keeps the numbered circles level even when one subtitle wraps
    // onto more lines than another.
    auto* steps = new QHBoxLayout;
    steps->setSpacing(30);
    steps->addStretch(1);
    steps->addWidget(
        step(1, QStringLiteral("Abre un proyecto"), QStringLiteral("Una carpeta de tu equipo")), 0,
        Qt::AlignTop);
    steps->addWidget(step(2, QStringLiteral("Guarda cambios"),
                          QStringLiteral("Cada commit es un punto de control")),
                     0, Qt::AlignTop);
    steps->addWidget(
        step(3, QStringLiteral("Sincroniza"), QStringLiteral("Súbelo a GitHub o GitLab")), 0,
        Qt::AlignTop);
    steps->addStretch(1);

    // The stretches above and below share the spare height, so card and steps stay centred
    // vertically as one group.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(34);
    column->addStretch(1);
    column->addWidget(card_, 0, Qt::AlignHCenter);
    column->addLayout(steps);
    column->addStretch(1);
}

// The accessible name joins the parts into one phrase, such as "1, Abre un proyecto, Una carpeta
// de tu equipo". The step is a child of the view, and the caller places it in a layout.
QWidget* FirstLaunchView::step(int number, const QString& title, const QString& subtitle) {
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("firstLaunchStep"));
    step->setFixedWidth(scaled(150));
    step->setAccessibleName(QString::number(number) + QStringLiteral(", ") + title +
                            QStringLiteral(", ") + subtitle);

    auto* circle = new QLabel(QString::number(number), step);
    circle->setObjectName(QStringLiteral("stepCircle"));
    circle->setAlignment(Qt::AlignCenter);
    circle->setFixedSize(scaled(24), scaled(24));
    followScaledFont(circle, TextStyle::Callout, QFont::DemiBold);
    const QColor text = secondaryColor(palette());
    const QColor fill = withOpacity(palette().color(QPalette::WindowText), 0.07);
    // HexArgb carries the alpha into the style sheet; a plain colour name would turn the 7 % fill
    // opaque. The first arg call fills %1 and %2 in one pass, and the radius is half the circle's
    // side, 12 for a side of 24.
    circle->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; }")
            .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb))
            .arg(scaled(24) / 2));

    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addSpacing(2);
    column->addWidget(label(title, TextStyle::Callout, QFont::Medium, false, step));
    column->addWidget(label(subtitle, TextStyle::Caption1, QFont::Normal, true, step));
    return step;
}

}  // namespace lumvane::app
