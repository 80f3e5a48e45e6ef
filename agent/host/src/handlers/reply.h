#pragma once
// A method's answer: a document, or a large record kept as it is and written
// field by field only when the response line goes out, in small chunks, so
// that it is never built as a document nor held whole as text.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "agent.h"
#include "base/json_empty.h"
#include "base/json_writer.h"

namespace lumvane::host::handlers {

class Reply {
  public:
    Reply(json document) : document_(std::move(document)) {}
    Reply(const Reply&) = default;
    Reply(Reply&&) = default;
    Reply& operator=(const Reply&) = default;
    Reply& operator=(Reply&&) = default;
    // The document is emptied first: destroyed whole, it would allocate, and
    // with no memory left (an answer that could not be written) that ends the
    // engine.
    ~Reply() { lumvane::base::empty_without_allocating(document_); }

    // The record, written with its `write_json` when the answer is sent.
    template <class T>
    static Reply record(T value) {
        Reply r(nullptr);
        auto kept = std::make_shared<const T>(std::move(value));
        r.write_ = [kept](lumvane::base::JsonWriter& w) { write_json(w, *kept); };
        return r;
    }

    // Its JSON, given to the writer.
    void write(lumvane::base::JsonWriter& w) const {
        if (write_) {
            write_(w);
        } else {
            w.value(document_);
        }
    }
    // The answer as a document (what in-process callers inspect).
    json document() const {
        if (!write_) return document_;
        std::string text;
        lumvane::base::JsonWriter w(text);
        write_(w);
        return json::parse(text);
    }

  private:
    json document_;
    std::function<void(lumvane::base::JsonWriter&)> write_;
};

// A record with its `write_json`, or its error.
template <class T>
Result<Reply> written(Result<T>&& result) {
    if (!result) return std::move(result).error();
    return Reply::record(std::move(*result));
}

}  // namespace lumvane::host::handlers
