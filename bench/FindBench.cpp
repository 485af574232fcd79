// SPDX-License-Identifier: MIT
// Find in a pane of a million kept lines: every match counted and marked (its
// offset and length kept, as the pane keeps them to highlight and step
// through), driven in slices of a millisecond as the pane drives it, against
// memmem counting a literal in the same bytes and one
// QRegularExpression::globalMatch over the same text held as one QString.
#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QString>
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

void FindAllInSlices(benchmark::State& state, const char* pattern, FindOptions options) {
    const std::string& text = PaneText();
    std::size_t count = 0;
    for (auto _ : state) {
        TextSearch search(pattern, options);
        std::vector<TextMatch> found;
        std::size_t position = 0;
        while (position < text.size()) {
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            position = search.FindAll(text, position, text.size(), found, slice);
        }
        count = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(count);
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

}  // namespace

BENCHMARK(BM_FindAll1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmem1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegex1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QRegularExpression1M)->Unit(benchmark::kMillisecond);
