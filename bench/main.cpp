// SPDX-License-Identifier: MIT
// Prints one line per goal: the ratio of two benchmarks measured side by side in
// this run; the quickest times behind it are printed as figures, never judged.
// The two sides of a goal run interleaved, round after round (A B, then B A,
// ...), each round a short Google Benchmark run of its own started from a
// trimmed heap, all on one processor; each side's time (the processor's, for work
// on one thread) is its quickest round, since noise from the rest of the machine
// only ever adds time. The spread is how far the ratio of every third round lies
// from the whole run's: a run that disagrees with itself says so.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/forms/Application.h"

namespace {

enum class Want { AtLeast, AtMost };

// Which time a side is judged by. Processor time (of the whole process) leaves
// out the moments a busy machine gives the processor to someone else, so it
// agrees with itself far better there; it fits work done on one thread. A side
// that waits for another thread needs the wall clock.
enum class Clock { Wall, Cpu };

struct Goal {
    const char* name;
    const char* numerator;    // a benchmark's time, or a counter as "benchmark.counter"
    const char* denominator;  // a benchmark's time; null when the numerator is a counter
    Want want;
    double target;
    Clock clock = Clock::Wall;
    int processors = 1;  // more for goals whose sides run threads side by side
};

// Faster-is-better goals divide the peer's time by ours. A new goal is one row.
const Goal kGoals[] = {
    {"pipe_64KiB_vs_fresh_buffer", "BM_FreshBuffer64KiB", "BM_Pipe64KiB", Want::AtLeast, 1.00,
     Clock::Cpu},
    {"pipe_64B_vs_locked_stringbuf", "BM_LockedStringbuf64B", "BM_Pipe64B", Want::AtLeast, 1.00,
     Clock::Cpu},
    {"pipe_1KiB_vs_stringbuf", "BM_Stringbuf1KiB", "BM_Pipe1KiB", Want::AtLeast, 1.00, Clock::Cpu},
    {"pipe_growth_vs_vector", "BM_VectorGrowth", "BM_PipeGrowth", Want::AtLeast, 1.50, Clock::Cpu},
    {"text_ascii_vs_iostream", "BM_IostreamAscii", "BM_TextAscii", Want::AtLeast, 1.25, Clock::Cpu},
    {"text_utf8_vs_iostream", "BM_IostreamUtf8", "BM_TextUtf8", Want::AtLeast, 1.00, Clock::Cpu},
    {"readline_vs_memchr", "BM_MemchrSplit", "BM_ReadLine", Want::AtLeast, 0.40, Clock::Cpu},
    {"enter_100k_vs_10", "BM_Enter100k", "BM_Enter10", Want::AtMost, 1.50, Clock::Cpu},
    {"enter_vs_append_100k", "BM_Enter100k", "BM_Append100k", Want::AtMost, 1.50, Clock::Cpu},
    {"pipe_capacity_vs_length", "BM_PipeCapacity.capacity_per_byte", nullptr, Want::AtMost, 2.00},
    // A worker thread writes while the user-interface thread shows: two processors.
    {"live_flood_vs_spdlog_qt_sink", "BM_LiveFloodKept", "BM_SpdlogQtSinkFlood", Want::AtMost, 0.02,
     Clock::Wall, 2},
    {"live_stall_vs_frame", "BM_LiveFloodKept.stall_per_frame", nullptr, Want::AtMost, 3.0,
     Clock::Wall, 2},
    {"live_flood_vs_batched_insert", "BM_LiveFloodAll", "BM_BatchedInsertFlood", Want::AtMost, 0.90,
     Clock::Wall, 2},
    // A program's output through the terminal capture, against rxvt-unicode
    // reading the same file (TerminalBench.cpp); both read on one processor
    // and draw on another.
    {"capture_cat_vs_urxvt", "BM_PaneCatPlain", "BM_UrxvtCatPlain", Want::AtMost, 0.50, Clock::Wall,
     2},
    {"capture_cat_sgr_vs_urxvt", "BM_PaneCatSgr", "BM_UrxvtCatSgr", Want::AtMost, 0.50, Clock::Wall,
     2},
    {"long_line_vs_urxvt", "BM_PaneLongLine", "BM_UrxvtLongLine", Want::AtMost, 1.00, Clock::Wall,
     2},
    {"live_sgr_vs_plain", "BM_LiveFloodSgr", "BM_LiveFloodPlainWords", Want::AtMost, 1.50,
     Clock::Wall, 2},
    {"find_all_1M_vs_memmem", "BM_FindAll1M", "BM_Memmem1M", Want::AtMost, 2.0, Clock::Cpu},
    // The pane's regular-expression search takes up to four threads, the
    // peer one: four processors, and the wall clock.
    {"find_regex_1M_vs_qregularexpression", "BM_FindRegex1M", "BM_QRegularExpression1M",
     Want::AtMost, 1.0, Clock::Wall, 4},
    // Memory that stays bounded (bench/MemoryBench.cpp): each side in a fresh process.
    {"live_rss_10M_vs_1M", "BM_LiveRss10MVs1M.rss_10M_vs_1M", nullptr, Want::AtMost, 1.10,
     Clock::Wall, 2},
    {"pane_memory_vs_plaintextedit", "BM_PaneMemory.growth_vs_plaintextedit", nullptr, Want::AtMost,
     0.50, Clock::Wall, 2},
    {"live_3M_per_line_vs_100k", "BM_LivePerLine.per_line_3M_vs_100k", nullptr, Want::AtMost, 1.30,
     Clock::Wall, 2},
};

// Figures printed as notes, not goals: ratios that show a ceiling or a cause.
const Goal kNotes[] = {
    {"pipe_64KiB_vs_cached_copy", "BM_Memcpy64KiB", "BM_Pipe64KiB", Want::AtLeast, 0, Clock::Cpu},
    // The peer's own stall swings from a quarter of a second to the whole
    // flood, too widely to divide by, but users should see it.
    {"live_stall_vs_spdlog_qt_sink", "BM_SpdlogQtSinkFlood.stall_per_frame", nullptr, Want::AtMost,
     0, Clock::Wall, 2},
    // The stall's floor: the same pane and timer after the flood, nothing
    // arriving. No code in the pane can bring the stall below it.
    {"live_idle_stall_vs_frame", "BM_LiveFloodKept.idle_stall_per_frame", nullptr, Want::AtMost, 0,
     Clock::Wall, 2},
    // The line model alone (TerminalLinesBench.cpp) on the live flood: escapes
    // off against the model before escapes, escapes on, and an SGR colour on
    // every word; a line of 1 MiB in 1 KiB pieces, plain and coloured, against
    // as many 1 KiB lines (linear if near 1).
    {"lines_plain_vs_before", "BM_LinesPlain", "BM_LinesBefore", Want::AtMost, 0, Clock::Cpu},
    {"lines_escapes_vs_plain", "BM_LinesPlainEscapes", "BM_LinesPlain", Want::AtMost, 0,
     Clock::Cpu},
    {"lines_sgr_vs_plain", "BM_LinesSgr", "BM_LinesPlain", Want::AtMost, 0, Clock::Cpu},
    {"lines_long_line_vs_lines", "BM_LinesLongLine", "BM_LinesKiBLines", Want::AtMost, 0,
     Clock::Cpu},
    {"lines_long_sgr_line_vs_lines", "BM_LinesLongSgrLine", "BM_LinesSgrKiBLines", Want::AtMost, 0,
     Clock::Cpu},
    // A writer this fast runs ahead of the pane; what it has written and the
    // pane not read yet waits in the pipe, so the peak grows with the flood.
    {"live_peak_rss_10M_vs_1M", "BM_LiveRss10MVs1M.peak_10M_vs_1M", nullptr, Want::AtMost, 0,
     Clock::Wall, 2},
    // The longest hold of a pipe that lets go of what was read, its reader
    // keeping up, over that of one that keeps everything (growth, fresh pages).
    {"pipe_release_hold_vs_keeping", "BM_PipeReleaseHold.release_vs_keeping", nullptr, Want::AtMost,
     0},
};

constexpr int kGroups = 3;  // the spread compares thirds of the rounds

// Keeps the seconds per iteration and the counters of the last run.
class LastRun : public benchmark::BenchmarkReporter {
public:
    explicit LastRun(Clock which) : clock(which) {}

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const auto iterations = static_cast<double>(run.iterations);
            seconds = (clock == Clock::Cpu ? run.cpu_accumulated_time : run.real_accumulated_time) /
                      iterations;
            counters.clear();
            for (const auto& [name, counter] : run.counters) {
                counters[name] = counter.value;
            }
        }
    }

    const Clock clock;
    std::optional<double> seconds;
    std::map<std::string, double> counters;
};

