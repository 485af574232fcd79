// SPDX-License-Identifier: MIT
// A live pane keeping 10,000 lines that is 1 GB behind: 80-column lines
// waiting in its output pipe when live output is switched on, timed until the
// last of them shows, against splitting the same bytes into lines with
// memchr. Nearly all of them are older than the limit keeps: the pane skims
// those, so the time is close to that of finding their line feeds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "EventLoopGaps.h"
#include "PaneEnd.h"
#include "pipe/PipedMemoryStream.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace {

using ::IoPane::bench::EndsWithLine;

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytes = std::size_t{1} << 30;
constexpr int kKept = 10000;

// 80 columns and a line feed, numbered, as a build log or a trace writes them.
const std::string& Behind() {
    static const std::string bytes = [] {
        std::string all;
        all.reserve(kBytes + 81);
        for (long long i = 0; all.size() < kBytes; ++i) {
            std::string line = "catch-up line " + std::to_string(i) + " ";
            line.resize(80, 'x');
            all += line;
            all += '\n';
        }
        return all;
    }();
    return bytes;
}

std::string_view LastLine() {
    const std::string& bytes = Behind();
    const std::size_t from = bytes.rfind('\n', bytes.size() - 2) + 1;
    return std::string_view(bytes).substr(from);
}

void BM_MemchrSplit1G(benchmark::State& state) {
    const std::string& bytes = Behind();
    for (auto _ : state) {
        std::size_t lines = 0;
        std::size_t longest = 0;
        for (const char* at = bytes.data(); at < bytes.data() + bytes.size();) {
            const auto* feed = static_cast<const char*>(
                std::memchr(at, '\n', static_cast<std::size_t>(bytes.data() + bytes.size() - at)));
            const std::string_view line(at, static_cast<std::size_t>(feed - at));
            longest = std::max(longest, line.size());
            ++lines;
            at = feed + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(longest);
    }
}

void BM_LiveCatchUp1G(benchmark::State& state) {
    const std::string& bytes = Behind();
    const std::string_view last = LastLine();
    for (auto _ : state) {
        auto pane = std::make_unique<::IoPane::IoPane>();
        ::IoPane::IoPaneTestAccess access(*pane);
        pane->setMaximumLines(kKept);
        pane->Show();
        QCoreApplication::processEvents();
        const auto& pipe = access.OutStream();
        constexpr std::size_t kChunk = std::size_t{256} << 20;
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const std::size_t count = std::min(kChunk, bytes.size() - at);
            pipe->Write(std::as_bytes(std::span(bytes.data() + at, count)), 0,
                        static_cast<int>(count));
        }
        const auto start = Clock::now();
        pane->setLiveOutput(true);
        ::IoPane::bench::RunEventLoopUntil([&] { return EndsWithLine(access.Store(), last); });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (access.Pane().LineCount() > kKept + 1) {
            state.SkipWithError("the pane kept more lines than its limit");
        }
    }
}

}  // namespace

// Seconds a round, mostly the gigabyte written into the pipe before the clock starts.
BENCHMARK(BM_MemchrSplit1G)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveCatchUp1G)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
