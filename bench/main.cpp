// SPDX-License-Identifier: MIT
// Prints one line per goal: the ratio of two benchmarks measured side by side in
// this run; the quickest times behind it are printed as figures, never judged.
// The two sides of a goal run interleaved, round after round (A B, then B A,
// ...), each round a short Google Benchmark run of its own started from a
// trimmed heap, all on one processor; each side's time (the processor's, for work
// on one thread) is its quickest round, since noise from the rest of the machine
// only ever adds time. A goal between two figures a benchmark reports of
// itself (the stalls of a flood) takes the median of each over the rounds
// instead: a stall is not a time that noise only lengthens. The spread is how
// far the ratio of every third round lies from the whole run's: a run that
// disagrees with itself takes more rounds, and says so if it still does.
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

// A side is a benchmark's time ("BM_Name") or a figure it reports of itself
// ("BM_Name.counter"). A goal between two figures of one benchmark takes both
// from the same rounds; a figure with no denominator is a property of the code,
// told by one run.
struct Goal {
    const char* name;
    const char* numerator;
    const char* denominator;
    Want want;
    double target;
    Clock clock = Clock::Wall;
    int processors = 1;  // more for goals whose sides run threads side by side
    int mostRounds = 0;  // fewer than the run's most, for sides that take seconds a round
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
    // A worker thread writes while the user-interface thread shows: two
    // processors. The peer takes seconds a flood.
    {"live_flood_vs_spdlog_qt_sink", "BM_LiveFloodKept", "BM_SpdlogQtSinkFlood", Want::AtMost, 0.02,
     Clock::Wall, 2, 12},
    // A flood may cost the user-interface thread one more timer period than
    // doing nothing does.
    {"live_stall_vs_idle", "BM_LiveFloodKept.longest_gap_ms", "BM_LiveFloodKept.idle_gap_ms",
     Want::AtMost, 2.0, Clock::Wall, 2},
    // Fifty windows flooding at once, against the same fifty idle.
    {"live_stall_50_windows_vs_idle", "BM_LiveFlood50Windows.longest_gap_ms",
     "BM_LiveFlood50Windows.idle_gap_ms", Want::AtMost, 3.0, Clock::Wall, 2, 12},
    // A pane keeping 10,000 lines working through 1 GB of 80-column lines it
    // is behind on, against finding the same bytes' line feeds with memchr.
    {"live_catchup_vs_memchr", "BM_LiveCatchUp1G", "BM_MemchrSplit1G", Want::AtMost, 3.00,
     Clock::Wall, 1, 6},
    {"live_flood_vs_batched_insert", "BM_LiveFloodAll", "BM_BatchedInsertFlood", Want::AtMost, 0.90,
     Clock::Wall, 2},
    // A program's output through the terminal capture, against rxvt-unicode
    // reading the same file (TerminalBench.cpp); both read on one processor
    // and draw on another.
    {"capture_cat_vs_urxvt", "BM_PaneCatPlain", "BM_UrxvtCatPlain", Want::AtMost, 0.70, Clock::Wall,
     2},
    {"capture_cat_sgr_vs_urxvt", "BM_PaneCatSgr", "BM_UrxvtCatSgr", Want::AtMost, 0.85, Clock::Wall,
     2},
    // The same files through the capture against a bare reader of the same
    // kind of pseudo-terminal (FloorBench.cpp): the kernel's own cost.
    {"capture_cat_vs_pty_floor", "BM_PaneCatPlain", "BM_PtyFloorPlain", Want::AtMost, 1.30,
     Clock::Wall, 2},
    {"capture_cat_sgr_vs_pty_floor", "BM_PaneCatSgr", "BM_PtyFloorSgr", Want::AtMost, 1.50,
     Clock::Wall, 2},
    // A flood may cost the user-interface thread what one full repaint of the
    // shown pane costs, on top of the event loop's own idle gaps.
    {"live_stall_vs_floor", "BM_LiveFloodKept.longest_gap_ms", "BM_LiveFloodKept.floor_ms",
     Want::AtMost, 1.25, Clock::Wall, 2},
    // A long line costs its bytes, not its length squared; what is kept does
    // not slow what arrives.
    {"one_line_vs_lines", "BM_LiveOneLine25M", "BM_LiveLines25M", Want::AtMost, 1.50, Clock::Wall,
     2, 5},
    {"live_flood_1M_kept_vs_10k", "BM_LiveFlood1MKept", "BM_LiveFlood10kKept", Want::AtMost, 1.10,
     Clock::Wall, 2, 5},
    // A line of a mebibyte, from its write into a terminal to its being parsed,
    // against one urxvt kept open for the run (TerminalBench.cpp).
    {"long_line_vs_urxvt", "BM_PaneLongLineWrite", "BM_UrxvtLongLineProbe", Want::AtMost, 1.00,
     Clock::Wall, 2},
    // iopane-run against urxvt, each from exec to its own exit on the same X
    // server and the same two processors (RunBench.cpp): reading and showing
    // 10 MiB (less an empty file's run), and the start and end alone.
    {"run_cat_vs_urxvt", "BM_RunCatIopaneRun", "BM_RunCatUrxvt", Want::AtMost, 0.60, Clock::Wall,
     2},
    {"run_startup_vs_urxvt", "BM_RunStartupIopaneRun", "BM_RunStartupUrxvt", Want::AtMost, 1.00,
     Clock::Wall, 2},
    {"live_sgr_vs_plain", "BM_LiveFloodSgr", "BM_LiveFloodPlainWords", Want::AtMost, 1.30,
     Clock::Wall, 2},
    // The same flood with a log on disk that rotates, until the log is
    // written whole, against the flood without.
    {"live_flood_logged_vs_plain", "BM_LiveFloodPlainWordsLogged", "BM_LiveFloodPlainWords",
     Want::AtMost, 1.15, Clock::Wall, 2},
    {"find_all_1M_vs_memmem", "BM_FindAll1M", "BM_Memmem1M", Want::AtMost, 2.0, Clock::Cpu},
    // The pane's regular-expression search takes up to four threads, the
    // peer one: four processors, and the wall clock.
    {"find_regex_1M_vs_qregularexpression", "BM_FindRegex1M", "BM_QRegularExpression1M",
     Want::AtMost, 1.0, Clock::Wall, 4},
    // The slower of (a+)+$ and (.*a){20} over 10,000 lines of 30 a's and a
    // '!', against a literal search for '!' in them; four processors, as above.
    {"find_regex_catastrophic_vs_literal", "BM_FindCatastrophic", "BM_FindCatastrophicLiteral",
     Want::AtMost, 5.0, Clock::Wall, 4},
    // The longest gap of a 1 ms timer while "needle" is typed into the find
    // bar over a million lines, against the same timer with nothing typed.
    {"find_keystroke_stall_vs_idle", "BM_FindKeystrokes", "BM_FindIdle", Want::AtMost, 3.0,
     Clock::Wall},
    // Memory that stays bounded (bench/MemoryBench.cpp): each side in a fresh process.
    {"live_rss_10M_vs_1M", "BM_LiveRss10MVs1M.rss_10M_vs_1M", nullptr, Want::AtMost, 1.10,
     Clock::Wall, 2},
    // Resident memory after 60 s of `yes` into a live pane keeping 10,000
    // lines and letting go of what it showed, against that pane idle with
    // its 10,000 lines; each in a fresh process.
    {"live_rss_yes_60s_vs_idle", "BM_LiveRssYes.rss_yes_vs_idle", nullptr, Want::AtMost, 2.00,
     Clock::Wall, 2},
    {"pane_memory_vs_plaintextedit", "BM_PaneMemory.growth_vs_plaintextedit", nullptr, Want::AtMost,
     0.20, Clock::Wall, 2},
    {"live_3M_per_line_vs_100k", "BM_LivePerLine.per_line_3M_vs_100k", nullptr, Want::AtMost, 1.30,
     Clock::Wall, 2},
    // The pane's model (PaneBench.cpp): rewriting the end of a 40,000-column
    // line costs what a 100-column one does; a kept line costs little more
    // than its text (a fresh process).
    {"tail_rewrite_long_vs_short", "BM_TailRewriteLong", "BM_TailRewriteShort", Want::AtMost, 2.00,
     Clock::Cpu},
    {"pane_bytes_per_text_byte", "BM_StoreMemory.bytes_per_text_byte", nullptr, Want::AtMost, 1.50},
    // The pane's view (PaneViewBench.cpp): a width change to the next painted
    // frame costs what is shown, not what is kept.
    {"resize_1M_vs_10k", "BM_Resize1M", "BM_Resize10k", Want::AtMost, 1.50, Clock::Cpu},
};

