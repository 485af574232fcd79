// SPDX-License-Identifier: MIT
// How long the user-interface thread is held up: the event loop run with a
// 1 ms timer, and the longest gap between its ticks.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

namespace IoPane::bench {

// Runs the event loop until `done` holds, looking every millisecond; gives the
// longest gap between two looks, in seconds, which is how long the
// user-interface thread was held up at the worst.
inline double RunEventLoopUntil(const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    double longestGap = 0;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    auto last = Clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
        last = now;
        if (done()) {
            loop.quit();
        }
    });
    ticker.start(1);
    loop.exec();
    return longestGap;
}

}  // namespace IoPane::bench
