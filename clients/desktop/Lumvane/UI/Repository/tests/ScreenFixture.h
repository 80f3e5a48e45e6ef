#pragma once

// A changes screen over a model that talks to the real engine in a sandbox.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QListView>
#include <QTest>

#include <memory>

#include "Lumvane/UI/Repository/ChangeList.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {

class ScreenTest : public ModelTest {
  protected:
    // Screens are shown over an open repository whose state was read.
    RepoInfo open(const QString& path) { return openAndRead(path); }

    ChangesView& showScreen() {
        view_ = std::make_unique<ChangesView>(*model_);
        view_->resize(1000, 640);
        testing::showAndSettle(view_.get());
        return *view_;
    }

    // The list's row for a path under the current filter.
    QModelIndex rowOf(const QString& path) {
        ChangeRows* rows = view_->rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->file(row).path == path) return rows->index(row);
        ADD_FAILURE() << "no row for " << path.toStdString();
        return {};
    }

    // Clicks a row's checkbox as the user would.
    void clickCheckbox(const QString& path) {
        QAbstractItemView* list = view_->fileList();
        const QModelIndex index = rowOf(path);
        const QRect row = list->visualRect(index);
        const auto g = FileRowDelegate::geometry(
            row, !index.data(ChangeRows::FolderRole).toString().isEmpty(), list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.checkbox.center());
    }

    std::unique_ptr<ChangesView> view_;  // goes before the model
};

}  // namespace lumvane::app
