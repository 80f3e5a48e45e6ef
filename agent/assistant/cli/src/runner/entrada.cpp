// Messages to the program and the writer that owns its standard input.
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

#include "base/unique_fd.h"
#include "assistant/cli/runner/claude_runner.h"
#include "assistant/cli/runner/lineas.h"

namespace cc_cli::runner {

bool ClaudeRunner::send_message(const std::string& texto) const {
    std::string linea = lineas::mensaje_usuario(texto);
    std::optional<rt::Sender<Escritura>> entrada;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->estado;
        if (!e.acepta) return false;
        if (!e.entrada_lista) {
            e.en_cola.push_back(texto);
            e.retenidas.push_back(std::move(linea));
            return true;
        }
        if (!e.entrada) return false;
        e.en_cola.push_back(texto);
        entrada = e.entrada;
    }
    return entrada->send({Escritura::Linea{std::move(linea)}});
}

void ClaudeRunner::enviar_linea(std::string linea) const {
    std::optional<rt::Sender<Escritura>> entrada;
    {
        std::lock_guard lock(in_->mutex);
        entrada = in_->estado.entrada;
    }
    if (entrada) entrada->send({Escritura::Linea{std::move(linea)}});
}

void ClaudeRunner::send(const Json& valor) const {
    enviar_linea(lumvane::base::dump_compact(valor) + "\n");
}

void ClaudeRunner::control_request(std::string_view tipo, Json peticion) const {
    enviar_linea(lineas::peticion(tipo, std::move(peticion)));
}

void ClaudeRunner::interrupt() const {
    control_request("interrupt", lineas::interrupt());
}

void ClaudeRunner::set_model(const std::optional<std::string>& modelo) const {
    control_request("set-model", lineas::set_model(modelo));
}

void ClaudeRunner::set_permission_mode(std::string_view modo) const {
    control_request("set-permission-mode", lineas::set_permission_mode(modo));
}

void ClaudeRunner::set_remote_control(bool activo, const std::optional<std::string>& nombre) const {
    enviar_linea(lineas::control_remoto(activo, nombre));
}

void ClaudeRunner::end_remote_control() const {
    {
        std::lock_guard lock(in_->mutex);
        in_->estado.persistente = false;
        in_->estado.acepta = false;
    }
    set_remote_control(false, std::nullopt);
    close_input();
}

void ClaudeRunner::respond(std::string_view request_id, bool permitir,
                           std::string_view entrada_json,
                           const std::optional<std::string>& mensaje) const {
    enviar_linea(lineas::respuesta(request_id, permitir, entrada_json, mensaje));
}

void ClaudeRunner::close_input() const {
    std::optional<rt::Sender<Escritura>> entrada;
    {
        std::lock_guard lock(in_->mutex);
        entrada = std::exchange(in_->estado.entrada, std::nullopt);
    }
    if (entrada) entrada->send({Escritura::Fin{}});
}

// The only writer of the program's standard input: whole lines in channel
// order; a line that cannot be written is dropped. Ends at the end marker or
// when every sender is gone; closing the pipe gives the program end of input.
rt::Async<void> escritor(lumvane::base::UniqueFd tuberia, rt::Receiver<Escritura> items) {
    asio::posix::stream_descriptor pipa(co_await asio::this_coro::executor, tuberia.release());
    while (auto item = co_await items.recv()) {
        auto* linea = std::get_if<Escritura::Linea>(&item->que);
        if (!linea) break;
        std::error_code error;
        // async_write retries interrupted and partial writes and waits while
        // the pipe is full; an error (the program stopped reading) drops
        // the rest of this line only.
        co_await asio::async_write(pipa, asio::buffer(linea->bytes),
                                   asio::redirect_error(asio::use_awaitable, error));
    }
}

}  // namespace cc_cli::runner
