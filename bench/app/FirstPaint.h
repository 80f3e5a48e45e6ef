// The time from handing a screen something to the first paint of a widget, with the longest stall
// of the main thread meanwhile, and the table row summing up several runs of one case.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "StallMeter.h"

namespace lumvane::bench {

struct Measure {
    double firstPaintMs;
    double stallMs;
};

namespace detail {

// Runs `act`, then the event loop until the widget it returns paints; the stall covers both.
// A `target` known beforehand is watched from before `act`, so a paint inside it counts too.
inline Measure measureFirstPaint(QWidget* target, const std::function<QWidget*()>& act) {
    QEventLoop loop;
    QElapsedTimer clock;
    double painted = -1;
    struct Watch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && onPaint) onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        if (painted < 0) {
            painted = clock.nsecsElapsed() / 1e6;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
    };
    if (target) target->installEventFilter(&watch);
    StallMeter meter;
    meter.start();
    clock.start();
    QWidget* shown = act();
    if (!target) {
        target = shown;
        target->installEventFilter(&watch);
    }
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (painted < 0) loop.exec();
    target->removeEventFilter(&watch);
    return {painted, meter.stop()};
}

}  // namespace detail

// Runs `act`, then the event loop until `target` paints.
inline Measure measureFirstPaint(QWidget* target, const std::function<void()>& act) {
    return detail::measureFirstPaint(target, [&] {
        act();
        return target;
    });
}

// Runs `act`, which returns the widget whose first paint ends the measurement (one it builds).
inline Measure measureFirstPaint(const std::function<QWidget*()>& act) {
    return detail::measureFirstPaint(nullptr, act);
}

// Runs the event loop a little, so that one run's leftovers do not land in the next.
inline void settle() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

// What a case's runs are held against: their median first paint, or the worst of their longest
// first paint and their longest stall.
enum class GoalOn { MedianPaint, WorstPaintOrStall };

inline void printTableHeader() {
    std::printf("%-34s %12s %12s %14s %8s\n", "case", "median ms", "max ms", "longest stall",
                "goal");
}

inline void printCase(const char* name, const std::vector<Measure>& runs, double goalMs,
                      GoalOn goalOn) {
    std::vector<double> paints;
    double stall = 0;
    for (const Measure& m : runs) {
        paints.push_back(m.firstPaintMs);
        stall = std::max(stall, m.stallMs);
    }
    std::sort(paints.begin(), paints.end());
    const double median = paints[paints.size() / 2];
    const double held = goalOn == GoalOn::MedianPaint ? median : std::max(paints.back(), stall);
    std::printf("%-34s %12.2f %12.2f %11.2f ms %5.0f ms%s\n", name, median, paints.back(), stall,
                goalMs, held > goalMs ? "  (over the goal)" : "");
}

}  // namespace lumvane::bench
