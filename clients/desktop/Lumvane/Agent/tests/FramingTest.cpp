/*
 * Checks how incoming bytes become lines, and how one line becomes a message. The first tests feed
 * LineBuffer the same bytes cut in different ways and expect the same lines back. The others hand
 * ready-made lines to parseIncomingLine, whose variant holds nothing usable at index 0, or else a
 * notification or a response. The two halves are tested apart: no test passes the buffer's output
 * on to the parser.
 */
#include <gtest/gtest.h>

#include "Lumvane/Agent/IncomingMessage.h"
#include "Lumvane/Agent/LineBuffer.h"
#include "TestSupport.h"

namespace lumvane::app {
namespace {

// One buffer serves the whole list, so bytes left over from one chunk join the next. A tail
// without a line feed would be missing from the result.
QList<QByteArray> feed(const QList<QByteArray>& chunks) {
    LineBuffer buffer;
    QList<QByteArray> lines;
    for (const QByteArray& chunk : chunks) lines += buffer.append(chunk);
    return lines;
}

TEST(LineBuffer, ChunkingNeverChangesTheLines) {
    // Only the line feed is cut off: the blank line stays as an empty entry and the third line
    // keeps its carriage return.
    const QList<QByteArray> expected{"{\"a\":1}", "", "{\"b\":2}\r", "tail"};
    const QByteArray whole = "{\"a\":1}\n\n{\"b\":2}\r\ntail\n";
    EXPECT_EQ(feed({whole}), expected);
    QList<QByteArray> bytes;
    for (char c : whole) bytes.push_back(QByteArray(1, c));
    EXPECT_EQ(feed(bytes), expected);
    // The middle chunk completes two lines and starts a third, so a single append has to return
    // more than one line and still keep the rest.
    EXPECT_EQ(feed({"{\"a\":", "1}\n\n{\"b", "\":2}\r\nta", "il\n"}), expected);
}

TEST(LineBuffer, KeepsAnUnfinishedLineUntilItsLineFeed) {
    LineBuffer buffer;
    EXPECT_TRUE(buffer.append("part").isEmpty());
    EXPECT_EQ(buffer.append("ial\nnext"), QList<QByteArray>{"partial"});
    buffer.clear();  // a new engine process starts with nothing left over
    EXPECT_EQ(buffer.append("fresh\n"), QList<QByteArray>{"fresh"});
}

TEST(IncomingMessage, UnusableLinesAreNothing) {
    for (const char* line : {"", "not json", "[1,2]", "\"text\"", "{\"id\":7,\"result\":1}",
                             "{\"id\":null,\"error\":{\"code\":-32700}}", "{\"result\":1}"}) {
        EXPECT_EQ(parseIncomingLine(line).index(), 0u) << line;
    }
}

TEST(IncomingMessage, MethodMakesANotificationEvenWithAnId) {
    const auto message =
        parseIncomingLine(R"({"id":"X","method":"operation.progress","params":{"stage":"s"}})");
    const auto* notification = std::get_if<IncomingNotification>(&message);
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(notification->method, "operation.progress");
    EXPECT_EQ(notification->params, (Json{{"stage", "s"}}));
    // A notification needs its params: the same method without them gives nothing.
    EXPECT_EQ(parseIncomingLine(R"({"method":"operation.progress"})").index(), 0u);
}

TEST(IncomingMessage, ResultOfAResponse) {
    struct Case {
        const char* line;
        Json result;
    };
    // A response with no result succeeds with a null value, and an error that is plain text does
    // not turn a present result into a failure.
    const Case cases[] = {
        {R"({"id":"A","jsonrpc":"2.0"})", Json()},
        {R"({"id":"A","result":true})", Json(true)},
        {R"({"error":"odd","id":"A","result":{"ok":true}})", Json{{"ok", true}}},
    };
    for (const Case& c : cases) {
        const auto message = parseIncomingLine(c.line);
        const auto* response = std::get_if<IncomingResponse>(&message);
        ASSERT_NE(response, nullptr) << c.line;
        EXPECT_EQ(response->id, "A");
        ASSERT_TRUE(response->outcome.ok()) << c.line;
        EXPECT_EQ(response->outcome.value(), c.result) << c.line;
    }
}

}  // namespace
}  // namespace lumvane::app
