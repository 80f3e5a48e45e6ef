/*
 * Drives the coroutine runtime, its channels and its change counter from ordinary test threads.
 * Each test builds a small Runtime, hands it tasks or blocking jobs through a Handle, and watches
 * them through task handles, atomics and the thread names in /proc. Objects that a task uses by
 * reference are declared before it and must outlive it. Where timing varies, the tests poll with
 * eventually instead of relying on a fixed pause.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "base/rt/change_counter.h"
#include "base/rt/channel.h"
#include "base/rt/runtime.h"

namespace rt = lumvane::base::rt;
using namespace std::chrono_literals;

namespace {

std::string thread_name() {
    // Linux limits a thread name to 15 characters and a terminating null.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Threads of this process whose name is exactly `name`.
int threads_named(const std::string& name) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        // A thread may end while the folder is being listed; its file then cannot be read, the
        // line stays empty and the thread is not counted.
        std::string line;
        std::getline(comm, line);
        count += line == name;
    }
    return count;
}

// Polls until `done` or about 20 s passed.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more look, for a condition that came true during the last sleep.
    return done();
}

}  // namespace

TEST(Runtime, TasksRunOnNamedWorkersAndBlockOnReturnsTheirValue) {
    rt::Runtime runtime({.name = "prueba-rt", .workers = 2});
    auto h = runtime.handle();
    EXPECT_FALSE(rt::Handle::current());
    auto name = rt::block_on(h, []() -> rt::Async<std::string> {
        co_await rt::sleep(1ms);
        EXPECT_TRUE(rt::Handle::current());
        co_return thread_name();
    }());
    EXPECT_TRUE(name == "prueba-rt-0" || name == "prueba-rt-1") << name;
    EXPECT_THROW(rt::block_on(h,
                              []() -> rt::Async<int> {
                                  throw std::runtime_error("falla");
                                  // Never reached, but it makes the lambda a coroutine. Without it
                                  // the exception would leave the plain call that builds the
                                  // argument, and the test would pass without block_on rethrowing
                                  // anything.
                                  co_return 1;
                              }()),
                 std::runtime_error);
}

TEST(Runtime, TheBlockingPoolGrowsToItsLimitAndIdleThreadsEnd) {
    // With a limit of 3, three of the 12 jobs run together and the others queue; with 512, all 12
    // can run together.
    for (std::size_t limit : {std::size_t{3}, std::size_t{512}}) {
        rt::Runtime runtime(
            {.name = "pool", .workers = 2, .max_blocking = limit, .blocking_keep_alive = 50ms});
        auto h = runtime.handle();
        const int jobs = 12;
        const int at_once = std::min<int>(jobs, static_cast<int>(limit));
        std::atomic<int> running{0}, most{0}, done{0}, tickets{0};
        // The first jobs wait for each other: they prove that many threads
        // run at once; the rest find the latch open.
        std::latch all_started(at_once);
        for (int i = 0; i < jobs; ++i) {
            h.run_blocking(rt::Job([&] {
                int now = ++running;
                int seen = most.load();
                // Raises the maximum without a lock: a failed exchange reloads `seen`, and the
                // loop stops once the stored maximum is at least `now`.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                EXPECT_EQ(thread_name(), "pool-b");
                // A latch must not be counted below zero, so only the first tickets count down:
                // with a limit of 3, tickets 0, 1 and 2 do and ticket 3 does not.
                if (tickets++ < at_once) all_started.count_down();
                all_started.wait();
                --running;
                // This comes last in the job: once the count reaches 12, no job touches the test's
                // locals any more and the round may end.
                ++done;
            }));
        }
        ASSERT_TRUE(eventually([&] { return done == jobs; }));
        // The latch forces at least this many jobs to overlap, and the limit or the number of jobs
        // allows no more.
        EXPECT_EQ(most.load(), at_once) << limit;
        // The runtime is still alive here, so the threads went because of the 50 ms keep-alive,
        // not because of its destruction.
        EXPECT_TRUE(eventually([] { return threads_named("pool-b") == 0; }));
    }
}

TEST(Runtime, SpawnBlockingGivesItsResultToTheAwaitingTask) {
    rt::Runtime runtime({.workers = 2});
    auto h = runtime.handle();
    int v = rt::block_on(h, [](rt::Handle h) -> rt::Async<int> {
        int a = co_await h.spawn_blocking([] { return 20; });
        co_await h.spawn_blocking([] {});
        co_return a + 1;
    }(h));
    EXPECT_EQ(v, 21);
}

TEST(Runtime, ABlockingJobThatOutlivesTheRuntimeEndsCleanly) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::latch started(1);
    // Declared outside the block so that it can still be waited for once the runtime is destroyed.
    rt::Task task;
    {
        rt::Runtime runtime({.workers = 2});
        auto h = runtime.handle();
        // The lambda is a temporary that dies with this statement while the task runs on.
        // Parameters are kept in the coroutine's frame; captures would be left dangling.
        task = h.spawn([](rt::Handle h, std::shared_future<void> released,
                          std::latch& started) -> rt::Async<void> {
            co_await h.spawn_blocking([released, &started] {
                started.count_down();
                released.wait();
            });
        }(h, released, started));
        // The job must be running before the block ends, or the test would not reach the case it
        // is about.
        started.wait();
    }
    // The job completes after the runtime has gone: the task waiting for it
    // is dropped, without touching what the runtime has torn down.
    release.set_value();
    task.wait();
    EXPECT_TRUE(task.finished());
}

TEST(Runtime, AbortEndsASleepingTaskAndATaskWaitingOnAChannel) {
    rt::Runtime runtime({.workers = 2});
    auto h = runtime.handle();
    auto sleeper = h.spawn([]() -> rt::Async<void> { co_await rt::sleep(1h); }());
    auto [tx, rx] = rt::channel<int>();
    std::atomic<bool> got{false};
    auto waiter = h.spawn([](rt::Receiver<int> rx, std::atomic<bool>& got) -> rt::Async<void> {
        auto v = co_await rx.recv();
        // Set between the two receives, so the test knows that the first value was taken before it
        // aborts. The sender stays alive throughout, so the second receive cannot end by the
        // channel closing.
        got = v.has_value();
        co_await rx.recv();
    }(std::move(rx), got));
    EXPECT_FALSE(sleeper.finished());
    sleeper.abort();
    sleeper.wait();
    tx.send(1);
    ASSERT_TRUE(eventually([&] { return got.load(); }));
    EXPECT_FALSE(waiter.finished());
    waiter.abort();
    // A repeated abort must be harmless.
    waiter.abort();
    waiter.wait();
    EXPECT_TRUE(waiter.finished());
}

TEST(Channel, KeepsOrderAcrossThreadsAndClosesWithItsLastSender) {
    rt::Runtime runtime({.workers = 2});
    auto [tx, rx] = rt::channel<int>();
    // Keeps the channel open after the producer thread has ended and its own sender is gone.
    auto copy = tx;
    auto received = std::make_shared<std::vector<int>>();
    auto reader = runtime.handle().spawn(
        [](rt::Receiver<int> rx, std::shared_ptr<std::vector<int>> out) -> rt::Async<void> {
            while (auto v = co_await rx.recv()) out->push_back(*v);
        }(std::move(rx), received));
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 1000; ++i) tx.send(i);
    });
    producer.join();
    EXPECT_TRUE(copy.send(1000));
    EXPECT_FALSE(reader.finished());
    copy.reset();  // the last sender: the reader gets what is queued, then the end
    reader.wait();
    // 1000 values from the producer and one from the copy. The vector needs no lock, because the
    // reader has ended.
    ASSERT_EQ(received->size(), 1001u);
    for (int i = 0; i <= 1000; ++i) EXPECT_EQ((*received)[i], i);

    auto [tx2, rx2] = rt::channel<std::string>();
    { auto gone = std::move(rx2); }
    EXPECT_FALSE(tx2.send("x"));
}

TEST(ChangeCounter, ReadersSeeEveryChangeSinceTheyLookedAndEndWithTheOwner) {
    rt::Runtime runtime({.workers = 2});
    auto counter = std::make_unique<rt::ChangeCounter>();
    counter->bump();
    auto reader = counter->subscribe();  // the bump above counts as seen
    std::atomic<int> wakes{0};
    auto watch = [](rt::ChangeCounter::Reader r, std::atomic<int>& wakes) -> rt::Async<void> {
        while (co_await r.changed()) ++wakes;
    };
    auto a = runtime.handle().spawn(watch(reader, wakes));
    auto b = runtime.handle().spawn(watch(counter->subscribe(), wakes));
    EXPECT_FALSE(a.finished());
    // Both readers subscribed before this bump, so they see it even if their tasks have not
    // started to wait yet.
    counter->bump();
    ASSERT_TRUE(eventually([&] { return wakes == 2; }));
    counter->bump();
    counter->bump();
    // Two bumps in quick succession may reach a reader as one wake or as two, so the total goes
    // from 2 to between 4 and 6.
    ASSERT_TRUE(eventually([&] { return wakes >= 4; }));
    EXPECT_EQ(counter->value(), 4u);
    counter.reset();
    a.wait();
    b.wait();
    EXPECT_LE(wakes.load(), 6);
}
