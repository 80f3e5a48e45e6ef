#include "Lumvane/UI/Parts/LatestWork.h"

#include <QMetaObject>

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace lumvane::app {

namespace {

// Threads one object keeps busy at most: enough to leave a stuck look or two behind.
constexpr int kThreads = 3;

}  // namespace

// What the owner's thread and the working threads share; the threads keep it alive.
struct LatestWork::Shared {
    std::mutex lock;
    LatestWork* owner = nullptr;  // none once the owner is gone
    std::uint64_t latest = 0;     // the newest job asked for
    int running = 0;
    // The newest job, when every thread was busy as it came.
    std::optional<std::pair<std::uint64_t, Job>> waiting;

    bool overtaken(std::uint64_t generation) {
        const std::lock_guard<std::mutex> held(lock);
        return !owner || latest != generation;
    }

    // Runs `job`, then each job left waiting, until none is.
    static void work(const std::shared_ptr<Shared>& shared, std::uint64_t generation, Job job) {
        for (;;) {
            const Overtaken overtaken = [&shared, generation] {
                return shared->overtaken(generation);
            };
            Landing landing;
            if (!overtaken()) landing = job(overtaken);
            const std::lock_guard<std::mutex> held(shared->lock);
            if (landing && shared->owner && shared->latest == generation) {
                LatestWork* receiver = shared->owner;
                // Posted while the owner is known to live; dropped should it go before it lands.
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, generation, landing] { receiver->land(generation, landing); },
                    Qt::QueuedConnection);
            }
            if (!shared->waiting) {
                --shared->running;
                return;
            }
            generation = shared->waiting->first;
            job = std::move(shared->waiting->second);
            shared->waiting.reset();
        }
    }
};

LatestWork::LatestWork(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

LatestWork::~LatestWork() {
    const std::lock_guard<std::mutex> held(shared_->lock);
    shared_->owner = nullptr;
    shared_->waiting.reset();
}

void LatestWork::start(Job job) {
    const std::lock_guard<std::mutex> held(shared_->lock);
    const std::uint64_t generation = ++shared_->latest;
    if (shared_->running < kThreads) {
        try {
            std::thread(&Shared::work, shared_, generation, job).detach();
            ++shared_->running;
            shared_->waiting.reset();
            return;
        } catch (const std::system_error&) {
            // No thread to be had now: the job waits for one that ends, or for the next ask.
        }
    }
    shared_->waiting.emplace(generation, std::move(job));
}

void LatestWork::drop() {
    const std::lock_guard<std::mutex> held(shared_->lock);
    ++shared_->latest;
    shared_->waiting.reset();
}

void LatestWork::land(std::uint64_t generation, const Landing& landing) {
    {
        const std::lock_guard<std::mutex> held(shared_->lock);
        if (shared_->latest != generation) return;
    }
    landing();
}

}  // namespace lumvane::app