std::optional<double> RunOnce(const std::string& benchmark, LastRun& reporter) {
    // Each side starts from a heap with its free memory handed back, so neither
    // inherits pages the other faulted in.
    malloc_trim(0);
    reporter.seconds.reset();
    benchmark::RunSpecifiedBenchmarks(&reporter, "^" + benchmark + "(/.*)?$");
    if (!reporter.seconds) {
        std::fprintf(stderr, "bench: %s gave no time; its goal is left out\n", benchmark.c_str());
    }
    return reporter.seconds;
}

struct Samples {
    std::vector<double> numerator;
    std::vector<double> denominator;
};

double Ratio(const Samples& samples, int group) {
    double top = INFINITY;
    double bottom = INFINITY;
    for (std::size_t round = 0; round < samples.numerator.size(); ++round) {
        if (group < 0 || static_cast<int>(round % kGroups) == group) {
            top = std::min(top, samples.numerator[round]);
            bottom = std::min(bottom, samples.denominator[round]);
        }
    }
    return top / bottom;
}

// The largest distance, as a fraction, between the ratio of every third round
// and the ratio of all of them.
double Spread(const Samples& samples) {
    const double value = Ratio(samples, -1);
    double spread = 0;
    for (int group = 0; group < kGroups; ++group) {
        spread = std::max(spread, std::abs(Ratio(samples, group) / value - 1));
    }
    return spread;
}

