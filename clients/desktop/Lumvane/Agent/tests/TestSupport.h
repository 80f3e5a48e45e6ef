#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "Lumvane/Agent/Json.h"
#include "Lumvane/Agent/WireDecoding.h"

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
    if (!done) ADD_FAILURE() << "task did not finish";
}

// Runs the event loop until the condition holds.
inline bool waitUntil(const std::function<bool()>& condition) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(kHangGuard, &loop, &QEventLoop::quit);
    if (!condition()) loop.exec();
    return condition();
}

// Lets queued events run for a while, to show that something does not happen.
inline void settle(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// `value` with the member at the JSON pointer replaced, or removed when `replacement` is none.
inline Json patched(Json value, const std::string& pointer, std::optional<Json> replacement) {
    const Json::json_pointer at(pointer);
    if (replacement) {
        value[at] = *replacement;
    } else {
        value[at.parent_pointer()].erase(at.back());
    }
    return value;
}

template <class T>
bool decodes(const Json& value) {
    return decodeWire<T>(value).ok();
}

template <class T>
T decoded(const Json& value) {
    auto result = decodeWire<T>(value);
    if (!result.ok()) {
        ADD_FAILURE() << result.error().description().toStdString();
        return T{};
    }
    return std::move(result).value();
}

// One mutation of a valid sample and whether the result must still decode.
struct EdgeCase {
    const char* what;
    std::string pointer;
    std::optional<Json> replacement;  // none: the member is removed
    bool decodes;
};

template <class T>
void expectEdgeCases(const Json& sample, const std::vector<EdgeCase>& cases) {
    ASSERT_TRUE(decodes<T>(sample)) << decodeWire<T>(sample).error().description().toStdString();
    for (const EdgeCase& edge : cases) {
        EXPECT_EQ(decodes<T>(patched(sample, edge.pointer, edge.replacement)), edge.decodes)
            << edge.what;
    }
}

}  // namespace lumvane::app::testing
