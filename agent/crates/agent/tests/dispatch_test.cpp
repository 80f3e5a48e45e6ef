// The method switch and the operation id of a request.
#include <gtest/gtest.h>

#include "agent.h"
#include "handlers/dispatch.h"
#include "link.h"

using namespace lumvane_agent;

TEST(Dispatch, NamesMatchOnlyWhole) {
    auto agent = std::make_shared<Agent>(
        "/datos", std::move(*lumvane_core::Store::open(":memory:")),
        lumvane_core::Error::make(ErrorCode::GitNotFound, "sin git"),
        lumvane_core::GitHub::from_env(), std::make_shared<OutputWriter>(stdout));
    ASSERT_TRUE(handlers::dispatch(agent, "agent.hello", nullptr, ""));
    // The read loop answers "agent.shutdown"; the table does not know it.
    for (const char* name :
         {"Agent.hello", "agent.hello ", " agent.hello", "agent", "", "agent.shutdown"}) {
        auto r = handlers::dispatch(agent, name, json::object(), "");
        ASSERT_FALSE(r) << name;
        EXPECT_TRUE(handlers::is_method_not_found(r.error())) << name;
    }
    // Only the exact marker is an unknown method.
    EXPECT_FALSE(handlers::is_method_not_found(
        Error::make(ErrorCode::Internal, "__method_not_found").with_detail("x")));
    EXPECT_FALSE(handlers::is_method_not_found(Error::make(ErrorCode::Internal, "otro")));
}

TEST(Link, OperationIdIsTheIdAsText) {
    EXPECT_EQ(operation_id(std::nullopt), "");
    EXPECT_EQ(operation_id(json("a-b")), "a-b");
    EXPECT_EQ(operation_id(json(42)), "42");
    EXPECT_EQ(operation_id(json(nullptr)), "null");
    EXPECT_EQ(operation_id(json(true)), "true");
    EXPECT_EQ(operation_id(json({{"b", 1}, {"a", "«x»"}})), "{\"a\":\"«x»\",\"b\":1}");
}
