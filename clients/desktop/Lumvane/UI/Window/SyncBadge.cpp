#include "Lumvane/UI/Window/SyncBadge.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"

#include <QEvent>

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
            return {QString::number(status->ahead) + QStringLiteral(" por subir"),
                    QStringLiteral("arrow.up.circle.fill"), lvBlue()};
        case SyncState::Behind:
            return {QString::number(status->behind) + QStringLiteral(" por descargar"),
                    QStringLiteral("arrow.down.circle.fill"), lvOrange()};
        case SyncState::Diverged:
            return {QStringLiteral("Divergente"), QStringLiteral("arrow.up.arrow.down.circle.fill"),
                    lvOrange()};
    }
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
    if (event->type() == QEvent::PaletteChange && !recolouring_) update();
}

void SyncBadge::update() {
    info_ = syncInfo(model_.status(), palette());
    setText(info_.text);
    setIcon(symbolIcon(info_.symbol, info_.color));
    setAccessibleName(QStringLiteral("Sincronización: ") + info_.text);
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, info_.color);
    // Our own palette change must not start another round.
    recolouring_ = true;
    setPalette(colours);
    recolouring_ = false;
    QToolButton::update();
}

}  // namespace lumvane::app
