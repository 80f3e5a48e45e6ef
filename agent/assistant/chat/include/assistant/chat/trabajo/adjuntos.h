#pragma once
// Copying an attachment (a file, a link or a whole folder) into a chat
// workspace, with a limit on how much one attachment may bring.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/expected.h"

namespace engine::trabajo::adjuntos {

// Why a copy failed: the system's error, or an attachment past the limits.
struct FalloCopia {
    std::error_code codigo;
    std::string mensaje;
};

using Resultado = lumvane::base::Expected<lumvane::base::Unit, FalloCopia>;

// The running size of one attachment's copy.
struct Cuenta {
    static constexpr uint64_t kMaxEntradas = 2000;
    static constexpr uint64_t kMaxBytes = 209'715'200;  // 200 MiB

    uint64_t entries = 0;
    uint64_t bytes = 0;

    // Counts one more entry of `size` bytes; fails with "demasiado grande
    // para adjuntarlo" once a limit is passed.
    Resultado sumar(uint64_t size);
};

// Copies one entry and everything below it: folders are made anew, links are
// copied as links, regular files with their contents and permission bits.
// Anything else (a FIFO, a socket, a device) fails the copy: reading it could
// block for ever.
Resultado copiar_elemento(const std::filesystem::path& source, const std::filesystem::path& target,
                          Cuenta& cuenta);

}  // namespace engine::trabajo::adjuntos
