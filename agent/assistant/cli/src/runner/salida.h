#pragma once
// The output task of one run: the only reader of the program's output, the
// owner of the event channel, and the one that sees the program exit.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/supervised_run.h"
#include "assistant/cli/runner/claude_runner.h"

namespace cc_cli::runner {

class Salida {
  public:
    Salida(ClaudeRunner runner, const RunRequest& request, rt::Sender<Item> canal,
           std::shared_ptr<std::atomic<bool>> terminado);

    // Bytes of standard output and standard error as they arrive (on the
    // thread that supervises the child).
    void salida(std::string_view trozo);
    void errores(std::string_view trozo);
    // The child ended and its output was read (or abandoned).
    void fin(const lumvane::base::Expected<lumvane::base::RunOutcome, std::string>& final);

  private:
    void linea(std::string_view texto);
    void evento(evento::StreamEvent ev);
    void fin_de_turno(const evento::Finished& fin);
    void sugerencia(const std::string& texto);
    void emitir(Item item);

    ClaudeRunner runner_;
    bool pide_sugerencias_;
    std::optional<rt::Sender<Item>> canal_;
    std::shared_ptr<std::atomic<bool>> terminado_;
    bool resultado_visto_ = false;
    bool espera_sugerencia_ = false;
    bool antes_de_inicio_ = true;
    const bool reanuda_con_prompt_;
    bool turno_ajeno_ = false;
    std::string pendiente_;  // bytes of a line not ended yet
    std::string errores_;    // the last bytes of standard error
};

// Standard error kept for the error text: its last 64 KiB.
inline constexpr size_t kErroresGuardados = 64 * 1024;

}  // namespace cc_cli::runner
