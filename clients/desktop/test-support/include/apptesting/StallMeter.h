#pragma once

// The longest time the calling thread's event loop went without running a timer: a timer
// ticks every few milliseconds from the meter's birth, and each tick notes the time since the
// one before. Something that holds the thread (a blocking look at a slow folder) shows as a gap
// as long as it held it.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace lumvane::app::testing {

class StallMeter {
  public:
    StallMeter() {
        sinceTick_.start();
        ticker_.setInterval(std::chrono::milliseconds(5));
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
        ticker_.start();
    }

    // The longest gap so far, the one running now included.
    std::chrono::milliseconds longest() const {
        return std::max(longest_, std::chrono::milliseconds(sinceTick_.elapsed()));
    }

    // Counts from now on only.
    void restart() {
        longest_ = std::chrono::milliseconds(0);
        sinceTick_.restart();
    }

  private:
    void tick() { longest_ = std::max(longest_, std::chrono::milliseconds(sinceTick_.restart())); }

    QTimer ticker_;
    QElapsedTimer sinceTick_;
    std::chrono::milliseconds longest_{0};
};

}  // namespace lumvane::app::testing
