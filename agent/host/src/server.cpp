#include "server.h"

#include <sched.h>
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
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json_empty.h"
#include "base/memory_reserve.h"
#include "base/text.h"
#include "handlers/dispatch.h"

namespace lumvane::host {

std::string operation_id(const std::optional<json>& id) {
    if (!id) return "";
    if (id->is_string()) return id->get<std::string>();
    return lumvane::base::dump_compact(*id);
}

namespace {

// An error answer, written as it is encoded, never built as a document: a
// document with members allocates again when it is destroyed, and a
// destructor that finds no memory ends the engine. `e`, when given, is the
// answer's "data".
void send_error(OutputWriter& out, const json& id, int code, std::string_view message,
                const Error* e = nullptr) {
    std::string text;
    lumvane::base::JsonWriter w(text);
    w.begin_object();
    w.key("error");
    w.begin_object();
    w.key("code");
    w.number(code);
    if (e) {
        w.key("data");
        w.begin_object();
        w.key("detail");
        if (e->detail) {
            w.string(*e->detail);
        } else {
            w.null();
        }
        w.key("kind");
        w.string(lumvane::core::wire_name(e->code));
        if (e->lock) {
            w.key("lock");
            w.begin_object();
            w.key("ageSeconds");
            if (e->lock->age_seconds) {
                w.number(*e->lock->age_seconds);
            } else {
                w.null();
            }
            w.key("identity");
            w.string(e->lock->identity);
            w.key("path");
            w.string(e->lock->path);
            w.end_object();
        }
        if (!e->processes.empty()) {
            w.key("processes");
            w.begin_array();
            for (const auto& p : e->processes) {
                w.begin_object();
                w.key("command");
                w.string(p.command);
                w.key("git");
                w.boolean(p.git);
                w.key("name");
                w.string(p.name);
                w.key("pid");
                w.number(p.pid);
                w.end_object();
            }
            w.end_array();
        }
        w.end_object();
    }
    w.key("message");
    w.string(message);
    w.end_object();
    w.key("id");
    w.value(id);
    w.key("jsonrpc");
    w.string("2.0");
    w.end_object();
    OutputWriter::Line(out).put(text);
}

}  // namespace

void send_error(const AgentPtr& agent, const json& id, const Error& e) {
    send_error(*agent->out, id, e.code == ErrorCode::InvalidParams ? -32602 : -32000, e.message,
               &e);
}

void send_unknown_method(const AgentPtr& agent, const json& id, std::string_view method) {
    send_error(*agent->out, id, -32601, "Método desconocido: " + std::string(method));
}

void send_invalid_request(const AgentPtr& agent, const json& id) {
    send_error(*agent->out, id, -32600, "Petición no válida");
}

void send_parse_error(const AgentPtr& agent) {
    send_error(*agent->out, json(nullptr), -32700, "JSON no válido");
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

// How many requests are under way: started on a thread of their own and not
// yet served. A request served no longer counts, though its answer may still
// be going out and its thread ending: a client that has its answer must not
// find it still under way.
class UnderWay {
  public:
    // Counts one request until the token is dropped.
    class Token {
      public:
        Token() = default;
        explicit Token(std::shared_ptr<UnderWay> count) : count_(std::move(count)) {}
        Token(Token&&) noexcept = default;
        Token& operator=(Token&& o) noexcept {
            drop();
            count_ = std::move(o.count_);
            return *this;
        }
        ~Token() { drop(); }
        void drop() noexcept {
            if (count_) count_->done_one();
            count_.reset();
        }

      private:
        std::shared_ptr<UnderWay> count_;
    };

    static Token add(const std::shared_ptr<UnderWay>& count) {
        std::lock_guard<std::mutex> g(count->m_);
        ++count->running_;
        return Token(count);
    }

    bool busy() { return count() > 0; }

    size_t count() {
        std::lock_guard<std::mutex> g(m_);
        return running_;
    }

    // True when every request was served within `d`.
    bool wait_idle(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, d, [&] { return running_ == 0; });
    }

  private:
    void done_one() noexcept {
        std::lock_guard<std::mutex> g(m_);
        --running_;
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    size_t running_ = 0;
};

// A request read and not yet answered.
struct Pending {
    const handlers::Method* row;
    json params;
    std::optional<json> id;
    // The id as the answer writes it, kept from the reading on: an answer
    // written when memory has run out needs nothing more.
    std::string id_text;
    ReservationPtr reservation;
    UnderWay::Token under_way;
};

constexpr std::string_view kNoMemory = "No se pudo atender la petición: no queda memoria libre.";

// INTERNAL for the request whose id reads `id_text` ("null" when it is not
// known), written without allocating: when memory runs out, the request
// still gets its answer and the engine goes on.
void answer_without_memory(OutputWriter& out, std::string_view id_text) noexcept {
    OutputWriter::Line line(out);
    line.put(R"({"error":{"code":-32000,"data":{"detail":null,"kind":"INTERNAL"},"message":")");
    line.put(kNoMemory);
    line.put(R"("},"id":)");
    line.put(id_text.empty() ? std::string_view("null") : id_text);
    line.put(R"(,"jsonrpc":"2.0"})");
}

// Emptied once served, so that the request is later destroyed without
// allocating, even with no memory left.
void let_go(Pending& p) noexcept {
    lumvane::base::empty_without_allocating(p.params);
    if (p.id) lumvane::base::empty_without_allocating(*p.id);
}

// Let go before the answer goes out: a client that has its answer must find
// the id no longer in flight and the request no longer under way.
void served(Pending& p) noexcept {
    p.reservation.reset();
    p.under_way.drop();
}

// The answer of a request that will not run.
void answer_unserved(const AgentPtr& agent, Pending& p) noexcept {
    served(p);
    if (p.id) answer_without_memory(*agent->out, p.id_text);
    let_go(p);
}

Result<handlers::Reply> run_method(const AgentPtr& agent, const Pending& p) {
    Agent::ReservationScope scope(p.reservation.get());
    try {
        return p.row->run(agent, p.params, operation_id(p.id));
    } catch (const std::bad_alloc&) {
        return Error::make(ErrorCode::Internal, std::string(kNoMemory));
    } catch (const std::exception& e) {
        // A fault in one handler must not take the engine down with it.
        return Error::make(ErrorCode::Internal, e.what());
    }
}

// The method, then its one answer (none for a request without id).
void serve_request(const AgentPtr& agent, Pending& p) noexcept {
    try {
        Result<handlers::Reply> result = run_method(agent, p);
        served(p);
        if (!p.id) return;
        if (result) {
            send_success(agent, *p.id, *result);
        } else {
            send_error(agent, *p.id, result.error());
        }
        return;
    } catch (...) {
        // Out of memory for the run or its answer.
    }
    answer_unserved(agent, p);
}

// The body of one request thread.
void handle_request(const AgentPtr& agent, Pending& p) noexcept {
    serve_request(agent, p);
    let_go(p);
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

// The processors this engine may run on.
size_t usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<size_t>(CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// The request threads, oldest first; handles of finished threads are dropped
// before each new one starts.
class RequestThreads {
  public:
    RequestThreads(size_t stack, size_t processors)
        : stack_(stack), processors_(std::max<size_t>(processors, 1)) {}
    ~RequestThreads() { join_all(); }

    // Heavier work (and the git it runs, which inherits this) yields the
    // processor to the read loop and the quick lane: on a machine with few
    // cores, a thousand running requests would otherwise hold back the
    // reading of the next line and the answer to a cheap one by hundreds of
    // milliseconds. The starter, which starts the requests of a burst, runs
    // lowered; so do the requests the read loop starts itself once those
    // under way would leave no processor free. Others run as the user's own
    // git would, at the engine's priority: a lowered git is slower than the
    // user's on a busy machine.
    void lower_this_thread() const { set_this_thread_nice(heavy_nice_); }

    // `heavy`: the thread runs at the lower priority above when the requests
    // under way, this one counted, leave no processor free. Running out of
    // memory throws std::bad_alloc, with no thread started.
    Result<lumvane::core::Unit> start(std::function<void()> body, bool heavy) {
        const bool lowered = heavy && under_way_->count() >= processors_;
        std::lock_guard<std::mutex> held(m_);
        std::erase_if(running_, [](Running& r) { return r.finished->load(); });
        // Room for the handle comes first: once the thread runs, keeping its
        // handle allocates nothing.
        if (running_.size() == running_.capacity()) {
            running_.reserve(std::max<size_t>(64, 2 * running_.capacity()));
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::function<void()> run = [nice =
                                         lowered ? std::optional<int>(heavy_nice_) : std::nullopt,
                                     body = std::move(body), finished] {
            if (nice) set_this_thread_nice(*nice);
            body();
            finished->store(true);
        };
        auto thread = lumvane::base::Thread::start(std::move(run), stack_);
        if (!thread) {
            return Error::make(ErrorCode::Internal,
                               "No se pudo atender la petición: " + thread.error());
        }
        running_.push_back({std::move(*thread), std::move(finished)});
        return lumvane::core::Unit{};
    }

    // Counts a request as under way until it is served; taken before its
    // thread starts.
    UnderWay::Token count_one() { return UnderWay::add(under_way_); }

    // True while a request started here is not yet served.
    bool busy() { return under_way_->busy(); }

    // True when every request started here was served within `d`.
    bool wait_idle(std::chrono::milliseconds d) { return under_way_->wait_idle(d); }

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
    static constexpr int kNiceStep = 5;
    size_t stack_;
    size_t processors_;
    const int heavy_nice_ = std::min(this_thread_nice() + kNiceStep, 19);
    std::mutex m_;  // the read loop and the starter both start threads
    std::vector<Running> running_;
    std::shared_ptr<UnderWay> under_way_ = std::make_shared<UnderWay>();
};

// Starts one request's thread; a thread that cannot start answers INTERNAL.
void start_request(const AgentPtr& agent, RequestThreads& threads, Pending p) noexcept {
    // While the room kept for running out of memory is spent, the requests
    // under way need it to end and be answered: no other one starts until
    // it is back or they have been served.
    if (lumvane::base::memory_reserve::spent() && threads.busy()) {
        answer_unserved(agent, p);
        return;
    }
    std::shared_ptr<Pending> request;
    try {
        // `p` stays whole when there is no memory for the copy.
        request = std::make_shared<Pending>(std::move(p));
        request->under_way = threads.count_one();
        const bool heavy = request->row->kind != handlers::Method::Kind::Quick;
        auto started = threads.start([agent, request] { handle_request(agent, *request); }, heavy);
        if (started) return;
        served(*request);
        if (request->id) send_error(agent, *request->id, started.error());
        return;
    } catch (...) {
        // Out of memory before the thread started.
    }
    answer_unserved(agent, request ? *request : p);
}

// Queues `p` under the lock `held`. A queue that cannot grow leaves `p` as it
// was: the request is answered INTERNAL, after the lock, and false returned.
bool queue_or_answer(const AgentPtr& agent, std::deque<Pending>& queue, Pending& p,
                     std::unique_lock<std::mutex>& held) noexcept {
    try {
        queue.push_back(std::move(p));
        return true;
    } catch (const std::bad_alloc&) {
        held.unlock();
        answer_unserved(agent, p);
        return false;
    }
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
    // does not wait for the starter's thread to be woken, nor inherits its
    // lower priority.
    void push(Pending p, bool more_waiting) {
        std::unique_lock<std::mutex> g(m_);
        if (!thread_.joinable() || (!more_waiting && pending_.empty() && !starting_)) {
            g.unlock();
            start_request(agent_, threads_, std::move(p));
            return;
        }
        if (queue_or_answer(agent_, pending_, p, g) && pending_.size() == 1) cv_.notify_one();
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
            batch_.swap(pending_);
            starting_ = true;
            g.unlock();
            for (auto& p : batch_) start_request(agent_, threads_, std::move(p));
            batch_.clear();
            g.lock();
            starting_ = false;
        }
    }

    AgentPtr agent_;
    RequestThreads& threads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Pending> pending_;
    // The batch being started: kept, so that taking one never allocates.
    std::deque<Pending> batch_;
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
        std::unique_lock<std::mutex> g(m_);
        if (queue_or_answer(agent_, pending_, p, g)) cv_.notify_one();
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
            handle_request(agent_, p);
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

// Empties a value without allocating when it goes out of scope, however it
// goes: destroyed whole, with no memory left, it would end the engine.
class EmptiedAtExit {
  public:
    explicit EmptiedAtExit(json& value) : value_(value) {}
    ~EmptiedAtExit() { lumvane::base::empty_without_allocating(value_); }
    EmptiedAtExit(const EmptiedAtExit&) = delete;
    EmptiedAtExit& operator=(const EmptiedAtExit&) = delete;

  private:
    json& value_;
};

// One request line: false ends the loop (shut-down). Running out of memory
// before the request's id is known throws std::bad_alloc; after, the request
// is answered INTERNAL.
bool serve_line(const AgentPtr& agent, const std::string& line, LineReader& input, Starter& starter,
                QuickLane& quick) {
    if (lumvane::base::trim(line).empty()) return true;
    json value = parse_line(line);
    const EmptiedAtExit value_emptied(value);
    if (value.is_discarded()) {
        send_parse_error(agent);
        return true;
    }
    // Members are moved out, never copied: the reader thread copies nothing
    // that the sender shaped.
    if (!value.is_object() || !value.contains("method") || !value["method"].is_string()) {
        json id =
            value.is_object() && value.contains("id") ? std::move(value["id"]) : json(nullptr);
        send_invalid_request(agent, id);
        return true;
    }
    Pending p{nullptr, json(nullptr), std::nullopt, std::string(), nullptr, {}};
    if (value.contains("id")) {
        p.id = std::move(value["id"]);
        p.id_text = lumvane::base::dump_compact(*p.id);
    }
    using Kind = handlers::Method::Kind;
    try {
        std::string method = value["method"].get<std::string>();
        p.row = handlers::find_method(method);
        if (!p.row) {
            if (p.id) send_unknown_method(agent, *p.id, method);
            return true;
        }
        if (value.contains("params")) p.params = std::move(value["params"]);
        if (p.row->kind == Kind::EndsSession) {
            // Answered even without an id, from this thread, before the shut-down.
            auto answer = run_method(agent, p);
            json reply = p.id ? *p.id : json(nullptr);
            if (answer) {
                send_success(agent, reply, *answer);
            } else {
                send_error(agent, reply, answer.error());
            }
            return false;
        }
        if (p.row->kind == Kind::Cancellable) p.reservation = agent->reserve(operation_id(p.id));
    } catch (const std::bad_alloc&) {
        answer_unserved(agent, p);
        return !p.row || p.row->kind != Kind::EndsSession;
    }
    if (p.row->kind == Kind::Quick) {
        quick.push(std::move(p));
    } else {
        starter.push(std::move(p), input.more_waiting());
    }
    return true;
}

// The next line to serve; nothing at the end of input. A line that memory
// cannot hold is dropped and answered INTERNAL with no id, as its id is not
// known.
std::optional<std::string> next_line(const AgentPtr& agent, LineReader& input) {
    for (;;) {
        try {
            return input.next();
        } catch (const std::bad_alloc&) {
            input.drop_line();
            answer_without_memory(*agent->out, "null");
        }
    }
}

}  // namespace

void serve(const AgentPtr& agent, LineReader& input, const ServeOptions& options) {
    RequestThreads threads(options.request_stack, options.processors.value_or(usable_processors()));
    {
        Starter starter(agent, threads);
        QuickLane quick(agent, threads, options.request_stack);
        while (auto line = next_line(agent, input)) {
            bool more = true;
            try {
                more = serve_line(agent, *line, input, starter, quick);
            } catch (const std::bad_alloc&) {
                answer_without_memory(*agent->out, "null");
            }
            if (!more) break;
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
