#include "assistant/chat/hub.h"

#include <gtest/gtest.h>

#include "banco.h"

namespace {

using namespace banco;
using engine::chat::hub::ConversationHub;
using engine::chat::modelo::RemoteControl;

class Hub : public Banco {
  protected:
    ConversationHub hub() {
        auto deps = dependencias();
        return ConversationHub([this, deps] { return modelo(deps); });
    }
    // A listed model made and adopted the way opening a chat does.
    ChatModel listar(const ConversationHub& h) {
        ChatModel m = h.make_model();
        (*h.configure_fn())(m);
        h.adopt(m);
        h.con([&](engine::chat::hub::Estado& e) { e.models.push_back(m); });
        return m;
    }
};

TEST_F(Hub, AtMostFourOtherChatsWork) {
    ConversationHub h = hub();
    ChatModel yo = h.first();
    std::vector<ChatModel> otros;
    for (int i = 0; i < 4; ++i) otros.push_back(listar(h));
    auto trabajar = [](const ChatModel& m, bool si) { m.con([si](Estado& e) { e.running = si; }); };
    yo.con([](Estado& e) { e.running = true; });  // itself is not counted
    for (int i = 0; i < 3; ++i) trabajar(otros[i], true);
    EXPECT_TRUE(yo.ganchos().may_start_turn());
    trabajar(otros[3], true);
    EXPECT_FALSE(yo.ganchos().may_start_turn());
    EXPECT_FALSE(otros[3].ganchos().may_start_turn());  // 3 others and the first
    trabajar(yo, false);
    EXPECT_TRUE(otros[3].ganchos().may_start_turn());

    // Without the hub every chat may start and sees no sister.
    otros[0].con([&](Estado& e) { e.project_dir = proyecto; });
    auto ganchos = otros[1].ganchos();
    h = hub();
    EXPECT_TRUE(ganchos.may_start_turn());
    EXPECT_EQ(ganchos.same_folder_running(otros[0]), 0u);
}

TEST_F(Hub, CountsOtherRunningChatsOfTheSameFolder) {
    ConversationHub h = hub();
    ChatModel yo = h.first();
    auto con_carpeta = [&](const fs::path& carpeta, bool corriendo, bool copia) {
        ChatModel m = listar(h);
        m.con([&](Estado& e) {
            e.project_dir = carpeta;
            e.running = corriendo;
            e.worktree = copia;
        });
        return m;
    };
    yo.con([&](Estado& e) {
        e.project_dir = proyecto;
        e.running = true;
    });
    con_carpeta(proyecto / "sub" / "..", true, false);
    con_carpeta(proyecto / ".", true, false);
    con_carpeta(proyecto, true, true);    // works in a worktree copy
    con_carpeta(proyecto, false, false);  // idle
    con_carpeta(dir / "otro", true, false);
    listar(h).con([](Estado& e) { e.running = true; });  // no folder
    EXPECT_EQ(yo.ganchos().same_folder_running(yo), 2u);
    yo.con([](Estado& e) { e.project_dir.reset(); });
    EXPECT_EQ(yo.ganchos().same_folder_running(yo), 0u);
}

TEST_F(Hub, FindsTheOldestModelOfASession) {
    ConversationHub h = hub();
    ChatModel a = listar(h);
    ChatModel b = listar(h);
    for (const ChatModel& m : {a, b}) m.con([](Estado& e) { e.session_id = "S"; });
    EXPECT_EQ(h.model_for_session("S"), a);
    EXPECT_FALSE(h.model_for_session("s"));

    const uint64_t antes = h.version();
    cc_store::indice::SessionSummary resumen;
    resumen.id = "S";
    resumen.path = projects() / "p" / "S.jsonl";
    EXPECT_EQ(*esperar(h.open_in_background(resumen, std::nullopt)), a);
    EXPECT_EQ(h.version(), antes);
    EXPECT_EQ(h.models().size(), 3u);

    // A blank conversation is a new listed model, configured and adopted.
    int configurados = 0;
    h.configure([&](const ChatModel&) { ++configurados; });
    EXPECT_EQ(configurados, 3);
    ChatModel nuevo = *esperar(h.open_in_background(std::nullopt, proyecto));
    EXPECT_EQ(configurados, 4);
    EXPECT_EQ(h.models().back(), nuevo);
    EXPECT_EQ(h.version(), antes + 1);
    EXPECT_EQ(nuevo.project_dir(), proyecto);
}

TEST_F(Hub, PruneKeepsBusyChatsAndDropsIdleOnes) {
    ConversationHub h = hub();
    struct Caso {
        const char* que;
        std::function<void(Estado&)> estado;
    };
    const std::vector<Caso> ocupados = {
        {"running", [](Estado& e) { e.running = true; }},
        {"continuing", [](Estado& e) { e.continuing = true; }},
        {"own process", [](Estado& e) { e.own_processes = 1; }},
        {"question", [](Estado& e) { e.pending_question.emplace(); }},
        {"permission", [](Estado& e) { e.permission_prompts.emplace_back(); }},
        {"remote control",
         [](Estado& e) { e.remote_control.tipo = RemoteControl::Tipo::Connected; }},
        {"draft only", [](Estado& e) { e.draft_text = "borrador"; }},
    };
    std::vector<ChatModel> modelos;
    for (const Caso& c : ocupados) {
        modelos.push_back(listar(h));
        modelos.back().con(c.estado);
    }
    ChatModel blanco = listar(h);
    ChatModel no_visto = listar(h);
    h.con([&](engine::chat::hub::Estado& e) { e.unseen.push_back(no_visto.weak()); });

    // 10 listed: the blank one goes first; then, beyond 6, the oldest idle
    // one, which a draft keeps from being blank but not from being idle.
    h.con([](engine::chat::hub::Estado& e) { e.prune(); });
    auto listados = h.models();
    EXPECT_EQ(std::count(listados.begin(), listados.end(), blanco), 0);
    EXPECT_EQ(std::count(listados.begin(), listados.end(), h.first()), 1);
    EXPECT_EQ(std::count(listados.begin(), listados.end(), no_visto), 1);
    for (size_t i = 0; i + 1 < ocupados.size(); ++i)
        EXPECT_EQ(std::count(listados.begin(), listados.end(), modelos[i]), 1) << ocupados[i].que;
    EXPECT_EQ(std::count(listados.begin(), listados.end(), modelos.back()), 0);
    EXPECT_EQ(listados.size(), 8u);
}

TEST_F(Hub, PruneDropsTheOldestIdleChatsBeyondSix) {
    ConversationHub h = hub();
    std::vector<ChatModel> modelos;
    for (int i = 0; i < 7; ++i) {
        modelos.push_back(listar(h));
        modelos.back().con([i](Estado& e) { e.session_id = "S" + std::to_string(i); });
    }
    h.con([](engine::chat::hub::Estado& e) { e.prune(); });
    auto listados = h.models();
    ASSERT_EQ(listados.size(), 6u);
    EXPECT_EQ(listados.front(), h.first());
    EXPECT_EQ(listados[1], modelos[2]);
}

}  // namespace
