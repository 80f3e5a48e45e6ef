#pragma once
// Starting the claude program (a run or a probe) through the one supervised
// child run, retrying while its file is busy being written.

#include <chrono>
#include <functional>
#include <string>

#include "base/expected.h"
#include "base/supervised_run.h"

namespace cc_cli::proceso {

// Blocks the calling thread; tests record the waits instead.
using Dormir = std::function<void(std::chrono::milliseconds)>;
void dormir_de_verdad(std::chrono::milliseconds espera);

// Starts `orden`. A start refused with ETXTBSY (the program file is still
// open for writing, as right after an update) is retried after 10 ms, then
// 20 ms, … up to 200 ms: at most 21 attempts. Any other error, or the last
// failure, is the operating system's text.
lumvane::base::Expected<lumvane::base::SupervisedChild, std::string> reintentando(
    const lumvane::base::Supervision& orden, const Dormir& dormir = dormir_de_verdad);

}  // namespace cc_cli::proceso
