// Runs every benchmark, then prints one line per goal: the ratio of two
// medians measured side by side in this run, never an absolute time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/forms/Application.h"

namespace {

// Keeps the median of every benchmark while the console shows the runs.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" ||
                (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                const std::string name = run.run_name.function_name;
                times[name] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters) {
                    counters[name + "." + counter] = value;
                }
            }
        }
    }

    std::map<std::string, double> times;
    std::map<std::string, double> counters;
};

struct Goal {
    const char* name;
    const char* numerator;    // a benchmark's median time, or a counter (name.counter)
    const char* denominator;  // a benchmark's median time, or null for a counter alone
    bool atLeast;
    double target;
};

// Faster-is-better goals divide the peer's time by ours.
const Goal kGoals[] = {
    {"pipe_64KiB_vs_memcpy", "BM_Memcpy64KiB", "BM_Pipe64KiB", true, 0.90},
    {"pipe_64B_vs_locked_stringbuf", "BM_LockedStringbuf64B", "BM_Pipe64B", true, 1.00},
    {"pipe_1KiB_vs_stringbuf", "BM_Stringbuf1KiB", "BM_Pipe1KiB", true, 1.00},
    {"pipe_growth_vs_vector", "BM_VectorGrowth", "BM_PipeGrowth", true, 1.50},
    {"text_ascii_vs_iostream", "BM_IostreamAscii", "BM_TextAscii", true, 1.25},
    {"text_utf8_vs_iostream", "BM_IostreamUtf8", "BM_TextUtf8", true, 1.00},
    {"readline_vs_memchr", "BM_MemchrSplit", "BM_ReadLine", true, 0.40},
    {"enter_100k_vs_10", "BM_Enter100k", "BM_Enter10", false, 1.50},
    {"enter_vs_append_100k", "BM_Enter100k", "BM_Append100k", false, 1.50},
    {"pipe_capacity_vs_length", "BM_PipeCapacity.capacity_per_byte", nullptr, false, 2.00},
    {"live_flood_vs_spdlog_qt_sink", "BM_LiveFloodKept", "BM_SpdlogQtSinkFlood", false, 0.02},
    {"live_stall_vs_frame", "BM_LiveFloodKept.stall_per_frame", nullptr, false, 3.0},
    {"live_flood_vs_batched_insert", "BM_LiveFloodAll", "BM_BatchedInsertFlood", false, 0.90},
};

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    IoPane::platform::forms::Application::EnsureStarted();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    for (const Goal& goal : kGoals) {
        double value = 0;
        if (goal.denominator == nullptr) {
            const auto found = reporter.counters.find(goal.numerator);
            if (found == reporter.counters.end()) {
                continue;
            }
            value = found->second;
        } else {
            const auto top = reporter.times.find(goal.numerator);
            const auto bottom = reporter.times.find(goal.denominator);
            if (top == reporter.times.end() || bottom == reporter.times.end()) {
                continue;  // filtered out of this run
            }
            value = top->second / bottom->second;
        }
        const bool ok = goal.atLeast ? value >= goal.target : value <= goal.target;
        std::printf("ratio %s %.2f goal %s %.2f %s\n", goal.name, value,
                    goal.atLeast ? ">=" : "<=", goal.target, ok ? "ok" : "short");
    }
    // Not a goal: the pipe against the least that keeping every byte costs.
    const auto pipe = reporter.times.find("BM_Pipe64KiB");
    const auto fresh = reporter.times.find("BM_FreshBuffer64KiB");
    if (pipe != reporter.times.end() && fresh != reporter.times.end()) {
        std::printf("note pipe_64KiB_vs_fresh_buffer %.2f (same copies into new memory)\n",
                    fresh->second / pipe->second);
    }
    // Not a goal: the peer's own stall swings too widely to divide by.
    const auto peerStall = reporter.counters.find("BM_SpdlogQtSinkFlood.stall_per_frame");
    const auto peerGap = reporter.counters.find("BM_SpdlogQtSinkFlood.longest_gap_ms");
    if (peerStall != reporter.counters.end() && peerGap != reporter.counters.end()) {
        std::printf(
            "note live_stall_vs_spdlog_qt_sink %.2f (its longest gap, %.0f ms, in repaints)\n",
            peerStall->second, peerGap->second);
    }
    return 0;
}
