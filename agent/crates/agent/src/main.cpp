#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "startup.h"

int main(int argc, char** argv) {
    // A closed standard output must be an ordinary write error, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return lumvane_agent::run_engine(args, stdin, stdout);
}
