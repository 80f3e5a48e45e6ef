/*
 * Turns a repository status into a text, a symbol and an accent colour, and shows them on a tool
 * button. Building the badge, the model's statusChanged and a palette change from elsewhere all
 * lead to update(), which keeps the SyncInfo, shades its colour against the face the style really
 * paints and writes the result into the button's own palette. That write raises a palette change
 * too, which recolouring_ keeps from starting over. A click only moves the model to the Remotes
 * screen.
 */
#include "Lumvane/UI/Window/SyncBadge.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyleOptionToolButton>

namespace lumvane::app {

SyncInfo syncInfo(const std::optional<RepoStatus>& status, const QPalette& palette) {
    if (!status) return {QStringLiteral("…"), QStringLiteral("circle"), secondaryColor(palette)};
    switch (status->sync) {
        case SyncState::NoUpstream:
            // The branch follows no branch of a server, whether or not the repository has one.
            return {QStringLiteral("Sin rama remota"), QStringLiteral("icloud.slash"),
                    secondaryColor(palette)};
        case SyncState::UpToDate:
            return {QStringLiteral("Sincronizado"), QStringLiteral("checkmark.circle.fill"),
                    lvGreen()};
        case SyncState::Ahead:
            // With ahead at 3 the text reads "3 por subir".
            return {QString::number(status->ahead) + QStringLiteral(" por subir"),
                    QStringLiteral("arrow.up.circle.fill"), lvBlue()};
        case SyncState::Behind:
            return {QString::number(status->behind) + QStringLiteral(" por descargar"),
                    QStringLiteral("arrow.down.circle.fill"), lvOrange()};
        case SyncState::Diverged:
            return {QStringLiteral("Divergente"), QStringLiteral("arrow.up.arrow.down.circle.fill"),
                    lvOrange()};
    }
    // Reached only by a value that no case names: empty texts and an invalid QColor.
    return {};
}

SyncBadge::SyncBadge(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
    setObjectName(QStringLiteral("syncBadge"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("Estado de sincronización con el remoto"));
    connect(this, &QToolButton::clicked, this, [this] { model_.setScreen(Screen::Remotes); });
    connect(&model_, &AppModel::statusChanged, this, &SyncBadge::update);
    update();
}

void SyncBadge::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // setPalette() delivers PaletteChange before it returns, so the flag is up exactly while our
    // own change arrives here.
    if (event->type() == QEvent::PaletteChange && !recolouring_) update();
}

QColor SyncBadge::shownColor(const QColor& color, const QColor& face) {
    // The face runs a shade either side of its middle.
    const QColor lighter = face.lighter(106);
    const QColor darker = face.darker(106);
    // Of the two shades, the one that contrasts less with the colour is the harder to read on, so
    // the shading is worked out against that one. A grey face of 200 gives about 212 and 189.
    const QColor worst =
        contrastRatio(color, lighter) < contrastRatio(color, darker) ? lighter : darker;
    return readableOn(color, worst);
}

QColor SyncBadge::faceColor() const {
    // The style's own drawing of the button at rest, without its label: the face the letters
    // lie on, whatever colour the style derives it from.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On |
                      QStyle::State_HasFocus);
    option.rect = QRect(0, 0, 60, 24);
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A style that paints no panel for a resting button leaves this fill in view, and the window
    // colour then counts as the face.
    image.fill(palette().color(QPalette::Window));
    {
        QPainter painter(&image);
        style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
    }
    // The centre pixel, (29, 11) in the 60 × 24 image, can stand for the face because text and
    // icon were cleared above.
    return image.pixelColor(option.rect.center());
}

void SyncBadge::update() {
    info_ = syncInfo(model_.status(), palette());
    const QColor shown = shownColor(info_.color, faceColor());
    setText(info_.text);
    setIcon(symbolIcon(info_.symbol, shown));
    setAccessibleName(QStringLiteral("Sincronización: ") + info_.text);
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, shown);
    // Our own palette change must not start another round.
    recolouring_ = true;
    setPalette(colours);
    recolouring_ = false;
    // Qualified because this class's update() hides the one that asks for a repaint; unqualified,
    // it would call itself without end.
    QToolButton::update();
}

}  // namespace lumvane::app
