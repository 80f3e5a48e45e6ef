/*
 * Copies a file, a link or a whole folder tree to a new place, under a limit on entries and bytes.
 * One count is handed down through the recursion, so the limit covers the whole tree and not each
 * folder. The first failure ends the copy, and what was already written stays at the target.
 */
#include "assistant/chat/trabajo/adjuntos.h"

#include <sys/stat.h>

namespace engine::trabajo::adjuntos {

namespace fs = std::filesystem;
using lumvane::base::unexpected;
using lumvane::base::Unit;

namespace {

Resultado fallo(std::error_code ec) {
    return unexpected(FalloCopia{ec, ec.message()});
}

}  // namespace

Resultado Cuenta::sumar(uint64_t size) {
    entries += 1;
    bytes += size;
    // Reaching a limit exactly still passes; only going over it fails.
    if (entries > kMaxEntradas || bytes > kMaxBytes)
        return unexpected(FalloCopia{std::make_error_code(std::errc::io_error),
                                     "demasiado grande para adjuntarlo"});
    return Unit{};
}

Resultado copiar_elemento(const fs::path& source, const fs::path& target, Cuenta& cuenta) {
    std::error_code ec;
    fs::file_status estado = fs::symlink_status(source, ec);
    if (ec) return fallo(ec);
    if (!fs::exists(estado))
        return fallo(std::make_error_code(std::errc::no_such_file_or_directory));

    if (fs::is_directory(estado)) {
        // Folders and links add an entry of zero bytes, so a tree without data can still hit the
        // entry limit.
        if (auto r = cuenta.sumar(0); !r) return r;
        // An existing folder gives false with no error code; it is reported as file_exists instead
        // of being merged into.
        if (!fs::create_directory(target, ec) || ec)
            return fallo(ec ? ec : std::make_error_code(std::errc::file_exists));
        fs::directory_iterator it(source, ec);
        if (ec) return fallo(ec);
        for (fs::directory_iterator fin; it != fin; it.increment(ec)) {
            if (ec) return fallo(ec);
            if (auto r = copiar_elemento(it->path(), target / it->path().filename(), cuenta); !r)
                return r;
        }
        // A failed increment turns the iterator into the end one, so the loop stops and the error
        // shows only here.
        if (ec) return fallo(ec);
        return Unit{};
    }

    if (fs::is_symlink(estado)) {
        if (auto r = cuenta.sumar(0); !r) return r;
        fs::path destino = fs::read_symlink(source, ec);
        if (ec) return fallo(ec);
        fs::create_symlink(destino, target, ec);
        if (ec) return fallo(ec);
        return Unit{};
    }

    if (!fs::is_regular_file(estado))
        return fallo(std::make_error_code(std::errc::operation_not_supported));
    uintmax_t size = fs::file_size(source, ec);
    if (ec) return fallo(ec);
    // Counted before copying, so a file over the limit is never written.
    if (auto r = cuenta.sumar(size); !r) return r;
    fs::copy_file(source, target, fs::copy_options::none, ec);
    if (ec) return fallo(ec);
    return Unit{};
}

}  // namespace engine::trabajo::adjuntos