// Figures printed as notes, not goals: ratios that show a ceiling or a cause.
const Goal kNotes[] = {
    {"pipe_64KiB_vs_cached_copy", "BM_Memcpy64KiB", "BM_Pipe64KiB", Want::AtLeast, 0, Clock::Cpu},
    // The stall in full repaints of the shown window: a repaint is far shorter
    // than the timer's own gaps, so this says how many fit in a stall.
    // The writing alone of live_sgr_vs_plain's two floods into the output
    // pipe, no window reading it: how far the pipe's own cost (bytes kept in
    // one growing buffer) puts the goal's floor, and each flood over its own.
    {"live_sgr_writing_vs_plain_writing", "BM_LiveFloodSgrWriting", "BM_LiveFloodPlainWordsWriting",
     Want::AtMost, 0, Clock::Wall, 2},
    {"live_sgr_vs_its_writing", "BM_LiveFloodSgr", "BM_LiveFloodSgrWriting", Want::AtMost, 0,
     Clock::Wall, 2},
    {"live_plain_words_vs_its_writing", "BM_LiveFloodPlainWords", "BM_LiveFloodPlainWordsWriting",
     Want::AtMost, 0, Clock::Wall, 2},
    // find_regex_catastrophic_vs_literal's two patterns, each in milliseconds.
    {"find_catastrophic_nested_ms", "BM_FindCatastrophic.nested_ms", nullptr, Want::AtMost, 0,
     Clock::Wall, 4},
    {"find_catastrophic_repeated_ms", "BM_FindCatastrophic.repeated_ms", nullptr, Want::AtMost, 0,
     Clock::Wall, 4},
    {"live_stall_vs_frame", "BM_LiveFloodKept.longest_gap_ms", "BM_LiveFloodKept.frame_ms",
     Want::AtMost, 0, Clock::Wall, 2},
    {"live_idle_stall_vs_frame", "BM_LiveFloodKept.idle_gap_ms", "BM_LiveFloodKept.frame_ms",
     Want::AtMost, 0, Clock::Wall, 2},
    // The peer's own stall swings from a quarter of a second to the whole
    // flood, too widely to divide by, but users should see it.
    {"live_stall_vs_spdlog_qt_sink", "BM_SpdlogQtSinkFlood.longest_gap_ms",
     "BM_SpdlogQtSinkFlood.frame_ms", Want::AtMost, 0, Clock::Wall, 2, 12},
    // A writer this fast runs ahead of the pane; what it has written and the
    // pane not read yet waits in the pipe, so the peak grows with the flood.
    {"live_peak_rss_10M_vs_1M", "BM_LiveRss10MVs1M.peak_10M_vs_1M", nullptr, Want::AtMost, 0,
     Clock::Wall, 2},
    // The longest hold of a pipe that lets go of what was read, its reader
    // keeping up, over that of one that keeps everything (growth, fresh pages).
    {"pipe_release_hold_vs_keeping", "BM_PipeReleaseHold.release_vs_keeping", nullptr, Want::AtMost,
     0},
    // The interpreter on the live flood, coloured against plain (PaneBench.cpp).
    {"interpreter_sgr_vs_plain", "BM_InterpreterSgr", "BM_InterpreterPlain", Want::AtMost, 0,
     Clock::Cpu},
    // Lines a second a store takes, appended one by one.
    {"store_append_1M", "BM_StoreAppend1M.lines_per_second", nullptr, Want::AtLeast, 0, Clock::Cpu},
    // One full repaint of a shown pane of the new view, in milliseconds: the
    // floor a flood's longest stall is set against.
    {"pane_repaint_ms", "BM_PaneRepaint.repaint_ms", nullptr, Want::AtMost, 0},
    // What a width change leaves to do after its frame: the scroll bar's
    // re-estimate of a million lines, in steps.
    {"resize_1M_settle_ms", "BM_Resize1M.settle_ms", nullptr, Want::AtMost, 0},
};

