// Request lines read from a pipe in chunks: framing, the UTF-8 check, and
// whether more input already waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport.h"

using lumvane::host::LineReader;

namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        close_write();
        ::close(fds[0]);
    }
    void write(const std::string& text) {
        ASSERT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void close_write() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// Every line the reader gives for `input`, written from another thread so
// that it may exceed the pipe's capacity.
std::vector<std::string> lines_of(const std::string& input) {
    Pipe p;
    std::thread writer([&] {
        p.write(input);
        p.close_write();
    });
    LineReader reader(p.fds[0]);
    std::vector<std::string> lines;
    while (auto line = reader.next()) lines.push_back(*line);
    writer.join();
    EXPECT_FALSE(reader.next().has_value());
    return lines;
}

}  // namespace

TEST(LineReader, FramesLinesAcrossChunks) {
    const std::string longer(200000, 'x');
    const std::string at_edge(64 * 1024 - 1, 'y');
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\n", {"a", "b"}},
        {"a\n\r\n\n", {"a", "", ""}},
        {"b\rc\n\r\r\n", {"b\rc", "\r"}},
        {"sin fin", {"sin fin"}},
        {"", {}},
        {longer + "\n" + at_edge + "\r\n" + at_edge + "\nfin", {longer, at_edge, at_edge, "fin"}},
        // A line that is not UTF-8 ends the input; nothing after it counts.
        {"ok\n\xff\xfe\nluego\n", {"ok"}},
        {"ñ\n" + longer + "\xc3", {"ñ"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_of(c.input), c.lines) << c.input.substr(0, 20);
    }
}

TEST(LineReader, TellsWhetherMoreInputWaits) {
    Pipe p;
    LineReader reader(p.fds[0]);
    p.write("1\n2\n");
    EXPECT_EQ(reader.next(), "1");
    EXPECT_TRUE(reader.more_waiting());
    EXPECT_EQ(reader.next(), "2");
    EXPECT_FALSE(reader.more_waiting());
    p.write("3");
    EXPECT_TRUE(reader.more_waiting());
    p.close_write();
    EXPECT_EQ(reader.next(), "3");
    EXPECT_FALSE(reader.more_waiting());
    EXPECT_FALSE(reader.next().has_value());
}
