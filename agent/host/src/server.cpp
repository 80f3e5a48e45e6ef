#include "server.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "assistant/service/claude.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/text.h"
#include "handlers/dispatch.h"

namespace lumvane::host {

std::string operation_id(const std::optional<json>& id) {
    if (!id) return "";
    if (id->is_string()) return id->get<std::string>();
    return lumvane::base::dump_compact(*id);
}

json error_response(const json& id, const Error& e) {
    json detail = e.detail ? json(*e.detail) : json(nullptr);
    int code = e.code == ErrorCode::InvalidParams ? -32602 : -32000;
    return json{{"error",
                 {{"code", code},
                  {"data", {{"detail", detail}, {"kind", lumvane::core::wire_name(e.code)}}},
                  {"message", e.message}}},
                {"id", id},
                {"jsonrpc", "2.0"}};
}

json unknown_method_response(const json& id, const std::string& method) {
    return json{{"error", {{"code", -32601}, {"message", "Método desconocido: " + method}}},
                {"id", id},
                {"jsonrpc", "2.0"}};
}

json invalid_request_response(const json& id) {
    return json{{"error", {{"code", -32600}, {"message", "Petición no válida"}}},
                {"id", id},
                {"jsonrpc", "2.0"}};
}

json parse_error_response() {
    return json{{"error", {{"code", -32700}, {"message", "JSON no válido"}}},
                {"id", nullptr},
                {"jsonrpc", "2.0"}};
}

void send_success(const AgentPtr& agent, const json& id, const handlers::Reply& result) {
    // An answer is written outside the output lock while it fits in one
    // piece, so that other lines never wait for it to be encoded; a larger
    // one takes the lock at its first full piece and goes out in pieces of
    // this size, never held whole.
    constexpr size_t kChunk = 256 * 1024;
    std::string buffer;
    std::optional<OutputWriter::Line> line;
    lumvane::base::JsonWriter w(buffer);
    w.spill_every(kChunk, [&](std::string_view piece) {
        if (!line) line.emplace(*agent->out);
        line->put(piece);
    });
    w.begin_object();
    w.key("id");
    w.value(id);
    w.key("jsonrpc");
    w.string("2.0");
    w.key("result");
    result.write(w);
    w.end_object();
    if (!line) line.emplace(*agent->out);
    line->put(buffer);
}

namespace {

using ReservationPtr = std::shared_ptr<Agent::Reservation>;

// The body of one request thread: the method, then its one answer (none for
// a request without id).
void handle_request(const AgentPtr& agent, const handlers::Method& method, const json& params,
                    const std::optional<json>& id, ReservationPtr reservation) {
    std::string op_id = operation_id(id);
    Result<handlers::Reply> result = Error::make(ErrorCode::Internal, "");
    {
        Agent::ReservationScope scope(reservation.get());
        try {
            result = method.run(agent, params, op_id);
        } catch (const std::exception& e) {
            // A fault in one handler must not take the engine down with it.
            result = Error::make(ErrorCode::Internal, e.what());
        }
    }
    // Released before the answer goes out: a client that reuses the id once
    // answered must not find it still in flight.
    reservation.reset();
    if (!id) return;
    if (result) {
        send_success(agent, *id, *result);
    } else {
        agent->send(error_response(*id, result.error()));
    }
}

// The calling thread's nice value (Linux keeps one per thread).
int this_thread_nice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return nice == -1 && errno != 0 ? 0 : nice;
}

// Raising it needs no privilege; a refusal changes nothing.
void set_this_thread_nice(int nice) {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice);
}

// The request threads, oldest first; handles of finished threads are dropped
// before each new one starts.
class RequestThreads {
  public:
    explicit RequestThreads(size_t stack) : stack_(stack) {}
    ~RequestThreads() { join_all(); }

    // Heavier work (and the git it runs, which inherits this) yields the
    // processor to the read loop and the quick lane: on a machine with few
    // cores, a thousand running requests would otherwise hold back the
    // reading of the next line and the answer to a cheap one by hundreds of
    // milliseconds.
    void lower_this_thread() const { set_this_thread_nice(heavy_nice_); }