constexpr int kGroups = 3;  // the spread compares thirds of the rounds

// One round of a benchmark: seconds per iteration and the figures it reported.
struct Sample {
    double seconds = 0;
    std::map<std::string, double> counters;
};

// Keeps the last run's sample.
class LastRun : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                // Why a side gave no time, which would otherwise go unsaid.
                std::fprintf(stderr, "bench: %s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
            }
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const auto iterations = static_cast<double>(run.iterations);
            Sample sample;
            sample.seconds =
                (clock == Clock::Cpu ? run.cpu_accumulated_time : run.real_accumulated_time) /
                iterations;
            for (const auto& [name, counter] : run.counters) {
                sample.counters[name] = counter.value;
            }
            last = std::move(sample);
        }
    }

    Clock clock = Clock::Wall;
    std::optional<Sample> last;
};

// Every round kept so far, per benchmark: a goal between two figures of a
// benchmark that ran for an earlier goal starts from its rounds.
std::map<std::string, std::vector<Sample>> kept;

std::optional<Sample> RunOnce(const std::string& benchmark, Clock clock) {
    // Each side starts from a heap with its free memory handed back, so neither
    // inherits pages the other faulted in.
    malloc_trim(0);
    static LastRun reporter;
    reporter.clock = clock;
    reporter.last.reset();
    benchmark::RunSpecifiedBenchmarks(&reporter, "^" + benchmark + "(/.*)?$");
    if (!reporter.last) {
        std::fprintf(stderr, "bench: %s gave no time; its goal is left out\n", benchmark.c_str());
    }
    return reporter.last;
}

