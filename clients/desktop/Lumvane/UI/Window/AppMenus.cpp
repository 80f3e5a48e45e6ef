/*
 * Fills a window's menu bar and ties its items to the app model, the folder panels, the caller's
 * commands and the shared text scale. The items are built by one helper, which gives them their
 * name, shortcuts and action. The object is a child of the bar, so it and its connections end with
 * the bar. The item that closes a repository also follows the model, which enables it while a
 * repository is open.
 */
#include "Lumvane/UI/Window/AppMenus.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/FolderPanels.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace lumvane::app {

namespace {

double stepFactor(int index) {
    // Both ends hold here, so callers may pass an index one step outside: with five steps, 5
    // becomes 4 and -1 becomes 0. The list of steps must not be empty, or the upper bound would
    // fall below the lower one.
    const auto& steps = TextScale::steps();
    return steps[size_t(std::clamp(index, 0, int(steps.size()) - 1))].factor;
}

// A refresh the menu does not wait for.
QCoro::Task<void> refreshNow(AppModel* model) {
    // The model comes as a pointer, which the coroutine keeps for itself, so the model has to live
    // until the refresh ends.
    co_await model->refresh();
}

}  // namespace

double largerTextFactor(double factor) {
    // On the last step the index goes one too far and is clamped back, so the factor stays on that
    // step.
    return stepFactor(TextScale::stepIndex(factor) + 1);
}

double smallerTextFactor(double factor) {
    return stepFactor(TextScale::stepIndex(factor) - 1);
}

AppMenus::AppMenus(QMenuBar* bar, QWidget* window, ViewEnvironment environment, Commands commands)
    : QObject(bar), environment_(std::move(environment)) {
    AppModel* model = &environment_.model;

    QMenu* file = bar->addMenu(QStringLiteral("Archivo"));
    file->setObjectName(QStringLiteral("fileMenu"));
    add(file, QStringLiteral("Nueva ventana"), QStringLiteral("newWindowAction"),
        {QKeySequence(Qt::CTRL | Qt::Key_N)}, commands.newWindow);
    add(file, QStringLiteral("Abrir repositorio…"), QStringLiteral("openRepositoryAction"),
        {QKeySequence(Qt::CTRL | Qt::Key_O)},
        [this, model, window] { openRepoPanel(*model, window, environment_.services); });
    add(file, QStringLiteral("Clonar repositorio…"), QStringLiteral("cloneRepositoryAction"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, [model] { model->setShowClone(true); });
    add(file, QStringLiteral("Crear repositorio…"), QStringLiteral("createRepositoryAction"), {},
        [this, model, window] { initRepoPanel(*model, window, environment_.services); });
    closeRepository_ =
        add(file, QStringLiteral("Cerrar repositorio"), QStringLiteral("closeRepositoryAction"),
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)}, [model] { model->closeRepo(); });
    file->addSeparator();
    add(file, QStringLiteral("Actualizar"), QStringLiteral("refreshAction"),
        {QKeySequence(Qt::CTRL | Qt::Key_R)}, [model] { refreshNow(model); });
    file->addSeparator();
    add(file, QStringLiteral("Salir"), QStringLiteral("quitAction"),
        {QKeySequence(Qt::CTRL | Qt::Key_Q)}, commands.quit);

    const auto followRepository = [this, model] {
        closeRepository_->setEnabled(model->repo().has_value());
    };
    // The signal tells only of later changes, so the first state is set by hand.
    followRepository();
    connect(model, &AppModel::repoChanged, this, followRepository);

    QMenu* view = bar->addMenu(QStringLiteral("Ver"));
    view->setObjectName(QStringLiteral("viewMenu"));
    // The second shortcut lets Ctrl+= enlarge the text on keyboards where plus needs Shift.
    add(view, QStringLiteral("Aumentar texto"), QStringLiteral("largerTextAction"),
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [] {
            TextScale& scale = TextScale::shared();
            scale.setFactor(largerTextFactor(scale.factor()));
        });
    add(view, QStringLiteral("Reducir texto"), QStringLiteral("smallerTextAction"),
        {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [] {
            TextScale& scale = TextScale::shared();
            scale.setFactor(smallerTextFactor(scale.factor()));
        });
    add(view, QStringLiteral("Tamaño de texto normal"), QStringLiteral("normalTextAction"),
        {QKeySequence(Qt::CTRL | Qt::Key_0)}, [] { TextScale::shared().setFactor(1.0); });
    view->addSeparator();
}

QAction* AppMenus::add(QMenu* menu, const QString& title, const QString& objectName,
                       QList<QKeySequence> shortcuts, std::function<void()> action) {
    auto* item = menu->addAction(menuText(title));
    item->setObjectName(objectName);
    item->setShortcuts(shortcuts);
    // The window's shortcuts work wherever the focus is inside it, sheets excepted.
    item->setShortcutContext(Qt::WindowShortcut);
    // An empty function is accepted: the item then shows but does nothing.
    connect(item, &QAction::triggered, this, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

}  // namespace lumvane::app
