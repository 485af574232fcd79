// SPDX-License-Identifier: MIT
// Memory that stays bounded while a live pane is fed for ever, what a kept
// line costs, and the time a line costs as the pane grows. Lines of about 60
// bytes from a worker thread, a flush each, into a shown pane offscreen, with
// shown output released (setKeepShownOutput(false)).
//
// Every side runs in a fresh process (iopane_memory_side), since a process
// never hands back all it once touched: each prints its resident memory and
// its time, and each goal is a counter made of two sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using Figures = std::map<std::string, double>;

// The figures of one run of a side.
Figures RunFresh(const std::string& arguments) {
    Figures figures;
    const std::string command = std::string(IOPANE_MEMORY_SIDE_PATH) + " " + arguments;
    if (std::FILE* side = popen(command.c_str(), "r")) {
        std::string output;
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, side) != nullptr) {
            output += chunk;
        }
        const int status = pclose(side);
        std::istringstream words(output);
        std::string name;
        double value = 0;
        while (status == 0 && words >> name >> value) {
            figures[name] = value;
        }
    }
    if (figures.empty()) {
        std::fprintf(stderr, "bench: `%s` gave no figures\n", command.c_str());
    }
    return figures;
}

// The same, each side run once per bench run: the note that reads the same
// run again gets the figures already measured.
const Figures& RunSide(const std::string& arguments) {
    static std::map<std::string, Figures> measured;
    const auto known = measured.find(arguments);
    if (known != measured.end()) {
        return known->second;
    }
    return measured.emplace(arguments, RunFresh(arguments)).first->second;
}

bool Measured(benchmark::State& state, const Figures& a, const Figures& b) {
    if (a.count("after_kib") == 0 || b.count("after_kib") == 0) {
        state.SkipWithError("a side gave no figures");
        return false;
    }
    return true;
}

// RSS once 10,000,000 lines have gone through a pane keeping 10,000, against
// once 1,000,000 have: what the pane and the pipes hold must not grow with
// what went through. The peak is a note: a writer this fast runs ahead of the
// pane, and the bytes it has written and the pane not yet read wait in the pipe.
void BM_LiveRss10MVs1M(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        const Figures& million = RunSide("live 1000000 10000 0");
        const Figures& tenMillion = RunSide("live 10000000 10000 0");
        if (!Measured(state, million, tenMillion)) {
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["rss_10M_vs_1M"] = tenMillion.at("after_kib") / million.at("after_kib");
        state.counters["peak_10M_vs_1M"] = tenMillion.at("peak_kib") / million.at("peak_kib");
        static bool told = false;  // the note reads the same figures again
        if (std::exchange(told, true)) {
            continue;
        }
        std::printf(
            "memory 1,000,000 lines, 10,000 kept: %.1f MiB resident after, %.1f MiB at "
            "the peak; 10,000,000 lines: %.1f MiB after, %.1f MiB at the peak, with up "
            "to %.0f MiB written and not yet read\n",
            million.at("after_kib") / 1024, million.at("peak_kib") / 1024,
            tenMillion.at("after_kib") / 1024, tenMillion.at("peak_kib") / 1024,
            tenMillion.at("most_waiting_bytes") / 1048576);
    }
}

// Resident memory after a minute of `yes` into a live pane keeping 10,000
// lines and letting go of what it has shown, against the same pane idle with
// its 10,000 lines: a producer far faster than the window must not make the
// window hold more than twice what it shows. IOPANE_BENCH_YES_SECONDS
// shortens the minute while working on it.
void BM_LiveRssYes(benchmark::State& state) {
    const char* given = std::getenv("IOPANE_BENCH_YES_SECONDS");
    const std::string seconds = given != nullptr ? given : "60";
    for (auto _ : state) {
        const auto start = Clock::now();
        const Figures& yes = RunSide("yes " + seconds + " 10000");
        const Figures& idle = RunSide("idle 10000");
        if (!Measured(state, yes, idle)) {
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["rss_yes_vs_idle"] = yes.at("after_kib") / idle.at("after_kib");
        static bool told = false;
        if (std::exchange(told, true)) {
            continue;
        }
        std::printf(
            "memory %s s of yes into a pane keeping 10,000 lines: %.0f million lines, %.1f MiB "
            "resident at the end, %.1f MiB at the peak, %.0f MiB let go of; idle with its "
            "10,000 lines: %.1f MiB\n",
            seconds.c_str(), yes.at("lines") / 1e6, yes.at("after_kib") / 1024,
            yes.at("peak_kib") / 1024, yes.at("released") / 1048576, idle.at("after_kib") / 1024);
    }
}

// What 1,000,000 kept lines add to resident memory: the pane, its text and
// the pipes, against the document of a bare QPlainTextEdit.
void BM_PaneMemory(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        const Figures& pane = RunSide("live 1000000 0 0");
        const Figures& editor = RunSide("plaintextedit 1000000");
        if (!Measured(state, pane, editor)) {
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const double lines = pane.at("lines");
        const double paneBytes = (pane.at("after_kib") - pane.at("before_kib")) * 1024 / lines;
        const double editorBytes =
            (editor.at("after_kib") - editor.at("before_kib")) * 1024 / lines;
        const double pipeBytes =
            (pane.at("in_pipe") + pane.at("out_pipe") + pane.at("err_pipe")) / lines;
        state.counters["growth_vs_plaintextedit"] = paneBytes / editorBytes;
        std::printf(
            "memory per kept line: pane, text and pipes %.0f bytes (of which the "
            "pipes' kept bytes %.1f), bare QPlainTextEdit %.0f bytes; the goal leaves "
            "the pane %.0f bytes a line\n",
            paneBytes, pipeBytes, editorBytes, editorBytes / 2);
    }
}

// Time per line of a live flood into a pane that keeps every line, 3,000,000
// lines against 100,000, each run in a fresh process (a pane of 3,000,000
// lines leaves the heap it grew behind) and timed from the first write until
// the last line shows. A round of the large side takes a minute or so on a
// busy machine, too long for the harness's many rounds: a few rounds here,
// the two sides in turn, each side's quickest kept.
void BM_LivePerLine(benchmark::State& state) {
    constexpr int kRounds = 3;
    for (auto _ : state) {
        const auto start = Clock::now();
        double large = INFINITY;
        double small = INFINITY;
        for (int round = 0; round < kRounds; ++round) {
            for (const bool largeFirst : {round % 2 == 0, round % 2 != 0}) {
                const Figures side = RunFresh(largeFirst ? "live 3000000 0 0" : "live 100000 0 0");
                if (side.count("seconds") == 0) {
                    state.SkipWithError("a side gave no figures");
                    return;
                }
                double& best = largeFirst ? large : small;
                best = std::min(best, side.at("seconds") / side.at("lines"));
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["per_line_3M_vs_100k"] = large / small;
        std::printf(
            "time per line, quickest of %d rounds: 3,000,000 lines %.2f us, 100,000 "
            "lines %.2f us\n",
            kRounds, large * 1e6, small * 1e6);
    }
}

}  // namespace

// Each side takes seconds; one run tells.
BENCHMARK(BM_LiveRss10MVs1M)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LiveRssYes)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PaneMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LivePerLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
