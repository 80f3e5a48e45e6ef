#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup.h"

int main(int argc, char** argv) {
    // A closed standard output must be an ordinary write error, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = lumvane::host::run_engine(args, stdin, stdout);
    // Detached background work (the commit-graph warm-up) may still run: end
    // without static destructors so it never meets torn-down globals.
    std::fflush(nullptr);
    std::_Exit(status);
}
