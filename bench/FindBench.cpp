// SPDX-License-Identifier: MIT
// Find in a pane of a million kept lines: every match counted and marked (its
// offset and length kept, as the pane keeps them to highlight and step
// through), driven in slices of a millisecond as the pane drives it, against
// memmem counting a literal in the same bytes and one
// QRegularExpression::globalMatch over the same text held as one QString.
// And ten thousand lines over which a backtracking engine takes about a
// minute a pattern, against a literal search of the same lines.
#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LogLines.h"
#include "platform/forms/internal/TextSearch.h"

namespace {

using IoPane::platform::forms::FindOptions;
using IoPane::platform::forms::TextMatch;
using IoPane::platform::forms::TextSearch;

constexpr int kLines = 1000000;

const std::string& PaneText() {
    static const std::string text = IoPane::bench::LogLines(kLines, 7);
    return text;
}

const QString& PaneTextAsQString() {
    static const QString text =
        QString::fromUtf8(PaneText().data(), static_cast<qsizetype>(PaneText().size()));
    return text;
}

// Every match of the text counted in slices of a millisecond, as the pane drives it.
std::size_t CountInSlices(const std::string& text, const char* pattern, FindOptions options) {
    TextSearch search(pattern, options);
    std::vector<TextMatch> found;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        position = search.FindAll(text, position, text.size(), found, slice);
    }
    benchmark::DoNotOptimize(found.data());
    return found.size();
}

void FindAllInSlices(benchmark::State& state, const char* pattern, FindOptions options,
                     const std::string& text = PaneText()) {
    std::size_t count = 0;
    for (auto _ : state) {
        count = CountInSlices(text, pattern, options);
    }
    state.counters["matches"] = static_cast<double>(count);
}

// The lines a backtracking engine gives up on one by one: 30 a's and a '!'.
const std::string& CatastrophicText() {
    static const std::string text = [] {
        std::string lines;
        for (int i = 0; i < 10000; ++i) {
            lines += std::string(30, 'a') + "!\n";
        }
        return lines;
    }();
    return text;
}

void BM_FindAll1M(benchmark::State& state) {
    FindAllInSlices(state, "needle", {.matchCase = true});
}

void BM_Memmem1M(benchmark::State& state) {
    const std::string& text = PaneText();
    std::size_t count = 0;
    for (auto _ : state) {
        count = 0;
        const char* at = text.data();
        const char* const end = text.data() + text.size();
        while ((at = static_cast<const char*>(
                    memmem(at, static_cast<std::size_t>(end - at), "needle", 6))) != nullptr) {
            ++count;
            at += 6;
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = static_cast<double>(count);
}

void BM_FindRegex1M(benchmark::State& state) {
    FindAllInSlices(state, "\\b[0-9]{5}\\b", {.regularExpression = true});
}

void BM_QRegularExpression1M(benchmark::State& state) {
    const QString& text = PaneTextAsQString();
    const QRegularExpression regex(QStringLiteral("\\b[0-9]{5}\\b"));
    std::size_t count = 0;
    for (auto _ : state) {
        count = 0;
        QRegularExpressionMatchIterator matches = regex.globalMatch(text);
        while (matches.hasNext()) {
            benchmark::DoNotOptimize(matches.next().capturedStart());
            ++count;
        }
    }
    state.counters["matches"] = static_cast<double>(count);
}

// The slower of two patterns that backtrack without end, as the time of an iteration.
void BM_FindCatastrophic(benchmark::State& state) {
    const std::string& text = CatastrophicText();
    std::size_t nested = 0;
    std::size_t repeated = 0;
    double nestedMs = 0;
    double repeatedMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        nested = CountInSlices(text, "(a+)+$", {.regularExpression = true});
        const auto middle = std::chrono::steady_clock::now();
        repeated = CountInSlices(text, "(.*a){20}", {.regularExpression = true});
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(
            std::chrono::duration<double>(std::max(middle - start, end - middle)).count());
        nestedMs = std::chrono::duration<double, std::milli>(middle - start).count();
        repeatedMs = std::chrono::duration<double, std::milli>(end - middle).count();
    }
    state.counters["nested_matches"] = static_cast<double>(nested);
    state.counters["repeated_matches"] = static_cast<double>(repeated);
    state.counters["nested_ms"] = nestedMs;
    state.counters["repeated_ms"] = repeatedMs;
}

void BM_FindCatastrophicLiteral(benchmark::State& state) {
    FindAllInSlices(state, "!", {}, CatastrophicText());
}

}  // namespace

BENCHMARK(BM_FindCatastrophic)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCatastrophicLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAll1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmem1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegex1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QRegularExpression1M)->Unit(benchmark::kMillisecond);
