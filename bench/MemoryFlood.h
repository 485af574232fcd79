// SPDX-License-Identifier: MIT
// What the memory goals share: the flood's lines, the process's memory as the
// system counts it, and waiting on the event loop for a flood to arrive
// (EventLoopGaps.h).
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

#include "EventLoopGaps.h"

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

}  // namespace IoPane::bench
