#pragma once
// Shell commands that finish a piece of work: pushing, merging, closing an
// issue.

#include <string_view>

namespace engine::actividad::fin_de_tarea {

// A compiled pattern, shared read-only by every chat.
class Patron {
  public:
    virtual ~Patron() = default;
    // Whether the pattern matches anywhere in `text` (UTF-8).
    virtual bool buscar(std::string_view text) const = 0;
};

// The end-of-task command pattern, built on first use.
const Patron& FIN();

}  // namespace engine::actividad::fin_de_tarea
