// SPDX-License-Identifier: MIT
// What the memory goals share: the flood's lines, the process's memory as the
// system counts it, and waiting on the event loop for a flood to arrive.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace IoPane::bench {

// About 60 bytes, as the live floods write; the number makes each line unique.
inline std::string FloodLine(long long i) {
    std::string line = "flood line " + std::to_string(i) + ": the quick brown fox jumps over";
    line.resize(60, '.');
    return line;
}

// The resident and the peak resident memory of this process, in KiB, from
// /proc/self/status; 0 where the system does not say.
struct Resident {
    long long now = 0;
    long long peak = 0;
};

inline Resident ResidentMemory() {
    Resident resident;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return resident;
    }
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long long kib = 0;
        if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1) {
            resident.now = kib;
        } else if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) {
            resident.peak = kib;
        }
    }
    std::fclose(status);
    return resident;
}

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
