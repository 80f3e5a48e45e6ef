#pragma once

// Lets the owner of a running task ask it to stop at its next check. Copies share one flag:
// the task keeps a copy, the owner (a screen, for as long as it lives) cancels through its own.

#include <memory>

namespace lumvane::app {

class TaskCancellation {
  public:
    void cancel() { *cancelled_ = true; }
    bool isCancelled() const { return *cancelled_; }

  private:
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace lumvane::app
