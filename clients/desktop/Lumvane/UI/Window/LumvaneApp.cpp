/*
 * Starts the application and ties its windows to one shared model. runLumvane installs the
 * translations, builds LumvaneApp, launches the engine, opens the first window and enters the
 * event loop. Style, font, icon and palette are set on QApplication, so they reach every window.
 * Announcements travel from the model through the poster to a single window. The window list holds
 * guarded pointers because a window deletes itself when closed.
 */
#include "Lumvane/UI/Window/LumvaneApp.h"

#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Parts/AppIcon.h"
#include "Lumvane/UI/Parts/AppearanceSetting.h"
#include "Lumvane/UI/Window/AppActivity.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace lumvane::app {

// The order of the members matters: ownActivity_ exists before activity_ points to it, and
// systemPalette_ is read before applyAppearance replaces the application's palette. An activity
// passed in the options is not owned here.
LumvaneApp::LumvaneApp(LumvaneAppOptions options, AppModelOptions modelOptions)
    : options_(std::move(options)),
      ownActivity_(options_.activity ? nullptr : std::make_unique<PlatformActivity>()),
      activity_(options_.activity ? options_.activity : ownActivity_.get()),
      systemPalette_(QApplication::palette()),
      model_(modelOptions) {
    QApplication::setStyle(new ScaledButtonStyle());
    followScaledApplicationFont(this);
    QApplication::setWindowIcon(appIcon());
    QApplication::setApplicationVersion(QStringLiteral(LUMVANE_VERSION));
    // The signal connected below reports only later changes, so the current value is applied by
    // hand.
    applyAppearance(AppearanceSetting::shared().value());
    connect(&AppearanceSetting::shared(), &AppearanceSetting::changed, this,
            &LumvaneApp::applyAppearance);
    model_.announcer().setPoster([this](const QString& text) { announce(text); });
}

LumvaneApp::~LumvaneApp() {
    // The poster captures this, so it is cleared before anything it uses is torn down.
    model_.announcer().setPoster({});
    // The windows go before the model they show.
    for (const QPointer<MainWindow>& window : windows_) delete window.data();
}

QList<MainWindow*> LumvaneApp::windows() const {
    QList<MainWindow*> open;
    for (const QPointer<MainWindow>& window : windows_) {
        if (window) open.append(window);
    }
    return open;
}

MainWindow* LumvaneApp::newWindow() {
    auto* window = new MainWindow({model_, options_.services}, *activity_, options_.window);
    // Closed windows leave null entries behind; they are dropped here, and appending keeps the
    // oldest first.
    windows_.removeAll(nullptr);
    windows_.append(window);
    connect(window, &MainWindow::newWindowRequested, this, [this] { newWindow(); });
    connect(window, &MainWindow::quitRequested, this, &LumvaneApp::quit);
    // Emitted before show(), because the first showEvent starts the model and the status timer; a
    // listener can still prepare the window.
    emit windowOpened(window);
    window->show();
    return window;
}

void LumvaneApp::quit() {
    // windows() returns a separate list, so closing a window cannot disturb the loop.
    for (MainWindow* window : windows()) window->close();
}

namespace {

// The few texts of Qt's own dialogs that Qt's Spanish catalogue lacks (the file list's types).
class MissingQtTexts : public QTranslator {
  public:
    using QTranslator::QTranslator;

    // The base class reports a translator without a loaded catalogue as empty, and
    // installTranslator does not accept an empty one.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        // A null string means "not translated here", and Qt goes on to the next translator. An
        // unknown source text below gives the same result.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        static const QHash<QByteArray, QString> texts = {
            {"Folder", QStringLiteral("Carpeta")}, {"File Folder", QStringLiteral("Carpeta")},
            {"Drive", QStringLiteral("Unidad")},   {"Shortcut", QStringLiteral("Acceso directo")},
            {"Alias", QStringLiteral("Alias")},    {"Unknown", QStringLiteral("Desconocido")},
        };
        return texts.value(QByteArray(source));
    }
};

}  // namespace

void LumvaneApp::installTranslations(QApplication& application) {
    // Qt's dialogs name file types, numbers and dates in the default locale: Spanish, whatever
    // the system's.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    // Qt asks the translator installed last first, so this one only fills what the qtbase
    // catalogue leaves untranslated.
    QApplication::installTranslator(new MissingQtTexts(&application));
    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    } else {
        qWarning("Qt's Spanish translations are missing (package qt6-translations-l10n)");
    }
}

void LumvaneApp::applyAppearance(const QString& setting) {
    // Starts from the saved system palette, not the current one, so successive changes do not
    // build on each other.
    QApplication::setPalette(paletteForAppearance(setting, systemPalette_));
}

void LumvaneApp::announce(const QString& text) {
    // The cast also gives null when a dialog is the active window; the oldest open window then
    // speaks instead.
    auto* active = qobject_cast<MainWindow*>(QApplication::activeWindow());
    if (!active) {
        const QList<MainWindow*> open = windows();
        if (!open.isEmpty()) active = open.first();
    }
    if (active) {
        active->postAnnouncement(text);
        return;
    }
    QAccessibleEvent event(qApp, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

int runLumvane(QApplication& application,
               const std::function<void(LumvaneApp&, MainWindow&)>& onFirstWindow) {
    QApplication::setApplicationName(QStringLiteral("Lumvane"));
    LumvaneApp::installTranslations(application);
    LumvaneApp app;
    // The engine starts up while the window is built; the window's start then greets it.
    app.model().launchEngine();
    if (onFirstWindow) {
        // Connected before newWindow(), which emits the signal itself. Capturing by reference
        // holds because runLumvane returns only after the event loop ends.
        QObject::connect(
            &app, &LumvaneApp::windowOpened, &app,
            [&app, &onFirstWindow](MainWindow* window) { onFirstWindow(app, *window); },
            Qt::SingleShotConnection);
    }
    app.newWindow();
    return application.exec();
}

}  // namespace lumvane::app