    // `heavy`: the thread runs at the lower priority above.
    Result<lumvane::core::Unit> start(std::function<void()> body, bool heavy) {
        std::lock_guard<std::mutex> held(m_);
        std::erase_if(running_, [](Running& r) { return r.finished->load(); });
        auto finished = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> g(count_->m);
            ++count_->running;
        }
        auto thread = lumvane::base::Thread::start(
            [nice = heavy ? std::optional<int>(heavy_nice_) : std::nullopt, body = std::move(body),
             finished, count = count_] {
                if (nice) set_this_thread_nice(*nice);
                body();
                finished->store(true);
                count->finished_one();
            },
            stack_);
        if (!thread) {
            count_->finished_one();
            return Error::make(ErrorCode::Internal,
                               "No se pudo atender la petición: " + thread.error());
        }
        running_.push_back({std::move(*thread), std::move(finished)});
        return lumvane::core::Unit{};
    }

    // True when every request thread ended within `d`.
    bool wait_idle(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> g(count_->m);
        return count_->cv.wait_for(g, d, [&] { return count_->running == 0; });
    }

    void join_all() {
        std::lock_guard<std::mutex> held(m_);
        for (auto& r : running_) r.thread.join();
        running_.clear();
    }

  private:
    struct Running {
        lumvane::base::Thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // How many request threads are still working.
    struct Count {
        std::mutex m;
        std::condition_variable cv;
        size_t running = 0;
        void finished_one() {
            std::lock_guard<std::mutex> g(m);
            --running;
            cv.notify_all();
        }
    };
    static constexpr int kNiceStep = 5;
    size_t stack_;
    const int heavy_nice_ = std::min(this_thread_nice() + kNiceStep, 19);
    std::mutex m_;  // the read loop and the starter both start threads
    std::vector<Running> running_;
    std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

// A request read whose thread has not started yet.
struct Pending {
    const handlers::Method* row;
    json params;
    std::optional<json> id;
    ReservationPtr reservation;
};

// Starts one request's thread; a thread that cannot start answers INTERNAL.
void start_request(const AgentPtr& agent, RequestThreads& threads, Pending p) {
    auto shared_id = std::make_shared<const std::optional<json>>(std::move(p.id));
    auto started = threads.start(
        [agent, row = p.row, params = std::move(p.params), shared_id,
         reservation = std::move(p.reservation)]() mutable {
            handle_request(agent, *row, params, *shared_id, std::move(reservation));
        },
        p.row->kind != handlers::Method::Kind::Quick);
    if (!started && *shared_id) agent->send(error_response(**shared_id, started.error()));
}

// Starts request threads, in the order the requests were read, on a thread of
// its own: while more input waits, the read loop only parses and hands
// requests over, so a quick request read behind a thousand others is not held
// up by the cost of starting their threads while their git runs load the
// machine. Nothing waits here but the start itself: there is no bound on
// running requests.
class Starter {
  public:
    Starter(const AgentPtr& agent, RequestThreads& threads) : agent_(agent), threads_(threads) {
        auto thread = lumvane::base::Thread::start([this] { run(); });
        // Without a thread of its own, the read loop starts requests itself.
        if (thread) thread_ = std::move(*thread);
    }
    ~Starter() { finish(); }

    // `more_waiting`: more input is already here. Otherwise, with no start
    // pending, the read loop starts the thread itself: an ordinary request
    // does not wait for the starter's thread to be woken.
    void push(Pending p, bool more_waiting) {
        std::unique_lock<std::mutex> g(m_);
        if (!thread_.joinable() || (!more_waiting && pending_.empty() && !starting_)) {
            g.unlock();
            start_request(agent_, threads_, std::move(p));
            return;
        }
        pending_.push_back(std::move(p));
        if (pending_.size() == 1) cv_.notify_one();
    }

    // Starts what is left, then ends the starter's thread.
    void finish() {
        {
            std::lock_guard<std::mutex> g(m_);
            closed_ = true;
            cv_.notify_one();
        }
        thread_.join();
    }

  private:
    void run() {
        // Starting a thousand threads yields to the reading of the next line
        // too.
        threads_.lower_this_thread();
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            cv_.wait(g, [&] { return closed_ || !pending_.empty(); });
            if (pending_.empty()) return;
            // Taken all at once, so the read loop never waits for a start.
            std::deque<Pending> batch;
            batch.swap(pending_);
            starting_ = true;
            g.unlock();
            for (auto& p : batch) start_request(agent_, threads_, std::move(p));
            g.lock();
            starting_ = false;
        }
    }

    AgentPtr agent_;
    RequestThreads& threads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Pending> pending_;
    bool starting_ = false;  // a batch taken from `pending_` is being started
    bool closed_ = false;
    lumvane::base::Thread thread_;
};