struct Side {
    std::string benchmark;
    std::string counter;  // empty for the benchmark's time

    explicit Side(const std::string& text)
        : benchmark(text.substr(0, text.find('.'))),
          counter(text.find('.') == std::string::npos ? "" : text.substr(text.find('.') + 1)) {}

    std::optional<double> Of(const Sample& sample) const {
        if (counter.empty()) {
            return sample.seconds;
        }
        const auto found = sample.counters.find(counter);
        if (found == sample.counters.end()) {
            return std::nullopt;
        }
        return found->second;
    }
};

// Times are judged by their quickest round, figures by their median one.
enum class Statistic { Quickest, Median };

double Summary(std::vector<double> values, Statistic statistic) {
    if (statistic == Statistic::Quickest) {
        return *std::min_element(values.begin(), values.end());
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Samples {
    std::vector<double> numerator;
    std::vector<double> denominator;
    Statistic statistic = Statistic::Quickest;
};

// The ratio of all rounds (group < 0) or of every third one.
double Ratio(const Samples& samples, int group) {
    std::vector<double> top;
    std::vector<double> bottom;
    for (std::size_t round = 0; round < samples.numerator.size(); ++round) {
        if (group < 0 || static_cast<int>(round % kGroups) == group) {
            top.push_back(samples.numerator[round]);
            bottom.push_back(samples.denominator[round]);
        }
    }
    return Summary(top, samples.statistic) / Summary(bottom, samples.statistic);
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

// A run that agrees with itself this well needs no more rounds; one that
// disagrees more than this at the end is not judged.
constexpr double kSettled = 0.05;
constexpr double kWide = 0.10;
// A median wants a few rounds whatever the run's least: two in each third.
constexpr int kLeastMedianRounds = 2 * kGroups;

// Goals whose name matches --goals, and whose sides match
// --benchmark_filter.
bool Selected(const Goal& goal, const std::regex& goals, const std::regex& filter) {
    return std::regex_search(goal.name, goals) &&
           std::regex_search(Side(goal.numerator).benchmark, filter) &&
           (goal.denominator == nullptr ||
            std::regex_search(Side(goal.denominator).benchmark, filter));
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

// Two benchmarks' times, their rounds interleaved. Round 0 warms caches, page
// tables and lazily built inputs; it is not kept. A busy machine disturbs some
// rounds of one side more than the other's; more rounds then give both sides
// the chance of an undisturbed one.
std::optional<Samples> Interleaved(const Goal& goal, Rounds rounds) {
    const Side top(goal.numerator);
    const Side bottom(goal.denominator);
    Samples samples;
    for (int round = 0;; ++round) {
        std::optional<Sample> a;
        std::optional<Sample> b;
        if (round % 2 == 0) {
            a = RunOnce(top.benchmark, goal.clock);
            b = a ? RunOnce(bottom.benchmark, goal.clock) : std::nullopt;
        } else {
            b = RunOnce(bottom.benchmark, goal.clock);
            a = b ? RunOnce(top.benchmark, goal.clock) : std::nullopt;
        }
        if (!a || !b) {
            return std::nullopt;
        }
        if (round == 0) {
            continue;
        }
        samples.numerator.push_back(a->seconds);
        samples.denominator.push_back(b->seconds);
        kept[top.benchmark].push_back(*a);
        kept[bottom.benchmark].push_back(*b);
        if (round >= rounds.least && round % kGroups == 0 &&
            (round >= rounds.most || Spread(samples) <= kSettled)) {
            return samples;
        }
    }
}

// Two figures of one benchmark, from the same rounds: the rounds an earlier
// goal kept, and more while there are too few or they disagree.
std::optional<Samples> Figures(const Goal& goal, Rounds rounds) {
    const Side top(goal.numerator);
    const Side bottom(goal.denominator);
    std::vector<Sample>& history = kept[top.benchmark];
    if (history.empty() && !RunOnce(top.benchmark, goal.clock)) {  // the warm-up
        return std::nullopt;
    }
    rounds.least = std::max(rounds.least, kLeastMedianRounds);
    rounds.most = std::max(rounds.most, rounds.least);
    Samples samples;
    samples.statistic = Statistic::Median;
    for (std::size_t used = 0;;) {
        for (; used < history.size(); ++used) {
            const auto a = top.Of(history[used]);
            const auto b = bottom.Of(history[used]);
            if (!a || !b) {
                std::fprintf(stderr, "bench: %s or %s was not reported\n", goal.numerator,
                             goal.denominator);
                return std::nullopt;
            }
            samples.numerator.push_back(*a);
            samples.denominator.push_back(*b);
        }
        const auto count = static_cast<int>(samples.numerator.size());
        if (count >= rounds.least && count % kGroups == 0 &&
            (count >= rounds.most || Spread(samples) <= kSettled)) {
            return samples;
        }
        const auto sample = RunOnce(top.benchmark, goal.clock);
        if (!sample) {
            return std::nullopt;
        }
        history.push_back(*sample);
    }
}

std::vector<std::string> results;  // printed together at the end

void Measure(const Goal& goal, Rounds rounds, bool isNote) {
    PinToProcessors(goal.processors);
    if (goal.mostRounds > 0) {
        rounds.most = std::min(rounds.most, goal.mostRounds);
        rounds.least = std::min(rounds.least, rounds.most);
    }
    double value = 0;
    double spread = 0;
    if (goal.denominator == nullptr) {
        const Side side(goal.numerator);
        const auto sample = RunOnce(side.benchmark, goal.clock);
        const auto figure = sample ? side.Of(*sample) : std::nullopt;
        if (!figure) {
            return;
        }
        value = *figure;
    } else {
        const bool figures = !Side(goal.numerator).counter.empty();
        const auto samples = figures ? Figures(goal, rounds) : Interleaved(goal, rounds);
        if (!samples) {
            return;
        }
        value = Ratio(*samples, -1);
        spread = Spread(*samples);
        const Statistic statistic = samples->statistic;
        const bool median = statistic == Statistic::Median;
        std::printf("%s %s %.4g%s, %s %.4g%s (%s of %zu rounds)\n", median ? "figures" : "time",
                    goal.numerator, Summary(samples->numerator, statistic) * (median ? 1 : 1e3),
                    median ? "" : " ms", goal.denominator,
                    Summary(samples->denominator, statistic) * (median ? 1 : 1e3),
                    median ? "" : " ms",
                    median                     ? "median"
                    : goal.clock == Clock::Cpu ? "quickest processor time"
                                               : "quickest wall clock",
                    samples->numerator.size());
    }
    // Two decimals, or three figures for a ratio below 0.1, which two
    // decimals would round onto its goal.
    char shown[32];
    std::snprintf(shown, sizeof shown, value < 0.1 ? "%.3g" : "%.2f", value);
    char line[256];
    if (isNote) {
        std::snprintf(line, sizeof line, "note %s %s spread ±%.0f%%%s", goal.name, shown,
                      spread * 100, spread > kWide ? " unstable" : "");
    } else {
        const bool ok = goal.want == Want::AtLeast ? value >= goal.target : value <= goal.target;
        const char* verdict = spread > kWide ? "not judged:" : ok ? "ok" : "short";
        std::snprintf(line, sizeof line, "ratio %s %s goal %s %.2f %s spread ±%.0f%%%s", goal.name,
                      shown, goal.want == Want::AtLeast ? ">=" : "<=", goal.target, verdict,
                      spread * 100, spread > kWide ? " unstable" : "");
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

    // Short runs by default, so that many rounds fit; the caller may ask
    // otherwise. --goals=REGEX keeps the goals and notes whose name matches.
    std::vector<char*> args;
    std::string goalsText = ".";
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--goals=", 0) == 0) {
            goalsText = arg.substr(std::string("--goals=").size());
        } else {
            args.push_back(argv[i]);
        }
    }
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
    const std::regex goals(goalsText);

    for (const Goal& goal : kGoals) {
        if (Selected(goal, goals, filter)) {
            Measure(goal, rounds, false);
        }
    }
    for (const Goal& note : kNotes) {
        if (Selected(note, goals, filter)) {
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
