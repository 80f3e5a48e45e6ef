#pragma once
// A method's answer: a document, or a large record that the method already
// wrote as JSON text, which then goes out without being built as a document.

#include <string>
#include <utility>

#include "agent.h"
#include "base/json_writer.h"

namespace lumvane_agent::handlers {

class Reply {
  public:
    Reply(json document) : document_(std::move(document)) {}

    // `write(w)` gives the record's JSON to the writer.
    template <class Write>
    static Reply written(Write&& write) {
        Reply r(nullptr);
        lumvane::base::JsonWriter w(r.text_);
        write(w);
        r.written_ = true;
        return r;
    }

    // Its JSON, appended to the writer's output.
    void write(lumvane::base::JsonWriter& w) const {
        if (written_) {
            w.raw(text_);
        } else {
            w.value(document_);
        }
    }
    // The text already written; nullptr for a document.
    const std::string* text() const { return written_ ? &text_ : nullptr; }
    // The answer as a document (what in-process callers inspect).
    json document() const { return written_ ? json::parse(text_) : document_; }

  private:
    json document_;
    std::string text_;
    bool written_ = false;
};

// A record with its `write_json`, or its error.
template <class T>
Result<Reply> written(Result<T>&& result) {
    if (!result) return std::move(result).error();
    return Reply::written([&](lumvane::base::JsonWriter& w) { write_json(w, *result); });
}

}  // namespace lumvane_agent::handlers
