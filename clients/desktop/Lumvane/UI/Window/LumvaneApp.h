// The application: its one model for every window, the look applied to all of them, the
// windows themselves and the announcements they raise for assistive technology.
#pragma once

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Parts/PlatformServices.h"
#include "Lumvane/UI/Window/MainWindow.h"

#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>

#include <functional>
#include <memory>

class QApplication;

namespace lumvane::app {

class AppActivity;

struct LumvaneAppOptions {
    PlatformServices services = PlatformServices::system();
    // None: the platform's.
    AppActivity* activity = nullptr;
    WindowOptions window;
};

class LumvaneApp : public QObject {
    Q_OBJECT

  public:
    // Applies the look to the application; starts nothing until a window shows.
    explicit LumvaneApp(LumvaneAppOptions options = {}, AppModelOptions modelOptions = {});
    ~LumvaneApp() override;

    AppModel& model() { return model_; }
    // The open windows, oldest first.
    QList<MainWindow*> windows() const;
    // A new window on the same model, shown.
    MainWindow* newWindow();
    // Closes every window, which ends the app.
    void quit();

    // Qt's own Spanish texts (dialog buttons, file dialogs, key names).
    static void installTranslations(QApplication& application);

  signals:
    void windowOpened(MainWindow* window);

  private:
    void applyAppearance(const QString& setting);
    void announce(const QString& text);

    LumvaneAppOptions options_;
    std::unique_ptr<AppActivity> ownActivity_;
    AppActivity* activity_;
    QPalette systemPalette_;
    AppModel model_;
    QList<QPointer<MainWindow>> windows_;
};

// The app entry: the look, the translations, the first window and the event loop. The
// callback, when given, sees the first window before it shows.
int runLumvane(QApplication& application,
               const std::function<void(LumvaneApp&, MainWindow&)>& onFirstWindow = {});

}  // namespace lumvane::app
