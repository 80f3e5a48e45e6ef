/*
 * Checks two parts of the agent in process, without starting the engine: its bookkeeping of
 * running operations, and the readers that pull typed values out of JSON parameters. The
 * concurrency tests hold a first operation open on another thread with a pair of promises, so a
 * second call is made while the first is known to be running. One promise reports that the
 * operation has started and the other lets it finish. Repository locks and cancel tokens are both
 * looked up by a string key, and both must be gone once their operation ends.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agent.h"
#include "handlers/params.h"

using namespace lumvane::host;
namespace P = lumvane::host::handlers::P;

namespace {
AgentPtr make_agent() {
    // An in-memory database keeps the tests from sharing state through a file.
    auto store = lumvane::core::Store::open(":memory:");
    return std::make_shared<Agent>(
        "/tmp", std::move(*store), lumvane::core::Error::make(ErrorCode::GitNotFound, "no git"),
        lumvane::core::GitHub::from_env(), std::make_shared<OutputWriter>(stdout));
}
}  // namespace

TEST(AgentState, ExclusiveRefusesASecondOperationOnTheSameRepository) {
    auto agent = make_agent();
    // Without `entered`, the second call could run before the first has taken the repository and
    // succeed. Without `release`, the first could finish too early, with the same result.
    std::promise<void> entered, release;
    auto first = std::async(std::launch::async, [&] {
        return agent->exclusive("repo", [&]() -> Result<int> {
            entered.set_value();
            release.get_future().wait();
            return 1;
        });
    });
    entered.get_future().wait();
    auto busy = agent->exclusive("repo", []() -> Result<int> { return 2; });
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, ErrorCode::RepoBusy);
    EXPECT_EQ(busy.error().message,
              "Ya hay otra operación en curso en este repositorio. Espera a que termine.");
    // The refusal is per key: "other" runs at once although "repo" is still held.
    auto other = agent->exclusive("other", []() -> Result<int> { return 3; });
    EXPECT_EQ(*other, 3);
    release.set_value();
    EXPECT_EQ(*first.get(), 1);
    // The key is free again once the first operation has returned, so the same name that was
    // refused above now runs and gives 4.
    EXPECT_EQ(*agent->exclusive("repo", []() -> Result<int> { return 4; }), 4);
}

TEST(AgentState, CancelReachesOnlyARunningOperation) {
    auto agent = make_agent();
    EXPECT_FALSE(agent->cancel("op"));
    auto r = agent->cancellable("op", [&](lumvane::core::CancelToken token) -> Result<bool> {
        // Cancelling twice is allowed: the second call also answers true because the operation is
        // still registered until its callback returns.
        EXPECT_TRUE(agent->cancel("op"));
        EXPECT_TRUE(agent->cancel("op"));
        return token.is_cancelled();
    });
    EXPECT_TRUE(*r);
    EXPECT_FALSE(agent->cancel("op"));

    // An operation that throws leaves no token behind either.
    EXPECT_THROW(agent->cancellable("op",
                                    [](lumvane::core::CancelToken) -> Result<bool> {
                                        throw std::runtime_error("fallo");
                                    }),
                 std::runtime_error);
    EXPECT_FALSE(agent->cancel("op"));
}

TEST(Params, Readers) {
    json p = {{"s", "x"},        {"n", 5},       {"neg", -1},    {"frac", 2.5},
              {"str", "50"},     {"b", true},    {"bs", "true"}, {"list", {"a", "b"}},
              {"bad", {"a", 1}}, {"rel", "a/b"}, {"path", "/x"}};
    EXPECT_EQ(*P::str(p, "s"), "x");
    // A value of the wrong type gets the same message as a missing one, and so do parameters that
    // are not an object.
    EXPECT_EQ(P::str(p, "n").error().message, "Falta el parámetro «n».");
    EXPECT_EQ(P::str(json::array(), "s").error().message, "Falta el parámetro «s».");
    EXPECT_EQ(P::usize(p, "n", 200), 5u);
    // Only a non-negative JSON integer is taken. For -1, 2.5 and the text "50" the reader gives
    // the fallback 200 and reports no error.
    EXPECT_EQ(P::usize(p, "neg", 200), 200u);
    EXPECT_EQ(P::usize(p, "frac", 200), 200u);
    EXPECT_EQ(P::usize(p, "str", 200), 200u);
    EXPECT_TRUE(P::boolean(p, "b", false));
    // The text "true" is not a boolean, so the fallback false comes back.
    EXPECT_FALSE(P::boolean(p, "bs", false));
    EXPECT_EQ(P::strings(p, "list")->size(), 2u);
    // One element that is not text, here the 1 after "a", makes the whole list fail instead of
    // being dropped.
    EXPECT_EQ(P::strings(p, "bad").error().message, "«bad» debe ser una lista de textos.");
    EXPECT_EQ(P::strings(p, "none").error().message, "«none» debe ser una lista de textos.");
    EXPECT_EQ(*P::path(p), "/x");
    // An empty path is still text, so it passes the type check and fails as not absolute. The
    // number 3 fails earlier, as a missing parameter.
    EXPECT_EQ(P::path(json{{"path", ""}}).error().message, "La ruta debe ser absoluta.");
    EXPECT_EQ(P::path(json{{"path", 3}}).error().message, "Falta el parámetro «path».");
}

// An operation id in flight keeps its token: a second operation under it is
// refused at once, and a cancel reaches the first.
TEST(AgentState, AnOperationIdInFlightIsRefused) {
    auto agent = make_agent();
    std::promise<void> entered, release;
    auto first = std::async(std::launch::async, [&] {
        return agent->cancellable("op", [&](const lumvane::core::CancelToken& t) -> Result<bool> {
            entered.set_value();
            release.get_future().wait();
            return t.is_cancelled();
        });
    });
    entered.get_future().wait();
    // Unlike a busy repository, a reused operation id is answered with InvalidParams.
    auto second = agent->cancellable(
        "op", [](const lumvane::core::CancelToken&) -> Result<bool> { return false; });
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(second.error().message, "Ya hay una operación en curso con este identificador.");
    // This must come before the release, because the first operation reads its token only after
    // waking. The true it returns shows that the refused call neither replaced nor removed that
    // token.
    EXPECT_TRUE(agent->cancel("op"));
    release.set_value();
    EXPECT_EQ(*first.get(), true);
    EXPECT_FALSE(agent->cancel("op"));
}
