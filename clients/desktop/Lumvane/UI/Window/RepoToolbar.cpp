#include "Lumvane/UI/Window/RepoToolbar.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Window/SyncBadge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>

namespace lumvane::app {
namespace {

constexpr auto kToolTip = "Rama actual: cambia de rama";

// The most a branch name takes in the toolbar and in the menu: a longer one is shortened as the
// history's rows shorten a subject, whole in its tooltip.
int nameRoom() {
    return scaledSize(360, TextScale::shared().factor());
}

}  // namespace

BranchMenu::BranchMenu(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
    setObjectName(QStringLiteral("branchMenu"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setIcon(symbolIcon(QStringLiteral("arrow.triangle.branch"), QColor()));
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    setMenu(menu);
    // The items follow the model while the menu is open too.
    connect(menu, &QMenu::aboutToShow, this, &BranchMenu::fillMenu);
    connect(&model_, &AppModel::statusChanged, this, &BranchMenu::updateTitle);
    connect(&model_, &AppModel::repoLoadingChanged, this, &BranchMenu::updateTitle);
    for (auto signal : {&AppModel::localBranchesChanged, &AppModel::claudeWorkingChanged,
                        &AppModel::statusChanged}) {
        connect(&model_, signal, this, &BranchMenu::fillMenu);
    }
    updateTitle();
    fillMenu();
}

QString BranchMenu::title() const {
    const auto& status = model_.status();
    if (status && status->branch) return *status->branch;
    // A repository just opened is not detached: its status is still being read.
    if (!status && model_.repoLoading()) return QStringLiteral("…");
    return QStringLiteral("HEAD separado");
}

void BranchMenu::updateTitle() {
    const QString name = title();
    setText(menuText(name, fontMetrics(), nameRoom()));
    // Cut short, the name shows whole in the tooltip.
    setPlainToolTip(this, text() == menuText(name) ? QString::fromUtf8(kToolTip)
                                                   : QStringLiteral("Rama actual: ") + name);
    setAccessibleName(!model_.status() && model_.repoLoading()
                          ? QStringLiteral("Leyendo estado")
                          : QStringLiteral("Rama actual: ") + title());
}

void BranchMenu::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // Another text size: the name is shortened again to the room it now has.
    if (event->type() == QEvent::FontChange) updateTitle();
}

void BranchMenu::fillMenu() {
    QMenu* items = menu();
    items->clear();
    const bool busy = model_.claudeWorking();
    for (const Branch& branch : model_.localBranches()) {
        QAction* item = items->addAction(menuText(branch.name, items->fontMetrics(), nameRoom()));
        item->setData(branch.name);
        if (item->text() != menuText(branch.name)) setPlainToolTip(item, branch.name);
        if (branch.current) {
            item->setIcon(symbolIcon(QStringLiteral("checkmark"), QColor()));
            item->setProperty("symbol", QStringLiteral("checkmark"));
        }
        item->setEnabled(!branch.current && !busy);
        const QString name = branch.name;
        connect(item, &QAction::triggered, &model_,
                [model = &model_, name] { model->checkout(name); });
    }
    items->addSeparator();
    QAction* manage = items->addAction(QStringLiteral("Gestionar ramas…"));
    connect(manage, &QAction::triggered, &model_,
            [model = &model_] { model->setScreen(Screen::Branches); });
}

RepoToolbar::RepoToolbar(AppModel& model, QWidget* parent)
    : QWidget(parent),
      branchMenu_(new BranchMenu(model, this)),
      syncBadge_(new SyncBadge(model, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(branchMenu_);
    row->addWidget(syncBadge_);
}

}  // namespace lumvane::app