// Answers cheap requests ("agent.hello", "operation.cancel") in the order
// they were read, on one thread kept for them from the start: they wait
// neither for a thread to start nor for the lock the starts of a thousand
// heavier requests take.
class QuickLane {
  public:
    QuickLane(const AgentPtr& agent, RequestThreads& threads, size_t stack)
        : agent_(agent), threads_(threads) {
        auto thread = lumvane::base::Thread::start([this] { run(); }, stack);
        // Without a thread of its own, each quick request gets one.
        if (thread) thread_ = std::move(*thread);
    }
    ~QuickLane() { finish(); }

    void push(Pending p) {
        if (!thread_.joinable()) {
            start_request(agent_, threads_, std::move(p));
            return;
        }
        std::lock_guard<std::mutex> g(m_);
        pending_.push_back(std::move(p));
        cv_.notify_one();
    }

    // Answers what is left, then ends the lane's thread.
    void finish() {
        {
            std::lock_guard<std::mutex> g(m_);
            closed_ = true;
            cv_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    void run() {
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            cv_.wait(g, [&] { return closed_ || !pending_.empty(); });
            if (pending_.empty()) return;
            Pending p = std::move(pending_.front());
            pending_.pop_front();
            g.unlock();
            handle_request(agent_, *p.row, p.params, p.id, std::move(p.reservation));
            g.lock();
        }
    }

    AgentPtr agent_;
    RequestThreads& threads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Pending> pending_;
    bool closed_ = false;
    lumvane::base::Thread thread_;
};

// One request line: false ends the loop (shut-down).
bool serve_line(const AgentPtr& agent, const std::string& line, LineReader& input, Starter& starter,
                QuickLane& quick) {
    if (lumvane::base::trim(line).empty()) return true;
    json value = parse_line(line);
    if (value.is_discarded()) {
        agent->send(parse_error_response());
        return true;
    }
    // Members are moved out, never copied: the reader thread copies nothing
    // that the sender shaped.
    if (!value.is_object() || !value.contains("method") || !value["method"].is_string()) {
        json id =
            value.is_object() && value.contains("id") ? std::move(value["id"]) : json(nullptr);
        agent->send(invalid_request_response(id));
        return true;
    }
    std::string method = value["method"].get<std::string>();
    std::optional<json> id;
    if (value.contains("id")) id = std::move(value["id"]);
    const handlers::Method* row = handlers::find_method(method);
    if (!row) {
        if (id) agent->send(unknown_method_response(*id, method));
        return true;
    }
    json params = value.contains("params") ? std::move(value["params"]) : json(nullptr);
    using Kind = handlers::Method::Kind;
    if (row->kind == Kind::EndsSession) {
        // Answered even without an id, from this thread, before the shut-down.
        auto answer = row->run(agent, params, operation_id(id));
        json reply = id ? *id : json(nullptr);
        if (answer) {
            send_success(agent, reply, *answer);
        } else {
            agent->send(error_response(reply, answer.error()));
        }
        return false;
    }
    ReservationPtr reservation;
    if (row->kind == Kind::Cancellable) reservation = agent->reserve(operation_id(id));
    Pending pending{row, std::move(params), std::move(id), std::move(reservation)};
    if (row->kind == Kind::Quick) {
        quick.push(std::move(pending));
    } else {
        starter.push(std::move(pending), input.more_waiting());
    }
    return true;
}

}  // namespace

void serve(const AgentPtr& agent, LineReader& input, const ServeOptions& options) {
    RequestThreads threads(options.request_stack);
    {
        Starter starter(agent, threads);
        QuickLane quick(agent, threads, options.request_stack);
        while (auto line = input.next()) {
            if (!serve_line(agent, *line, input, starter, quick)) break;
        }
        // Every request read is started or answered before the grace begins.
        starter.finish();
        quick.finish();
    }
    // Requests sent just before the end still get their answers; whatever
    // still runs after the grace is stopped with its git process groups.
    (void)threads.wait_idle(options.shutdown_grace);
    agent->stop_all();
    threads.join_all();
    // Released here, on this thread, after every request has ended.
    if (auto claude = agent->take_claude()) claude->shutdown();
}

}  // namespace lumvane::host
