#include "assistant/chat/hub.h"

#include <gtest/gtest.h>

#include "bench.h"

namespace {

using namespace bench;
using lumvane::assistant::chat::hub::ConversationHub;
using lumvane::assistant::chat::model::RemoteControl;

class Hub : public Bench {
  protected:
    ConversationHub hub() {
        auto deps = dependencies();
        return ConversationHub([this, deps] { return model(deps); });
    }
    // A listed model made and adopted the way opening a chat does.
    ChatModel list_all(const ConversationHub& h) {
        ChatModel m = h.make_model();
        (*h.configure_fn())(m);
        h.adopt(m);
        h.with([&](lumvane::assistant::chat::hub::State& e) { e.models.push_back(m); });
        return m;
    }
};

TEST_F(Hub, AtMostFourOtherChatsWork) {
    ConversationHub h = hub();
    ChatModel me = h.first();
    std::vector<ChatModel> others;
    for (int i = 0; i < 4; ++i) others.push_back(list_all(h));
    auto set_working = [](const ChatModel& m, bool yes) {
        m.with([yes](State& e) { e.running = yes; });
    };
    me.with([](State& e) { e.running = true; });  // itself is not counted
    for (int i = 0; i < 3; ++i) set_working(others[i], true);
    EXPECT_TRUE(me.hooks().may_start_turn());
    set_working(others[3], true);
    EXPECT_FALSE(me.hooks().may_start_turn());
    EXPECT_FALSE(others[3].hooks().may_start_turn());  // 3 others and the first
    set_working(me, false);
    EXPECT_TRUE(others[3].hooks().may_start_turn());

    // Without the hub every chat may start and sees no sister.
    others[0].with([&](State& e) { e.project_dir = project; });
    auto hooks = others[1].hooks();
    h = hub();
    EXPECT_TRUE(hooks.may_start_turn());
    EXPECT_EQ(hooks.same_folder_running(others[0]), 0u);
}

TEST_F(Hub, CountsOtherRunningChatsOfTheSameFolder) {
    ConversationHub h = hub();
    ChatModel me = h.first();
    auto with_folder = [&](const fs::path& folder, bool running_now, bool copy_) {
        ChatModel m = list_all(h);
        m.with([&](State& e) {
            e.project_dir = folder;
            e.running = running_now;
            e.worktree = copy_;
        });
        return m;
    };
    me.with([&](State& e) {
        e.project_dir = project;
        e.running = true;
    });
    with_folder(project / "sub" / "..", true, false);
    with_folder(project / ".", true, false);
    with_folder(project, true, true);    // works in a worktree copy
    with_folder(project, false, false);  // idle
    with_folder(dir / "otro", true, false);
    list_all(h).with([](State& e) { e.running = true; });  // no folder
    EXPECT_EQ(me.hooks().same_folder_running(me), 2u);
    me.with([](State& e) { e.project_dir.reset(); });
    EXPECT_EQ(me.hooks().same_folder_running(me), 0u);
}

TEST_F(Hub, FindsTheOldestModelOfASession) {
    ConversationHub h = hub();
    ChatModel a = list_all(h);
    ChatModel b = list_all(h);
    for (const ChatModel& m : {a, b}) m.with([](State& e) { e.session_id = "S"; });
    EXPECT_EQ(h.model_for_session("S"), a);
    EXPECT_FALSE(h.model_for_session("s"));

    const uint64_t before = h.version();
    lumvane::assistant::transcripts::index::SessionSummary summary;
    summary.id = "S";
    summary.path = projects() / "p" / "S.jsonl";
    EXPECT_EQ(*await_for(h.open_in_background(summary, std::nullopt)), a);
    EXPECT_EQ(h.version(), before);
    EXPECT_EQ(h.models().size(), 3u);

    // A blank conversation is a new listed model, configured and adopted.
    int configured_ones = 0;
    h.configure([&](const ChatModel&) { ++configured_ones; });
    EXPECT_EQ(configured_ones, 3);
    ChatModel fresh_ = *await_for(h.open_in_background(std::nullopt, project));
    EXPECT_EQ(configured_ones, 4);
    EXPECT_EQ(h.models().back(), fresh_);
    EXPECT_EQ(h.version(), before + 1);
    EXPECT_EQ(fresh_.project_dir(), project);
}

TEST_F(Hub, PruneKeepsBusyChatsAndDropsIdleOnes) {
    ConversationHub h = hub();
    struct Case {
        const char* what;
        std::function<void(State&)> state;
    };
    const std::vector<Case> busy_ones = {
        {"running", [](State& e) { e.running = true; }},
        {"continuing", [](State& e) { e.continuing = true; }},
        {"own process", [](State& e) { e.own_processes = 1; }},
        {"question", [](State& e) { e.pending_question.emplace(); }},
        {"permission", [](State& e) { e.permission_prompts.emplace_back(); }},
        {"remote control",
         [](State& e) { e.remote_control.kind = RemoteControl::Kind::Connected; }},
        {"draft only", [](State& e) { e.draft_text = "borrador"; }},
    };
    std::vector<ChatModel> models;
    for (const Case& c : busy_ones) {
        models.push_back(list_all(h));
        models.back().with(c.state);
    }
    ChatModel blank = list_all(h);
    ChatModel unseen = list_all(h);
    h.with([&](lumvane::assistant::chat::hub::State& e) { e.unseen.push_back(unseen.weak()); });

    // 10 listed: the blank one goes first; then, beyond 6, the oldest idle
    // one, which a draft keeps from being blank but not from being idle.
    h.with([](lumvane::assistant::chat::hub::State& e) { e.prune(); });
    auto listed = h.models();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), blank), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), h.first()), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), unseen), 1);
    for (size_t i = 0; i + 1 < busy_ones.size(); ++i)
        EXPECT_EQ(std::count(listed.begin(), listed.end(), models[i]), 1) << busy_ones[i].what;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), models.back()), 0);
    EXPECT_EQ(listed.size(), 8u);
}

TEST_F(Hub, PruneDropsTheOldestIdleChatsBeyondSix) {
    ConversationHub h = hub();
    std::vector<ChatModel> models;
    for (int i = 0; i < 7; ++i) {
        models.push_back(list_all(h));
        models.back().with([i](State& e) { e.session_id = "S" + std::to_string(i); });
    }
    h.with([](lumvane::assistant::chat::hub::State& e) { e.prune(); });
    auto listed = h.models();
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed.front(), h.first());
    EXPECT_EQ(listed[1], models[2]);
}

}  // namespace
