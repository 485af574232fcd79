// SPDX-License-Identifier: MIT
// How long one Read or Write of a pipe holds it, letting go of what was read
// or keeping everything: the longest single call, on one thread, so that
// nothing but the call itself is in the time. Writes of 60-byte lines; reads
// of up to 128 KiB, as live output takes them; 256 MiB through in all.
//
// Keeping, the longest write is one that grows the buffer or faults in fresh
// pages. Letting go, a write or read may move the unread bytes to the front:
// with a reader keeping up that is little, and a read never moves more than
// the release threshold; a reader far behind leaves a writer one long move
// (of what is unread) each time as much again has been read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Holds {
    double write = 0;  // seconds
    double read = 0;
};

constexpr std::int64_t kThrough = std::int64_t{256} << 20;
constexpr int kLine = 60;
constexpr int kRead = 128 * 1024;

// `behind`: the reader reads only while more than this waits unread.
Holds LongestHolds(bool release, std::int64_t behind) {
    IoPane::PipedMemoryStream pipe;
    pipe.setReleaseRead(release);
    std::vector<std::byte> line(kLine, std::byte{'x'});
    std::vector<std::byte> into(kRead);
    Holds holds;
    std::int64_t written = 0;
    std::int64_t read = 0;
    while (written < kThrough) {
        auto before = Clock::now();
        pipe.Write(line, 0, kLine);
        auto after = Clock::now();
        holds.write = std::max(holds.write, std::chrono::duration<double>(after - before).count());
        written += kLine;
        while (written - read > behind + kRead) {
            before = Clock::now();
            read += pipe.Read(into, 0, kRead);
            after = Clock::now();
            holds.read =
                std::max(holds.read, std::chrono::duration<double>(after - before).count());
        }
    }
    return holds;
}

void BM_PipeReleaseHold(benchmark::State& state) {
    Holds keeping;
    Holds upToDate;
    Holds far;
    for (auto _ : state) {
        const auto start = Clock::now();
        keeping = LongestHolds(false, 0);
        upToDate = LongestHolds(true, 0);
        far = LongestHolds(true, std::int64_t{64} << 20);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["release_vs_keeping"] =
        std::max(upToDate.write, upToDate.read) / std::max(keeping.write, keeping.read);
    std::printf(
        "pipe holds, longest single call: keeping every byte write %.0f us, read %.0f us; "
        "letting go with the reader keeping up write %.0f us, read %.0f us; with the "
        "reader 64 MiB behind write %.0f us, read %.0f us\n",
        keeping.write * 1e6, keeping.read * 1e6, upToDate.write * 1e6, upToDate.read * 1e6,
        far.write * 1e6, far.read * 1e6);
}

}  // namespace

BENCHMARK(BM_PipeReleaseHold)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
