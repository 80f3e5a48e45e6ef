// The request loop of the engine, in-process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent.h"
#include "server.h"

using namespace lumvane::host;

// A request whose thread cannot start is answered INTERNAL; the engine goes
// on serving and still answers "agent.shutdown".
TEST(Server, ARequestThreadThatCannotStartAnswersInternal) {
    std::string input =
        "{\"id\":1,\"method\":\"agent.hello\"}\n"
        "{\"method\":\"agent.hello\"}\n"
        "{\"id\":2,\"method\":\"agent.shutdown\"}\n";
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::write(in[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(in[1]);
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    auto agent = std::make_shared<Agent>(
        "/tmp", std::move(*lumvane::core::Store::open(":memory:")),
        lumvane::core::Error::make(ErrorCode::GitNotFound, "no git"),
        lumvane::core::GitHub::from_env(), std::make_shared<OutputWriter>(out));
    LineReader reader(in[0]);
    // No system grants a stack this large.
    serve(agent, reader, ServeOptions{.request_stack = size_t(1) << 62});
    std::rewind(out);
    std::vector<json> lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, out)) lines.push_back(json::parse(buf));
    ::close(in[0]);
    std::fclose(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["id"], 1);
    EXPECT_EQ(lines[0]["error"]["data"]["kind"], "INTERNAL");
    EXPECT_TRUE(lines[0]["error"]["message"].get<std::string>().starts_with(
        "No se pudo atender la petición: "));
    EXPECT_EQ(lines[1], json({{"id", 2}, {"jsonrpc", "2.0"}, {"result", {{"ok", true}}}}));
}
