// Looks at the file system off the window's thread, for the choosers. A job runs on a thread of
// this object's own and what it returns is handed back on the thread that made the object, unless
// a newer job was asked for meanwhile or the object is gone: only the latest request matters.
//
// A share that no longer answers can hold a look in the kernel for minutes. Such a job holds only
// its own thread: the next job starts on another (a few run side by side at most; past that, the
// newest waits for the first thread free), and destroying this object never waits for any.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace lumvane::app {

class LatestWork : public QObject {
    Q_OBJECT

  public:
    // Whether the running job was overtaken by a newer one or its owner is gone: a job of many
    // looks asks between them and stops early, its answer being dropped anyway.
    using Overtaken = std::function<bool()>;

    explicit LatestWork(QObject* parent = nullptr);
    // Returns at once; a job under way ends on its own and its answer is dropped.
    ~LatestWork() override;
    LatestWork(const LatestWork&) = delete;
    LatestWork& operator=(const LatestWork&) = delete;

    // Runs `job(overtaken)` off this thread and `take(result)` back on it. The job gets only what
    // it captured by value; `take` runs here alone, never once this object is gone.
    template <typename Job, typename Take>
    void run(Job job, Take take) {
        using Result = std::invoke_result_t<Job&, const Overtaken&>;
        start([job = std::move(job), take = std::move(take)](const Overtaken& overtaken) {
            auto result = std::make_shared<Result>(job(overtaken));
            return Landing([take, result] { take(std::move(*result)); });
        });
    }

    // Drops the answers still to come.
    void drop();

  private:
    using Landing = std::function<void()>;
    using Job = std::function<Landing(const Overtaken&)>;

    void start(Job job);
    void land(std::uint64_t generation, const Landing& landing);

    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumvane::app
