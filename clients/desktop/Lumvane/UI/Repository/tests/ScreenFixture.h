#pragma once

// A changes screen over a model that talks to the real engine in a sandbox.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QListView>
#include <QTest>

#include <memory>
#include <optional>

#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Repository/ChangeList.h"
#include "Lumvane/UI/Repository/ChangesView.h"
#include "apptesting/EventLoop.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"
#include "apptesting/Sandbox.h"

namespace lumvane::app {

class ScreenTest : public ::testing::Test {
  protected:
    // The model reads the sandbox's environment, so it is made after it.
    void startModel() {
        model_.emplace();
        ASSERT_FALSE(model_->agent().start());
    }

    AppModel& model() { return *model_; }
    AppModelTestAccess access() { return AppModelTestAccess(*model_); }

    // Registers the folder in the engine, makes it the open repository and reads its state.
    void open(const QString& path) {
        auto opened = testing::runTask(model_->agent().call(requests::repoOpen(path)));
        ASSERT_TRUE(opened.ok()) << describe(opened.error()).toStdString();
        access().setRepo(opened.value());
        testing::runTask(model_->refresh());
    }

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

    QList<testing::LoggedMessage> sent(const QString& method) const {
        return sandbox_.log().requests(method);
    }

    testing::Sandbox sandbox_;
    std::optional<AppModel> model_;
    std::unique_ptr<ChangesView> view_;  // goes before the model
};

}  // namespace lumvane::app
