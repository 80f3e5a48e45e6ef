#pragma once
// A move-only callable without arguments: what the blocking pool runs and
// what parked waiters hold (completion handlers cannot be copied).

#include <memory>
#include <utility>

namespace lumvane::base::rt {

class Job {
  public:
    Job() = default;
    template <class F>
    explicit Job(F f) : f_(std::make_unique<Impl<F>>(std::move(f))) {}
    explicit operator bool() const { return f_ != nullptr; }
    void operator()() { f_->call(); }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual void call() = 0;
    };
    template <class F>
    struct Impl : Base {
        explicit Impl(F f) : f(std::move(f)) {}
        void call() override { f(); }
        F f;
    };
    std::unique_ptr<Base> f_;
};

}  // namespace lumvane::base::rt
