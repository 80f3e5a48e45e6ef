// The free AI questions through the model, against the real engine and its fake
// chat-completions service on loopback.
#include <gtest/gtest.h>

#include "Lumvane/Agent/AccountAiRequests.h"
#include "apptesting/ModelFixture.h"
#include "testing/fake_service.h"

namespace lumvane::app {
namespace {

using testing::runTask;

class AiQuestions : public ModelTest {};

TEST_F(AiQuestions, QuestionsCarryTheirTextsAndOnlyTheConflictNamesTheRepository) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    const RepoInfo info = open(root);
    QList<ProgressInfo> banners;
    QObject::connect(&model(), &AppModel::progressChanged, [&] {
        if (model().progress()) banners.append(*model().progress());
    });

    // Without AI: the engine's refusal shows and there is no answer.
    EXPECT_EQ(runTask(model().ask("ramas")), std::nullopt);
    ASSERT_TRUE(model().error());
    EXPECT_EQ(model().error()->message, "La IA no está configurada. Añade tu clave en Ajustes.");
    EXPECT_FALSE(model().progress());

    lumvane::testing::FakeService chat("chat_service.py",
                                       {(sandbox_.root() + "/chat.jsonl").toStdString()});
    ASSERT_TRUE(configureAi(chat.base_url()));
    model().setError(std::nullopt);

    struct Case {
        const char* what;
        std::function<QCoro::Task<std::optional<QString>>()> ask;
        const char* method;
        Json params;  // "repositoryId" aside
        bool aboutRepository;
    };
    const QList<Case> cases = {
        {"a topic",
         [&] { return model().ask("ramas"); },
         "ai.explain",
         {{"topic", "ramas"}},
         false},
        {"an error without detail",
         [&] {
             return model().explainError(AgentError{"GIT_FAILED", "No se pudo.", std::nullopt});
         },
         "ai.explainError",
         {{"error", "No se pudo."}, {"context", "No se pudo."}},
         false},
        {"an error whose addresses hold a password and a token",
         [&] {
             return model().explainError(
                 AgentError{"GIT_FAILED", "Falló https://ana:s3cret@host/r.git",
                            "fatal: https://ana:s3cret@host/r.git y https://ghp_abc@host/r.git"});
         },
         "ai.explainError",
         {{"error", "fatal: https://***@host/r.git y https://***@host/r.git"},
          {"context", "Falló https://***@host/r.git"}},
         false},
        {"a conflict",
         [&] { return model().explainConflict("a.txt"); },
         "ai.explainConflict",
         {{"path", "a.txt"}},
         true},
    };
    for (const Case& c : cases) {
        const auto answer = runTask(c.ask());
        Json expected = c.params;
        if (c.aboutRepository) expected["repositoryId"] = info.id.toStdString();
        EXPECT_EQ(sent(c.method).last().params(), expected) << c.what;
        if (!c.aboutRepository) {
            // The file is in no conflict: the engine's refusal shows instead.
            EXPECT_EQ(answer, "Respuesta del servicio.") << c.what;
            EXPECT_FALSE(model().error()) << c.what;
        }
        EXPECT_FALSE(model().working()) << c.what;
    }
    EXPECT_TRUE(model().error()) << "the conflict question's refusal";
    EXPECT_TRUE(sent("repo.status").isEmpty()) << "no refresh";

    QStringList titles;
    for (const ProgressInfo& banner : banners) {
        titles.append(banner.title);
        EXPECT_FALSE(banner.cancellable);
    }
    EXPECT_EQ(titles, QStringList({"Consultando al asistente", "Consultando al asistente",
                                   "Consultando al asistente", "Consultando al asistente",
                                   "Analizando conflicto"}));
}

}  // namespace
}  // namespace lumvane::app
