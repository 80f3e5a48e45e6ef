/*
 * Starts a supervised child process and tries again, with growing pauses, while the start fails
 * because the executable is still open for writing.
 */
#include "assistant/cli/proceso.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace cc_cli::proceso {

void dormir_de_verdad(std::chrono::milliseconds espera) {
    std::this_thread::sleep_for(espera);
}

lumvane::base::Expected<lumvane::base::SupervisedChild, std::string> reintentando(
    const lumvane::base::Supervision& orden, const Dormir& dormir) {
    // The process layer reports the start error as strerror's text.
    const std::string ocupado = std::strerror(ETXTBSY);
    // Counts the tries after the first: 21 starts at most, with pauses of 10, 20 and so on to 200
    // ms, 2.1 s together.
    constexpr int kReintentos = 20;
    for (int reintento = 0;; ++reintento) {
        auto hijo = lumvane::base::SupervisedChild::start(orden);
        if (hijo || hijo.error() != ocupado || reintento == kReintentos) return hijo;
        dormir(std::chrono::milliseconds(10 * (reintento + 1)));
    }
}

}  // namespace cc_cli::proceso
