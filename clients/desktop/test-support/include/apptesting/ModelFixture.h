#pragma once

// A model against the real engine in a sandbox, with repositories opened in the engine.

#include <gtest/gtest.h>

#include <optional>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/Agent/RepositoryRequests.h"
#include "Lumvane/AppModel.h"
#include "apptesting/EventLoop.h"
#include "apptesting/ModelAccess.h"
#include "apptesting/Sandbox.h"

namespace lumvane::app {

class ModelTest : public ::testing::Test {
  protected:
    // What a refresh of the open repository asks the engine for, in the order it asks.
    static inline const QStringList kRefreshMethods = {"repo.status", "branch.list", "remote.list",
                                                       "history.log", "conflict.list"};

    // The model reads the sandbox's environment, so it is made after it.
    void startModel(AppModelOptions options = {}) {
        model_.emplace(options);
        ASSERT_FALSE(model_->agent().start());
    }

    AppModel& model() { return *model_; }
    AppModelTestAccess access() { return AppModelTestAccess(*model_); }

    // Registers the folder in the engine and makes it the open repository.
    RepoInfo open(const QString& path) {
        auto opened = testing::runTask(model_->agent().call(requests::repoOpen(path)));
        if (!opened.ok()) {
            ADD_FAILURE() << "repo.open: " << describe(opened.error()).toStdString();
            return {};
        }
        access().setRepo(opened.value());
        return opened.value();
    }

    // Opens the folder and reads its state, as the screens find it once the model opened it.
    RepoInfo openAndRead(const QString& path) {
        RepoInfo opened = open(path);
        testing::runTask(model_->refresh());
        return opened;
    }

    // An empty bare repository; its path.
    QString bare(const QString& name) {
        const QString path = sandbox_.folder(name + ".git");
        sandbox_.git(path, {"init", "-q", "--bare", "-b", "main"});
        return path;
    }

    // Writes the file in the work tree at `root` and commits it.
    void commitFile(const QString& root, const QString& path, const QByteArray& content) {
        sandbox_.writeFile(root + "/" + path, content);
        sandbox_.git(root, {"add", path});
        sandbox_.git(root, {"commit", "-q", "-m", "cambio de " + path});
    }

    // Points the engine's AI at a chat service on loopback; false, with the engine's refusal
    // reported, when it refuses.
    bool configureAi(const std::string& chatBaseUrl,
                     const QString& key = QStringLiteral("sk-test")) {
        const auto configured = testing::runTask(model_->agent().call(requests::aiConfigure(
            "custom", key, "modelo", QString::fromStdString(chatBaseUrl + "/v1"))));
        if (!configured.ok()) ADD_FAILURE() << describe(configured.error()).toStdString();
        return configured.ok();
    }

    // Waits until every request sent so far has its answer.
    bool allAnswered() const {
        return testing::waitUntil([this] {
            const auto log = sandbox_.log();
            for (const auto& request : log.requests())
                if (!log.answerTo(request.id())) return false;
            return true;
        });
    }

    // The message and kind of the error the model shows; empty when none.
    QString errorText() const { return model_->error() ? model_->error()->message : QString(); }
    QString errorKind() const { return model_->error() ? model_->error()->kind : QString(); }

    // The requests of `method` the engine received so far.
    QList<testing::LoggedMessage> sent(const QString& method) const {
        return sandbox_.log().requests(method);
    }

    testing::Sandbox sandbox_;
    std::optional<AppModel> model_;
};

}  // namespace lumvane::app