struct Rounds {
    int least;  // always measured
    int most;   // measured while the run still disagrees with itself
};

// A run that agrees with itself this well needs no more rounds.
constexpr double kSettled = 0.05;

bool Selected(const Goal& goal, const std::regex& filter) {
    const std::string numerator = goal.numerator;
    const std::string top = numerator.substr(0, numerator.find('.'));
    return std::regex_search(top, filter) &&
           (goal.denominator == nullptr || std::regex_search(goal.denominator, filter));
}

// Both sides of every goal on the same processors (one, unless the goal says
// otherwise): no migration between caches, and no side gets a quieter core
// than the other. IOPANE_BENCH_CPU picks the first of them.
void PinToProcessors(int count) {
    static cpu_set_t allowed;
    static const bool known = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    if (!known) {
        return;
    }
    std::vector<int> chosen;
    if (const char* first = std::getenv("IOPANE_BENCH_CPU")) {
        for (int cpu = std::atoi(first); cpu < CPU_SETSIZE && std::ssize(chosen) < count; ++cpu) {
            if (CPU_ISSET(static_cast<std::size_t>(cpu), &allowed)) {
                chosen.push_back(cpu);
            }
        }
    } else {
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && std::ssize(chosen) < count; --cpu) {
            if (CPU_ISSET(static_cast<std::size_t>(cpu), &allowed)) {
                chosen.push_back(cpu);
            }
        }
    }
    if (chosen.empty()) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : chosen) {
        CPU_SET(static_cast<std::size_t>(cpu), &set);
    }
    static int pinned = 0;
    if (sched_setaffinity(0, sizeof set, &set) == 0 && pinned != count) {
        pinned = count;
        std::printf("pinned to %zu processor%s from %d\n", chosen.size(),
                    chosen.size() == 1 ? "" : "s", chosen.front());
    }
}

std::vector<std::string> results;  // printed together at the end

