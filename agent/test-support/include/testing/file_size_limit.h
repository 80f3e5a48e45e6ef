#pragma once
// A real write failure without a small disk: while alive, this process and
// the children it starts cannot grow a file past `bytes` (writes fail with
// EFBIG instead of the signal the kernel would send).

#include <signal.h>
#include <sys/resource.h>

namespace lumvane::testing {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {bytes, old_limit_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        ::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit old_limit_ {};
    sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace lumvane::testing
