#pragma once
// The output task of one run: the only reader of the program's output, the
// owner of the event channel, and the one that sees the program exit.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "assistant/cli/runner/claude_runner.h"
#include "base/supervised_run.h"

namespace lumvane::assistant::cli::runner {

class Output {
  public:
    Output(ClaudeRunner runner, const RunRequest& request, rt::Sender<Item> channel,
           std::shared_ptr<std::atomic<bool>> finished);

    // Bytes of standard output and standard error as they arrive (on the
    // thread that supervises the child).
    void output(std::string_view chunk);
    void errors(std::string_view chunk);
    // The child ended and its output was read (or abandoned).
    void end(const lumvane::base::Expected<lumvane::base::RunOutcome, std::string>& final);

  private:
    void line(std::string_view text);
    bool gate_line(const Json& record);
    void event(event::StreamEvent ev);
    void turn_end(const event::Finished& end);
    void suggestion(const std::string& text);
    void emit(Item item);

    ClaudeRunner runner_;
    std::function<bool(const Json& hook_input)> gate_;
    bool asks_suggestions_;
    std::optional<rt::Sender<Item>> channel_;
    std::shared_ptr<std::atomic<bool>> finished_;
    bool result_seen_ = false;
    bool awaiting_suggestion_ = false;
    bool before_start_ = true;
    const bool resumes_with_prompt_;
    bool foreign_turn_ = false;
    std::string pending_;  // bytes of a line not ended yet
    std::string errors_;   // the last bytes of standard error
};

// Standard error kept for the error text: its last 64 KiB.
inline constexpr size_t kSavedErrors = 64 * 1024;

// Why a run whose program does not take the engine's gate gets no message.
inline constexpr std::string_view kGateRefused =
    "esta versión de Claude Code no deja que Lumvane revise antes cada orden y cada archivo que "
    "pueden salir del repositorio, así que no se le ha enviado nada. Actualiza Claude Code.";

}  // namespace lumvane::assistant::cli::runner
