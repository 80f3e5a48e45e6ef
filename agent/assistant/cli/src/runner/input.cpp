// Messages to the program and the writer that owns its standard input.
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

#include "assistant/cli/runner/claude_runner.h"
#include "assistant/cli/runner/lines.h"
#include "base/unique_fd.h"

namespace lumvane::assistant::cli::runner {

bool ClaudeRunner::send_message(const std::string& text) const {
    std::string line = lines::user_message(text);
    std::optional<rt::Sender<Write>> input;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->state;
        if (!e.accepts) return false;
        if (!e.input_list) {
            e.queued.push_back(text);
            e.held.push_back(std::move(line));
            return true;
        }
        if (!e.input) return false;
        e.queued.push_back(text);
        input = e.input;
    }
    return input->send({Write::Line{std::move(line)}});
}

void ClaudeRunner::send_line(std::string line) const {
    std::optional<rt::Sender<Write>> input;
    {
        std::lock_guard lock(in_->mutex);
        input = in_->state.input;
    }
    if (input) input->send({Write::Line{std::move(line)}});
}

void ClaudeRunner::send(const Json& value) const {
    send_line(lumvane::base::dump_compact(value) + "\n");
}

void ClaudeRunner::control_request(std::string_view kind, Json request_) const {
    send_line(lines::request_(kind, std::move(request_)));
}

void ClaudeRunner::interrupt() const {
    control_request("interrupt", lines::interrupt());
}

void ClaudeRunner::set_model(const std::optional<std::string>& model) const {
    control_request("set-model", lines::set_model(model));
}

void ClaudeRunner::set_permission_mode(std::string_view mode) const {
    control_request("set-permission-mode", lines::set_permission_mode(mode));
}

void ClaudeRunner::set_remote_control(bool active, const std::optional<std::string>& name) const {
    send_line(lines::remote_control(active, name));
}

void ClaudeRunner::end_remote_control() const {
    {
        std::lock_guard lock(in_->mutex);
        in_->state.persistent = false;
        in_->state.accepts = false;
    }
    set_remote_control(false, std::nullopt);
    close_input();
}

void ClaudeRunner::respond(std::string_view request_id, bool allow, std::string_view json_input,
                           const std::optional<std::string>& message) const {
    send_line(lines::answer(request_id, allow, json_input, message));
}

void ClaudeRunner::answer_gate(std::string_view request_id, std::optional<bool> ask) const {
    send_line(ask ? lines::gate_answer(request_id, *ask) : lines::gate_error(request_id));
}

void ClaudeRunner::open_input() const {
    std::optional<rt::Sender<Write>> input;
    std::optional<std::string> first;
    std::vector<std::string> held;
    {
        std::lock_guard lock(in_->mutex);
        auto& e = in_->state;
        e.input_list = true;
        first = std::exchange(e.behind_gate, std::nullopt);
        held.swap(e.held);
        input = e.input;
    }
    if (!input) return;
    if (first) input->send({Write::Line{std::move(*first)}});
    for (auto& line : held) input->send({Write::Line{std::move(line)}});
}

void ClaudeRunner::close_input() const {
    std::optional<rt::Sender<Write>> input;
    {
        std::lock_guard lock(in_->mutex);
        input = std::exchange(in_->state.input, std::nullopt);
    }
    if (input) input->send({Write::End{}});
}

// The only writer of the program's standard input: whole lines in channel
// order; a line that cannot be written is dropped. Ends at the end marker or
// when every sender is gone; closing the pipe gives the program end of input.
rt::Async<void> writer(lumvane::base::UniqueFd pipe_fd, rt::Receiver<Write> items) {
    asio::posix::stream_descriptor pipe(co_await asio::this_coro::executor, pipe_fd.release());
    while (auto item = co_await items.recv()) {
        auto* line = std::get_if<Write::Line>(&item->what);
        if (!line) break;
        std::error_code error;
        // async_write retries interrupted and partial writes and waits while
        // the pipe is full; an error (the program stopped reading) drops
        // the rest of this line only.
        co_await asio::async_write(pipe, asio::buffer(line->bytes),
                                   asio::redirect_error(asio::use_awaitable, error));
    }
}

}  // namespace lumvane::assistant::cli::runner
