#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup.h"

int main(int argc, char** argv) {
    // A closed standard output must be an ordinary write error, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    // SIGTERM, SIGINT, SIGHUP (a closed terminal) and SIGQUIT end the engine
    // as "agent.shutdown" does, stopping every child run, instead of leaving
    // git and its ssh running (or dumping core): they are blocked in every
    // thread (set before the first one starts) and read from a descriptor by
    // the read loop. Children start with them unblocked.
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&stop, sig);
    int stop_fd = -1;
    if (::pthread_sigmask(SIG_BLOCK, &stop, nullptr) == 0) {
        stop_fd = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
        // Without the descriptor the signals keep their usual effect.
        if (stop_fd < 0) ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = lumvane::host::run_engine(args, stdin, stdout, stop_fd);
    // Detached background work (the commit-graph warm-up) may still run: end
    // without static destructors so it never meets torn-down globals.
    std::fflush(nullptr);
    std::_Exit(status);
}
