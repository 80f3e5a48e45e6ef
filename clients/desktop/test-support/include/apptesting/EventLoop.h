#pragma once

// Running the event loop from a test: until a task ends, until a condition holds, or for a
// while to show that something does not happen.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace lumvane::app::testing {

// Guards against a hang turning into a stuck test run; no test relies on it.
inline constexpr std::chrono::seconds kHangGuard{30};

namespace detail {
template <class T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::optional<T>& out, QEventLoop& loop) {
    out.emplace(co_await std::move(task));
    loop.quit();
}
}  // namespace detail

// Runs the event loop until the task finishes and returns its value.
template <class T>
T runTask(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto running = detail::storeResult(std::move(task), out, loop);
    if (!out) {
        QTimer::singleShot(kHangGuard, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!out) {
        ADD_FAILURE() << "task did not finish";
        std::abort();  // nothing to return; the test run must not go on as if it had
    }
    return std::move(*out);
}

inline void runTask(QCoro::Task<void> task) {
    std::optional<bool> done;
    QEventLoop loop;
    auto running = [](QCoro::Task<void> inner, std::optional<bool>& out,
                      QEventLoop& owner) -> QCoro::Task<void> {
        co_await std::move(inner);
        out = true;
        owner.quit();
    }(std::move(task), done, loop);
    if (!done) {
        QTimer::singleShot(kHangGuard, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done) {
        ADD_FAILURE() << "task did not finish";
        std::abort();
    }
}

// Runs the event loop until the condition holds, and says whether it did.
// Events already queued still run after the loop is told to stop and can
// change what the condition reads (another request goes out), so the answer
// is what it saw then, not a second look.
inline bool waitUntil(const std::function<bool()>& condition) {
    if (condition()) return true;
    bool held = false;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (held || !condition()) return;
        held = true;
        loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(kHangGuard, &loop, &QEventLoop::quit);
    loop.exec();
    return held || condition();
}

// Lets queued events run for a while, to show that something does not happen.
inline void settle(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace lumvane::app::testing
