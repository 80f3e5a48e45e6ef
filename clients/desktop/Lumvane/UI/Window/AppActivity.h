// Whether the app is the active application, and when it becomes so. The windows ask this
// rather than the platform, so tests can make the app active or inactive at will (a virtual X
// server gives no reliable activation).
#pragma once

#include <QObject>

namespace lumvane::app {

class AppActivity : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    virtual bool isActive() const = 0;

  signals:
    // Each time the app becomes the active application.
    void becameActive();
};

// The platform's answer: QGuiApplication's application state.
class PlatformActivity : public AppActivity {
    Q_OBJECT

  public:
    explicit PlatformActivity(QObject* parent = nullptr);

    bool isActive() const override;
};

// An activity set by hand.
class ManualActivity : public AppActivity {
    Q_OBJECT

  public:
    explicit ManualActivity(bool active, QObject* parent = nullptr)
        : AppActivity(parent), active_(active) {}

    bool isActive() const override { return active_; }
    // Becoming active notifies, as the platform does.
    void setActive(bool active);

  private:
    bool active_;
};

}  // namespace lumvane::app
