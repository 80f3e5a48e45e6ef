#pragma once

#include <atomic>
#include <memory>

namespace lumvane_core {

// A shared flag: set once by "operation.cancel", read by the running operation.
class CancelToken {
  public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    static CancelToken make() { return CancelToken(); }
    void cancel() const { flag_->store(true, std::memory_order_seq_cst); }
    bool is_cancelled() const { return flag_->load(std::memory_order_seq_cst); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace lumvane_core
