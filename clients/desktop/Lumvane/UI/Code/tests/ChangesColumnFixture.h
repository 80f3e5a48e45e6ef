// The coding screen's changes column alone in a test window, over a model that talks to the
// real engine (through the recording wrapper) in a sandbox.
#pragma once

#include <QListView>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "Lumvane/UI/Code/CodeChangeRows.h"
#include "Lumvane/UI/Code/CodeChangesColumn.h"
#include "Lumvane/UI/Code/CodeSyncBar.h"
#include "Lumvane/UI/Code/CommitAllSheet.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/FileChanges.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {

using testing::changeOf;

class ColumnTest : public ModelTest {
  protected:
    void TearDown() override { column_.reset(); }

    CodeChangesColumn& showColumn(int width = 320, int height = 640) {
        column_ = std::make_unique<CodeChangesColumn>(
            ViewEnvironment{model(), testing::noServices(), nullptr});
        column_->resize(width, height);
        testing::showAndSettle(column_.get());
        return *column_;
    }

    CodeChangesColumn& column() { return *column_; }
    CodeSyncBar& bar() { return *column_->syncBar(); }

    // The list's row for a path.
    QModelIndex rowOf(const QString& path) {
        const int row = column_->rows()->rowOf(path);
        if (row < 0) ADD_FAILURE() << "no row for " << path.toStdString();
        return column_->rows()->index(row);
    }

    // Clicks a file's row as the user would.
    void clickRow(const QString& path) {
        QListView* list = column_->fileList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(rowOf(path)).center());
    }

    // The highlighted rows' paths.
    QStringList highlighted() const {
        QStringList paths;
        for (const QModelIndex& index : column_->fileList()->selectionModel()->selectedIndexes())
            paths << index.data(CodeChangeRows::PathRole).toString();
        return paths;
    }

    // Presses "Commit…" and returns the sheet it opened, shown.
    CommitAllSheet* openSheet() {
        QPushButton* commit = bar().commitButton();
        if (!commit->isEnabled()) {
            ADD_FAILURE() << "\"Commit…\" is disabled";
            return nullptr;
        }
        QTest::mouseClick(commit, Qt::LeftButton);
        CommitAllSheet* sheet = column_->commitSheet();
        if (!sheet) {
            ADD_FAILURE() << "no sheet opened";
            return nullptr;
        }
        testing::showAndSettle(sheet);
        return sheet;
    }

    // A status with this head and these files.
    static RepoStatus statusWith(std::optional<QString> head, QList<FileChange> files) {
        RepoStatus status;
        status.head = std::move(head);
        status.files = std::move(files);
        return status;
    }

    std::unique_ptr<CodeChangesColumn> column_;  // goes before the model
};

}  // namespace lumvane::app
