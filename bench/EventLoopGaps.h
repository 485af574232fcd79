// SPDX-License-Identifier: MIT
// How long the user-interface thread is held up: the event loop run with a
// 1 ms timer, and the longest gap between its ticks.
#pragma once

#include <QCoreApplication>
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

// Runs the event loop until `done` holds or `until` passes, looking after
// every batch of events and at least every millisecond; false if `until`
// came first. It waits while nothing happens, as a host's own loop does: a
// loop that spins takes a processor from the threads it waits for (a
// program writing, a capture draining), which a pinned benchmark shares.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::time_point until) {
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.start(1);  // so that the wait ends, events or not
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace IoPane::bench
