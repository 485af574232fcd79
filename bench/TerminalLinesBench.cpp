// SPDX-License-Identifier: MIT
// The line model alone, as live output drives it: text fed in reads of at
// most 128 KiB, the oldest lines dropped past 10,000, everything taken in
// batches. The flood of the live benchmarks (100,000 lines of about 60
// bytes) plain, with escapes off and on, and with an SGR colour on every word;
// a line of 1 MiB arriving in 1 KiB pieces, shown after each, against 1 MiB
// of 1 KiB lines, plain and with a colour on every word; and the model as it
// was before escapes, on the plain flood.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "support/ReferenceTerminalLines.h"
#include "window/internal/TerminalLines.h"

namespace {

using IoPane::TerminalLines;

constexpr int kLines = 100000;
constexpr std::size_t kKept = 10000;
constexpr std::size_t kRead = std::size_t{128} * 1024;
constexpr std::size_t kBatch = 4096;
constexpr std::size_t kLongLine = std::size_t{1} << 20;
constexpr std::size_t kPiece = 1024;

std::string FloodLine(int i) {
    std::string line = "flood line " + std::to_string(i) + ": the quick brown fox jumps over";
    line.resize(60, '.');
    return line;
}

const std::string& PlainFlood() {
    static const std::string text = [] {
        std::string all;
        for (int i = 0; i < kLines; ++i) {
            all += FloodLine(i);
            all += '\n';
        }
        return all;
    }();
    return text;
}

// The same visible text, each word in a colour of its own.
const std::string& ColouredFlood() {
    static const std::string text = [] {
        std::string all;
        for (int i = 0; i < kLines; ++i) {
            const std::string line = FloodLine(i);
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
    }();
    return text;
}

template <class Model>
std::size_t Drain(Model& model) {
    std::size_t bytes = 0;
    while (model.HasChanges()) {
        bytes += model.Take(kBatch).text.size();
    }
    return bytes;
}

template <class Model>
void Flood(benchmark::State& state, const std::string& text, bool escapes) {
    for (auto _ : state) {
        Model model;
        if constexpr (std::is_same_v<Model, TerminalLines>) {
            model.SetEscapes(escapes);
            model.SetKeptLines(kKept);
        }
        std::size_t shown = 0;
        for (std::size_t at = 0; at < text.size(); at += kRead) {
            model.Feed(std::string_view(text).substr(at, kRead));
            model.DropOldest(kKept);
            shown += Drain(model);
        }
        benchmark::DoNotOptimize(shown);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_LinesBefore(benchmark::State& state) {
    Flood<IoPane::testing::ReferenceTerminalLines>(state, PlainFlood(), false);
}
void BM_LinesPlain(benchmark::State& state) {
    Flood<TerminalLines>(state, PlainFlood(), false);
}
void BM_LinesPlainEscapes(benchmark::State& state) {
    Flood<TerminalLines>(state, PlainFlood(), true);
}
void BM_LinesSgr(benchmark::State& state) {
    Flood<TerminalLines>(state, ColouredFlood(), true);
}

// `text` in 1 KiB pieces with escapes on, everything shown after each.
void Pieces(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        TerminalLines model;
        model.SetEscapes(true);
        std::size_t shown = 0;
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            model.Feed(std::string_view(text).substr(at, kPiece));
            shown += Drain(model);
        }
        benchmark::DoNotOptimize(shown);
    }
}

void BM_LinesLongLine(benchmark::State& state) {
    static const std::string line = std::string(kLongLine, 'x') + "\n";
    Pieces(state, line);
}
void BM_LinesKiBLines(benchmark::State& state) {
    static const std::string lines = [] {
        std::string all;
        while (all.size() < kLongLine) {
            all += std::string(kPiece - 1, 'x') + "\n";
        }
        return all + "\n";
    }();
    Pieces(state, lines);
}

// 1 MiB of words, each in a colour of its own, as one line or as lines of
// about 1 KiB.
std::string ColouredWords(bool lines) {
    std::string all;
    std::size_t lineStart = 0;
    for (int word = 0; all.size() < kLongLine; ++word) {
        all += "\033[3" + std::to_string(1 + word % 7) + "mword";
        if (lines && all.size() - lineStart >= kPiece) {
            all += '\n';
            lineStart = all.size();
        } else {
            all += ' ';
        }
    }
    return all + "\n";
}

void BM_LinesLongSgrLine(benchmark::State& state) {
    static const std::string line = ColouredWords(false);
    Pieces(state, line);
}
void BM_LinesSgrKiBLines(benchmark::State& state) {
    static const std::string lines = ColouredWords(true);
    Pieces(state, lines);
}

}  // namespace

BENCHMARK(BM_LinesBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesPlainEscapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesSgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesKiBLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesLongSgrLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesSgrKiBLines)->Unit(benchmark::kMillisecond);
