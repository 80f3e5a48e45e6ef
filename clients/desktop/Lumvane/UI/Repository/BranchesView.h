// The branches screen: the local branches (the current one first) and, collapsed, the
// remotes' branches; switching, merging and deleting through the model, copying a name, and
// the new branch sheet.
#pragma once

#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Repository/NewBranchSheet.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace lumvane::app {

class AppModel;
class IconMenu;
class NewBranchSheet;
class SymbolView;

// One branch: icon, name with its badges, last commit, tracking numbers and actions.
class BranchRow : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ highlighted)

  public:
    BranchRow(AppModel& model, const Branch& branch, QWidget* parent = nullptr);

    const Branch& branch() const { return branch_; }
    bool highlighted() const { return branch_.current; }
    SymbolView* icon() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    // Null when the row shows no tracking numbers.
    QLabel* tracking() const { return tracking_; }
    IconMenu* actions() const { return actions_; }

    // "Fusionar en <rama>…" for the status shown.
    static QString mergeTitle(const AppModel& model);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void fillMenu(QMenu* menu);

    AppModel& model_;
    Branch branch_;
    SymbolView* icon_;
    QLabel* name_;
    QLabel* tracking_ = nullptr;
    IconMenu* actions_;
};

class BranchesView : public QWidget {
    Q_OBJECT

  public:
    explicit BranchesView(AppModel& model, QWidget* parent = nullptr);
    // As the main window builds it.
    explicit BranchesView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    bool showNew() const { return newSheet_ != nullptr; }
    void setShowNew(bool show);
    NewBranchSheet* newBranchSheet() const { return newSheet_; }
    bool showRemote() const { return showRemote_; }
    void setShowRemote(bool show);

    // The rows shown, local ones first; remote rows exist while collapsed too.
    QList<BranchRow*> rows() const;
    BranchRow* row(const QString& identity) const;
    // The "Remotas" disclosure; null without remote branches.
    QToolButton* remoteDisclosure() const { return disclosure_; }
    // Dividers between the local rows.
    int localDividers() const { return localDividers_; }

  private:
    void rebuild();

    AppModel& model_;
    QVBoxLayout* content_;
    QPointer<NewBranchSheet> newSheet_;
    bool showRemote_ = false;
    QToolButton* disclosure_ = nullptr;
    QWidget* remoteRows_ = nullptr;
    int localDividers_ = 0;
};

}  // namespace lumvane::app
