// The longest stall of the main thread while something runs, measured by a timer that should
// tick every few milliseconds: a late tick is time the event loop could not run.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace lumvane::bench {

constexpr int kTickMs = 5;

// The longest gap between two ticks beyond the tick itself, while measuring.
class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, (now - last_) / 1e6 - kTickMs);
            last_ = now;
        });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stop() {
        // The gap up to now counts too: a stall may end with the measurement.
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, (now - last_) / 1e6 - kTickMs);
        timer_.stop();
        return longest_;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double longest_ = 0;
};

}  // namespace lumvane::bench
