// The method switch and the operation id of a request.
#include <gtest/gtest.h>

#include "agent.h"
#include "handlers/dispatch.h"
#include "server.h"

using namespace lumvane::host;

// Names that match only in part are in transcripts/unknown-methods.txt.
TEST(Dispatch, HelloWithoutGitAndTheRowThatEndsTheSession) {
    auto agent = std::make_shared<Agent>(
        "/datos", std::move(*lumvane::core::Store::open(":memory:")),
        lumvane::core::Error::make(ErrorCode::GitNotFound, "sin git"),
        lumvane::core::GitHub::from_env(), std::make_shared<OutputWriter>(stdout));
    ASSERT_TRUE(handlers::dispatch(agent, "agent.hello", nullptr, ""));
    // "agent.shutdown" is a row that the read loop answers itself.
    const handlers::Method* shutdown = handlers::find_method("agent.shutdown");
    ASSERT_NE(shutdown, nullptr);
    EXPECT_EQ(shutdown->kind, handlers::Method::Kind::EndsSession);
    EXPECT_NE(handlers::find_method("agent.hello")->kind, handlers::Method::Kind::EndsSession);
}

TEST(Link, OperationIdIsTheIdAsText) {
    EXPECT_EQ(operation_id(std::nullopt), "");
    EXPECT_EQ(operation_id(json("a-b")), "a-b");
    EXPECT_EQ(operation_id(json(42)), "42");
    EXPECT_EQ(operation_id(json(nullptr)), "null");
    EXPECT_EQ(operation_id(json(true)), "true");
    EXPECT_EQ(operation_id(json({{"b", 1}, {"a", "«x»"}})), "{\"a\":\"«x»\",\"b\":1}");
}
