/*
 * Announces through one signal when the app becomes active, fed by Qt's application state or by a
 * flag set by hand.
 */
#include "Lumvane/UI/Window/AppActivity.h"

#include <QGuiApplication>

namespace lumvane::app {

PlatformActivity::PlatformActivity(QObject* parent) : AppActivity(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) emit becameActive();
            });
}

bool PlatformActivity::isActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ManualActivity::setActive(bool active) {
    // Setting true twice emits once. The flag is stored before the signal, so a slot asking
    // isActive() gets true.
    const bool becoming = active && !active_;
    active_ = active;
    if (becoming) emit becameActive();
}

}  // namespace lumvane::app