void Measure(const Goal& goal, Rounds rounds, bool isNote) {
    PinToProcessors(goal.processors);
    LastRun reporter(goal.clock);
    double value = 0;
    double spread = 0;
    if (goal.denominator == nullptr) {
        // A counter: a property of the code, not a time, so one run tells it.
        const std::string numerator = goal.numerator;
        const auto dot = numerator.find('.');
        if (!RunOnce(numerator.substr(0, dot), reporter)) {
            return;
        }
        const auto found = reporter.counters.find(numerator.substr(dot + 1));
        if (found == reporter.counters.end()) {
            return;
        }
        value = found->second;
    } else {
        Samples samples;
        // Round 0 warms caches, page tables and lazily built inputs; it is not kept.
        // A busy machine disturbs some rounds of one side more than the other's;
        // more rounds then give both sides the chance of an undisturbed one.
        for (int round = 0;; ++round) {
            const bool numeratorFirst = round % 2 == 0;
            std::optional<double> top;
            std::optional<double> bottom;
            if (numeratorFirst) {
                top = RunOnce(goal.numerator, reporter);
                bottom = RunOnce(goal.denominator, reporter);
            } else {
                bottom = RunOnce(goal.denominator, reporter);
                top = RunOnce(goal.numerator, reporter);
            }
            if (!top || !bottom) {
                return;
            }
            if (round == 0) {
                continue;
            }
            samples.numerator.push_back(*top);
            samples.denominator.push_back(*bottom);
            if (round >= rounds.least && round % kGroups == 0 &&
                (round >= rounds.most || Spread(samples) <= kSettled)) {
                break;
            }
        }
        value = Ratio(samples, -1);
        spread = Spread(samples);
        std::printf("time %s %.4g ms, %s %.4g ms (%s, quickest of %zu rounds)\n", goal.numerator,
                    *std::min_element(samples.numerator.begin(), samples.numerator.end()) * 1e3,
                    goal.denominator,
                    *std::min_element(samples.denominator.begin(), samples.denominator.end()) * 1e3,
                    goal.clock == Clock::Cpu ? "processor time" : "wall clock",
                    samples.numerator.size());
    }
    char line[256];
    if (isNote) {
        std::snprintf(line, sizeof line, "note %s %.2f spread ±%.0f%%", goal.name, value,
                      spread * 100);
    } else {
        const bool ok = goal.want == Want::AtLeast ? value >= goal.target : value <= goal.target;
        std::snprintf(line, sizeof line, "ratio %s %.2f goal %s %.2f %s spread ±%.0f%%", goal.name,
                      value, goal.want == Want::AtLeast ? ">=" : "<=", goal.target,
                      ok ? "ok" : "short", spread * 100);
    }
    results.emplace_back(line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Fixed thresholds, those a long-running program's heap settles on: left
    // dynamic, they move with whatever ran before and change what every later
    // benchmark measures.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    IoPane::platform::forms::Application::EnsureStarted();

    // Short runs by default, so that many rounds fit; the caller may ask otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string minTime = "--benchmark_min_time=0.05";
    if (std::none_of(args.begin(), args.end(), [](const char* arg) {
            return std::string(arg).rfind("--benchmark_min_time", 0) == 0;
        })) {
        args.insert(args.begin() + 1, minTime.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    const char* leastSetting = std::getenv("IOPANE_BENCH_ROUNDS");
    const char* mostSetting = std::getenv("IOPANE_BENCH_MAX_ROUNDS");
    Rounds rounds{std::max(kGroups, leastSetting ? std::atoi(leastSetting) : 9), 0};
    rounds.most = std::max(rounds.least, mostSetting ? std::atoi(mostSetting) : 30);
    const std::string filterText = benchmark::GetBenchmarkFilter();
    const std::regex filter(filterText.empty() || filterText == "all" ? "." : filterText);

    for (const Goal& goal : kGoals) {
        if (Selected(goal, filter)) {
            Measure(goal, rounds, false);
        }
    }
    for (const Goal& note : kNotes) {
        if (Selected(note, filter)) {
            Measure(note, rounds, true);
        }
    }
    std::printf("\n");
    for (const std::string& line : results) {
        std::printf("%s\n", line.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
