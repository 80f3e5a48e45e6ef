#pragma once

// The GitHub views over the real engine, with the engine's fake GitHub on loopback and the
// desktop services recorded (clipboard, browser, bringing the window back).

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "Lumvane/UI/Settings/tests/SettingsFixture.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/GuiTest.h"
#include "testing/fake_github.h"

namespace lumvane::app {

class GitHubTest : public SettingsTest {
  protected:
    // A fresh fake with the scenario and a fresh model whose engine reaches it; what was shown
    // over the last model goes first.
    void startWith(const Json& scenario = Json::object()) {
        shown_.reset();
        sheet_.reset();
        model_.reset();
        github_ = std::make_unique<lumvane::testing::FakeGithub>(scenario);
        sandbox_.setEnvironment("LUMVANE_GITHUB_WEB", QByteArray::fromStdString(github_->web()));
        sandbox_.setEnvironment("LUMVANE_GITHUB_API", QByteArray::fromStdString(github_->api()));
        recorded_ = {};
        startModel();
    }

    // The engine holds the account "ana" with the token "tok", the keyring aside.
    void engineAccount() {
        const QList<requests::HostingAccount> accounts = {
            {QStringLiteral("github"), QStringLiteral("github.com"), QStringLiteral("ana"),
             QStringLiteral("tok")}};
        ASSERT_TRUE(
            testing::runTask(model().agent().call(requests::accountsConfigure(accounts))).ok());
    }

    PlatformServices services() { return testing::recordingServices(recorded_); }

    // Shows a sheet made over the model as its own window.
    template <class W>
    W& showSheet(std::unique_ptr<W> sheet) {
        testing::showAndSettle(sheet.get());
        W& shown = *sheet;
        sheet_ = std::move(sheet);
        return shown;
    }

    template <class W = QWidget>
    static W* part(QWidget* root, const QString& name) {
        return root ? root->findChild<W*>(name) : nullptr;
    }
    static bool visible(QWidget* root, const QString& name) {
        QWidget* widget = part(root, name);
        return widget && widget->isVisibleTo(root);
    }
    // The shown text of a label, empty when it is hidden or missing.
    static QString shownText(QWidget* root, const QString& name) {
        auto* label = part<QLabel>(root, name);
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }
    // The first visible button of `root` with this object name.
    static QPushButton* button(QWidget* root, const QString& name) {
        for (QPushButton* candidate : root->findChildren<QPushButton*>(name))
            if (candidate->isVisibleTo(root)) return candidate;
        return nullptr;
    }

    // Waits until `count` requests of the method were sent and each has its answer.
    bool answered(const QString& method, qsizetype count) const {
        return testing::waitUntil([&] {
            const auto log = sandbox_.log();
            const auto requests = log.requests(method);
            if (requests.size() < count) return false;
            for (const auto& request : requests)
                if (!log.answerTo(request.id())) return false;
            return true;
        });
    }

    // A round trip to the engine: what the app sent before has reached the log, and answers
    // that came before this one's have been read.
    void synced() {
        ASSERT_TRUE(testing::runTask(model().agent().call(requests::agentHello())).ok());
    }

    // The methods of the requests still without an answer.
    QStringList unanswered() const {
        QStringList methods;
        const auto log = sandbox_.log();
        for (const auto& request : log.requests())
            if (!log.answerTo(request.id())) methods << request.method();
        return methods;
    }

    std::unique_ptr<lumvane::testing::FakeGithub> github_;
    std::unique_ptr<QWidget> sheet_;
    testing::Recorded recorded_;
};

}  // namespace lumvane::app
