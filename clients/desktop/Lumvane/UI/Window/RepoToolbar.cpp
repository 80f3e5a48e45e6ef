#include "Lumvane/UI/Window/RepoToolbar.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Parts/MenuText.h"
#include "Lumvane/UI/Window/SyncBadge.h"

#include <QHBoxLayout>
#include <QMenu>

namespace lumvane::app {

BranchMenu::BranchMenu(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
    setObjectName(QStringLiteral("branchMenu"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setIcon(symbolIcon(QStringLiteral("arrow.triangle.branch"), QColor()));
    setToolTip(QStringLiteral("Rama actual: cambia de rama"));
    auto* menu = new QMenu(this);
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
    setText(withoutMnemonics(title()));
    setAccessibleName(!model_.status() && model_.repoLoading()
                          ? QStringLiteral("Leyendo estado")
                          : QStringLiteral("Rama actual: ") + title());
}

void BranchMenu::fillMenu() {
    QMenu* items = menu();
    items->clear();
    const bool busy = model_.claudeWorking();
    for (const Branch& branch : model_.localBranches()) {
        QAction* item = items->addAction(withoutMnemonics(branch.name));
        item->setData(branch.name);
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
