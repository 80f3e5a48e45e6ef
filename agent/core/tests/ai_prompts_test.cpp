/*
 * Checks the exact text the prompt functions hand to a provider, with no service or program
 * involved. Each function gets a Recorder, which keeps the two prompts and returns a fixed answer,
 * and the test then compares what was kept with the full expected text. Any change of wording in
 * the prompts therefore has to be made here as well.
 */
#include <gtest/gtest.h>

#include "core/ai/prompts.h"

using namespace lumvane::core;

namespace {

class Recorder : public ai::Provider {
  public:
    // Keeps the latest call only, so a test with two calls checks the first before making the
    // second. The this-> is needed because the parameters hide the fields.
    Result<std::string> complete(const std::string& system, const std::string& user) override {
        ++calls;
        this->system = system;
        this->user = user;
        return std::string("respuesta");
    }
    int calls = 0;
    std::string system;
    std::string user;
};

// The leading blank separates it from the sentence each prompt ends with.
const std::string kClosing =
    " Responde siempre en español, de forma breve y clara, para alguien que no domina Git.";

}  // namespace

TEST(AiPrompts, ExplainErrorWritesAnEmptyContextLine) {
    Recorder r;
    EXPECT_EQ(*ai::explain_error(r, "fatal: x", ""), "respuesta");
    // The label and its trailing blank stay even when there is no context.
    EXPECT_EQ(r.user, "Contexto: \n\nError:\nfatal: x");
    EXPECT_EQ(r.system,
              "Eres un asistente de Git. Explica qué significa el error y qué puede hacer el "
              "usuario, sin ejecutar nada." +
                  kClosing);
}

TEST(AiPrompts, ExplainSendsTheTopicUnchanged) {
    Recorder r;
    ASSERT_TRUE(ai::explain(r, "  ¿Qué es un rebase?\n"));
    EXPECT_EQ(r.user, "  ¿Qué es un rebase?\n");
    EXPECT_EQ(r.system,
              "Eres un asistente de Git. Explica la operación o situación y recomienda la acción "
              "más segura." +
                  kClosing);
}

TEST(AiPrompts, ExplainConflictWithAndWithoutBase) {
    Recorder r;
    ASSERT_TRUE(ai::explain_conflict(r, "a.txt", "mio\n", "suyo\n", std::nullopt));
    // No common version gives a fixed phrase, while the empty texts further down give empty
    // sections. Each side's own final line break is kept ahead of the blank line.
    EXPECT_EQ(r.user,
              "Archivo: a.txt\n\n--- Base ---\n(sin versión común)\n\n--- Local (tuya) ---\nmio\n"
              "\n\n--- Entrante ---\nsuyo\n");
    ASSERT_TRUE(ai::explain_conflict(r, "a.txt", "", "", std::string("base\n")));
    EXPECT_EQ(r.user,
              "Archivo: a.txt\n\n--- Base ---\nbase\n\n\n--- Local (tuya) ---\n\n\n--- Entrante "
              "---\n");
    EXPECT_TRUE(r.system.ends_with(kClosing));
}

TEST(AiPrompts, CommitMessageRefusesABlankPatchWithoutAsking) {
    Recorder r;
    // A patch of nothing but line breaks counts as empty, and the refusal comes before the
    // provider is asked.
    auto refused = ai::commit_message(r, "\n\n\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(refused.error().message, "No hay cambios preparados para describir.");
    EXPECT_EQ(r.calls, 0);

    ASSERT_TRUE(ai::commit_message(r, "\ndiff --git a/x b/x\n"));
    EXPECT_EQ(r.user, "\ndiff --git a/x b/x\n");
    // Counts bytes, not characters, so accented letters count twice. It pins the prompt's length
    // without repeating its text.
    EXPECT_EQ(r.system.size(), 299u);
    EXPECT_TRUE(r.system.ends_with("por defecto español."));
}
