#pragma once
// A shared cancel flag: set once from any thread, read by the running work.
// A token may be linked to others (an operation's token to the engine's stop
// token): it reads as cancelled when it or any token it is linked to is set.

#include <atomic>
#include <memory>
#include <vector>

namespace lumvane::base {

class CancelToken {
  public:
    CancelToken() : node_(std::make_shared<Node>()) {}
    static CancelToken make() { return CancelToken(); }
    // A fresh token that also reads every one of `parents`.
    static CancelToken linked(std::initializer_list<CancelToken> parents) {
        CancelToken t;
        for (const auto& p : parents) t.node_->parents.push_back(p.node_);
        return t;
    }

    // Sets this token's own flag; tokens linked to it see it too.
    void cancel() const { node_->flag.store(true, std::memory_order_seq_cst); }
    bool is_cancelled() const { return node_->is_set(); }

  private:
    struct Node {
        std::atomic<bool> flag{false};
        std::vector<std::shared_ptr<const Node>> parents;  // fixed once made
        bool is_set() const {
            if (flag.load(std::memory_order_seq_cst)) return true;
            for (const auto& p : parents)
                if (p->is_set()) return true;
            return false;
        }
    };
    std::shared_ptr<Node> node_;
};

}  // namespace lumvane::base
