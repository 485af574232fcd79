// SPDX-License-Identifier: MIT
// The pane's model alone: the interpreter rewriting the end of a long line
// against a short one (a cost that grows with the line would show here), and
// the store taking a million lines, in time and, in a fresh process, in
// resident memory per byte of text kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "MemoryFlood.h"
#include "pane/LineStore.h"
#include "pane/TerminalInterpreter.h"

namespace {

using IoPane::pane::LineStore;
using IoPane::pane::TerminalInterpreter;

// A line of about `columns` columns that starts with a tab and holds CJK
// among ASCII, as a log line of a program that prints both does.
std::string MixedLine(std::size_t columns) {
    std::string line = "\t";
    std::size_t width = 8;
    for (std::size_t i = 0; width < columns; ++i) {
        if (i % 10 == 3) {
            line += "\xE4\xB8\xAD";  // two columns
            width += 2;
        } else {
            line += static_cast<char>('a' + i % 26);
            ++width;
        }
    }
    return line + "z";
}

// 10,000 writes of (backspace, one character) at the end of the line, each
// its own Feed, as a program drawing a spinner writes them.
void TailRewrite(benchmark::State& state, std::size_t columns) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.SetEscapes(true);
    interpreter.Feed(MixedLine(columns));
    const char* const writes[] = {"\b|", "\b/", "\b-", "\b\\"};
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            interpreter.Feed(writes[i % 4]);
        }
        benchmark::DoNotOptimize(store.Version());
    }
    if (store.Count() != 1) {
        state.SkipWithError("the rewrites made lines of their own");
    }
}

void BM_TailRewriteLong(benchmark::State& state) {
    TailRewrite(state, 40000);
}
void BM_TailRewriteShort(benchmark::State& state) {
    TailRewrite(state, 100);
}
BENCHMARK(BM_TailRewriteLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailRewriteShort)->Unit(benchmark::kMillisecond);

// The live flood (100,000 lines of about 60 bytes, read 128 KiB at a time,
// 10,000 kept), plain and with a colour on every word, through the
// interpreter into a store: a note, since what the window pays per line also
// lies in the pipes and the view.
const std::string& InterpreterFlood(bool coloured) {
    static const auto make = [](bool colour) {
        std::string all;
        for (int i = 0; i < 100000; ++i) {
            const std::string line = IoPane::bench::FloodLine(i);
            if (!colour) {
                all += line + "\n";
                continue;
            }
            int word = 0;
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t space = std::min(line.find(' ', at), line.size());
                all += "\033[3" + std::to_string(1 + (i + word++) % 7) + "m";
                all.append(line, at, space - at);
                if (space < line.size()) {
                    all += ' ';
                }
                at = space + 1;
            }
            all += "\033[0m\n";
        }
        return all;
    };
    static const std::string plain = make(false);
    static const std::string colouredText = make(true);
    return coloured ? colouredText : plain;
}

void InterpretFlood(benchmark::State& state, bool coloured) {
    const std::string& text = InterpreterFlood(coloured);
    for (auto _ : state) {
        LineStore store;
        store.SetMaximumLines(10000);
        TerminalInterpreter interpreter(store);
        interpreter.SetEscapes(true);
        for (std::size_t at = 0; at < text.size(); at += 128 * 1024) {
            interpreter.Feed(std::string_view(text).substr(at, 128 * 1024));
            benchmark::DoNotOptimize(store.TakeDamage());
        }
        benchmark::DoNotOptimize(store.TextBytes());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_InterpreterPlain(benchmark::State& state) {
    InterpretFlood(state, false);
}
void BM_InterpreterSgr(benchmark::State& state) {
    InterpretFlood(state, true);
}
BENCHMARK(BM_InterpreterPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpreterSgr)->Unit(benchmark::kMillisecond);

// A million lines of about 60 bytes into a fresh store: the rate is a note.
void BM_StoreAppend1M(benchmark::State& state) {
    std::vector<std::string> lines;
    lines.reserve(1000000);
    for (long long i = 0; i < 1000000; ++i) {
        lines.push_back(IoPane::bench::FloodLine(i));
    }
    for (auto _ : state) {
        LineStore store;
        for (const std::string& line : lines) {
            store.Append(line);
        }
        benchmark::DoNotOptimize(store.TextBytes());
    }
    state.counters["lines_per_second"] = benchmark::Counter(
        1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreAppend1M)->Unit(benchmark::kMillisecond);

// Resident memory a kept line adds, per byte of its text: 1,000,000 lines of
// about 60 bytes in a store, in a fresh process (iopane_memory_side store).
void BM_StoreMemory(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string command = std::string(IOPANE_MEMORY_SIDE_PATH) + " store 1000000";
        std::map<std::string, double> figures;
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
        if (figures.count("after_kib") == 0 || figures.count("text_bytes") == 0) {
            state.SkipWithError("the store's side gave no figures");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const double growth = (figures["after_kib"] - figures["before_kib"]) * 1024;
        state.counters["bytes_per_text_byte"] = growth / figures["text_bytes"];
        static bool told = false;
        if (!std::exchange(told, true)) {
            std::printf(
                "store memory: 1,000,000 lines of %.1f bytes add %.1f MiB resident (%.1f bytes "
                "a line; the store counts %.1f MiB of its own)\n",
                figures["text_bytes"] / figures["lines"], growth / 1048576,
                growth / figures["lines"], figures["store_bytes"] / 1048576);
        }
    }
}
BENCHMARK(BM_StoreMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
