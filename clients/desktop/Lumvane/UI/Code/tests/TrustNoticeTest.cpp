// The notice of a repository's untrusted settings in the chat pane, over the real engine, with
// chats filed by hand in exact states.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Lumvane/UI/Code/TrustNotice.h"
#include "PaneFixture.h"

#ifndef LUMVANE_HAS_ENGINE

// Where LUMVANE_HAS_ENGINE is not defined, this one skipped test stands in for the whole suite, so
// a run reports the gap instead of showing nothing.
TEST(TrustNotice, NeedsTheEngineProgram) {
    GTEST_SKIP() << "this build has no lumvane-agent";
}

#else

namespace lumvane::app {
namespace {

using testing::waitUntil;

// Works on its own copy of the state. Writing false differs from leaving the key out, which is the
// case of an engine that does not say, so idleState() alone covers that one.
Json untrusted(Json state, bool value) {
    state["untrustedSettings"] = value;
    return state;
}

class TrustNoticeTest : public PaneTest {
  protected:
    // The repository is really opened, so the engine knows its id. The refusal below depends on
    // the contrast with an id that was not opened.
    void SetUp() override {
        startModel();
        repoId_ = open(sandbox_.makeRepository("proyecto", {{"a.txt", "uno\n"}})).id;
    }
    // Builds a pane and files chat "c" again on each call, so a button found before a call belongs
    // to the earlier pane and has to be looked up again.
    void show(const QString& repoId, const Json& state) {
        ChatPane& pane = makePane();
        chat_ = stubChat("c", repoId, state);
        pane.setChat(chat_);
        testing::showAndSettle(&pane);
    }
    // Replaces the chat's state as a whole. The number is raised before use, so the first reset
    // carries 2, and it keeps growing across calls of show(). Pending events run before returning,
    // so the checks see the updated widgets.
    void setState(const Json& state) {
        chat_->reset({"c", "", ++seq_, testing::decoded<ChatState>(state), {}});
        QCoreApplication::processEvents();
    }
    // Reads what has been sent since the test began, not since the last call: the second click of
    // a test is awaited as a count of 2.
    QList<Json> trusts() const {
        QList<Json> all;
        for (const auto& request : sent("claude.trust")) all << request.params();
        return all;
    }

    QString repoId_;
    ClaudeChat* chat_ = nullptr;
    qint64 seq_ = 1;
};

TEST_F(TrustNoticeTest, ShownWhileTheChatSaysSo) {
    const struct {
        const char* name;
        Json state;
        bool shownNow;
    } cases[] = {
        {"untrusted, idle", untrusted(testing::idleState(), true), true},
        {"untrusted, working", untrusted(testing::workingState(), true), true},
        {"trusted", untrusted(testing::idleState(), false), false},
        {"an engine that does not say", testing::idleState(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(repoId_, c.state);
        auto* notice = pane_->trustNotice();
        // The pane has a notice object in the hidden cases too; what the state decides is its
        // visibility.
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(shown(notice), c.shownNow);
        if (!c.shownNow) continue;
        EXPECT_EQ(notice->findChild<QLabel*>("claudeTrustText")->text(),
                  "Este repositorio trae ajustes propios para Claude, que pueden ejecutar "
                  "órdenes en tu equipo. Lumvane no los usa hasta que confíes en él.");
        auto* button = named<QPushButton>("claudeTrust");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Confiar en este repositorio");
        EXPECT_TRUE(shown(button));
        // One notice for the chat: every turn's state keeps the same one.
        setState(untrusted(testing::workingState(), true));
        setState(untrusted(testing::idleState(), true));
        EXPECT_EQ(pane_->findChildren<TrustNotice*>().size(), 1);
        EXPECT_TRUE(shown(notice));
    }
    // Another chat of the pane shows its own state.
    show(repoId_, untrusted(testing::idleState(), true));
    ChatPane& pane = *pane_;
    ClaudeChat* other = stubChat("d", repoId_, testing::idleState());
    pane.setChat(other);
    EXPECT_FALSE(shown(pane.trustNotice()));
    // The first chat's state was not touched while the other was on show, so going back must bring
    // its notice back without a new state.
    pane.setChat(chat_);
    EXPECT_TRUE(shown(pane.trustNotice()));
}

TEST_F(TrustNoticeTest, TheButtonTrustsTheChatsRepository) {
    show(repoId_, untrusted(testing::idleState(), true));
    auto* button = named<QPushButton>("claudeTrust");
    ASSERT_NE(button, nullptr);

    // A double click sends one request: the button waits for the answer.
    sandbox_.hold("claude.trust");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The request is held, so no answer can have enabled the button again before this check.
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return trusts().size() == 1; }));
    sandbox_.release();
    ASSERT_TRUE(allAnswered());
    // The whole list is compared: one request for two clicks, with the repository's id as its only
    // parameter, although the click came from a chat.
    EXPECT_EQ(trusts(), (QList<Json>{Json{{"repositoryId", repoId_.toStdString()}}}));
    EXPECT_TRUE(errorKind().isEmpty()) << errorKind().toStdString();
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));
    // The engine's next state of the chat takes the notice away.
    setState(untrusted(testing::idleState(), false));
    EXPECT_FALSE(shown(pane_->trustNotice()));

    // A refusal shows the engine's error and the button answers again.
    show(QStringLiteral("desconocido"), untrusted(testing::idleState(), true));
    button = named<QPushButton>("claudeTrust");
    // animateClick() presses now and clicks a moment later from the event loop, so the request
    // turns up during the wait below, not on return.
    button->animateClick();
    ASSERT_TRUE(waitUntil([&] { return trusts().size() == 2; }));
    ASSERT_TRUE(allAnswered());
    ASSERT_TRUE(waitUntil([&] { return !errorKind().isEmpty(); }));
    EXPECT_EQ(errorKind(), "NOT_FOUND");
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));
    // The chat's state still says untrusted, and a refused request must not hide the notice.
    EXPECT_TRUE(shown(pane_->trustNotice()));
}

}  // namespace
}  // namespace lumvane::app

#endif
