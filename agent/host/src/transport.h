#pragma once
// The engine's side of the wire: request lines in (framing and the UTF-8
// check) and the one locked writer every output line goes through.

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace lumvane::host {

// Reads request lines from a file descriptor, in large chunks: a line ends at
// "\n", one "\r" before it goes too, and a last line without "\n" counts.
class LineReader {
  public:
    // `stop_fd`: when it becomes readable (a signalfd for the signals that
    // end the engine), the input ends there, as at "agent.shutdown"; a line
    // not yet complete is dropped. Its pending signals are consumed. -1: none.
    explicit LineReader(int fd, int stop_fd = -1) : fd_(fd), stop_fd_(stop_fd) {}
    // The next line; nothing at end of input, on a read error or at a line
    // that is not valid UTF-8 (all three end the input alike).
    // Running out of memory throws std::bad_alloc, the line left unread.
    std::optional<std::string> next();
    // Drops the line next() could not hold: what of it is here, and the
    // rest of it as it comes.
    void drop_line();
    // True when more input is already here: read and not yet taken, or
    // readable without waiting (the end of input counts too).
    bool more_waiting() const;

  private:
    // Appends one read's worth; false at end of input or on a read error.
    bool fill();

    int fd_;
    int stop_fd_;
    bool stopped_ = false;
    std::string buffer_;
    size_t start_ = 0;    // where the next line begins
    size_t scanned_ = 0;  // bytes from start_ already known to hold no "\n"
    bool ended_ = false;
    bool dropping_ = false;  // the line being read is dropped up to its "\n"
};

// Values nested deeper than this are refused like any text that is not JSON:
// building, copying and writing a value recurse once per level, and a line
// of a few hundred thousand brackets would overflow the stack.
inline constexpr size_t kMaxNesting = 512;

// One request line as a JSON value; a discarded value when the line is not
// one JSON value or nests deeper than kMaxNesting.
lumvane::base::json parse_line(std::string_view line);

// A lock around standard output: every line the engine writes passes here, so
// lines from different threads never interleave.
class OutputWriter {
  public:
    explicit OutputWriter(std::FILE* stream) : stream_(stream) {}
    // One compact JSON line, flushed; write errors (a closed pipe) are ignored.
    void send(const lumvane::base::json& value);

    // One line written in pieces while it holds the lock: its JSON text
    // through `put`, then, when it ends, "\n" and a flush.
    class Line {
      public:
        explicit Line(OutputWriter& out) : out_(out), lock_(out.m_) {}
        ~Line();
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;
        void put(std::string_view piece);

      private:
        OutputWriter& out_;
        std::lock_guard<std::mutex> lock_;
    };

  private:
    std::mutex m_;
    std::FILE* stream_;
};

using Output = std::shared_ptr<OutputWriter>;

}  // namespace lumvane::host
