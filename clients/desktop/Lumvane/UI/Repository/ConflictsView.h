// The screen of a merge or pull that stopped on conflicts: the files still in conflict, the
// resolver for one of them, the assistant's help, and completing or abandoning the merge.
#pragma once

#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumvane::app {

class ConflictsView : public QWidget {
    Q_OBJECT

  public:
    explicit ConflictsView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The model's status says a merge is in progress.
    bool merging() const;

    QLabel* title() const { return title_; }
    QPushButton* askClaudeButton() const { return askClaude_; }
    QPushButton* resolveEditedButton() const { return resolveEdited_; }
    QPushButton* abortButton() const { return abort_; }
    QPushButton* completeButton() const { return complete_; }
    // The "Resolver" buttons, one per file in the model's order.
    QList<QPushButton*> resolveButtons() const;
    // Shown while open; null otherwise.
    ConflictResolverSheet* resolver() const { return resolver_; }
    QMessageBox* abortDialog() const { return abortDialog_; }

    // Opens the resolver for one path, as its row's "Resolver" does.
    void openResolver(const QString& path);

  private:
    void rebuild();
    void updateControls();
    void confirmAbort();

    ViewEnvironment environment_;
    AppModel& model_;
    QLabel* title_;
    QVBoxLayout* main_;
    QWidget* block_ = nullptr;
    QPushButton* askClaude_ = nullptr;
    QPushButton* resolveEdited_ = nullptr;
    QWidget* bottomBar_;
    QPushButton* abort_;
    QPushButton* complete_;
    QPointer<ConflictResolverSheet> resolver_;
    QPointer<QMessageBox> abortDialog_;
};

}  // namespace lumvane::app
