// SPDX-License-Identifier: MIT
// Typing into the find bar over a pane of a million lines: "needle" typed key
// by key, a key every 30 ms as a quick typist types, each key starting the
// count of matches anew. While it runs and until the last count is done, a
// 1 ms timer on the user-interface thread records the longest gap between
// its ticks; the same timer over the same pane, the bar open and nothing
// typed, is the peer. The window is shown offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "EventLoopGaps.h"
#include "LogLines.h"
#include "platform/forms/FindBar.h"
#include "platform/forms/RichTextBox.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace {

using Clock = std::chrono::steady_clock;
using IoPane::bench::RunEventLoopUntil;

constexpr int kLines = 1000000;
constexpr auto kKeyEvery = std::chrono::milliseconds(30);
constexpr auto kIdle = std::chrono::milliseconds(300);

std::string MillionLines() {
    return IoPane::bench::LogLines(kLines, 11);
}

// One window for every round: filling a pane with a million lines takes seconds.
::IoPane::IoPane& Window() {
    static ::IoPane::IoPane* window = [] {
        // Never destroyed: it would go after the application, at exit.
        auto* made = new ::IoPane::IoPane;
        made->Show();
        ::IoPane::IoPaneTestAccess(*made).Pane().SetText(MillionLines());
        QCoreApplication::processEvents();
        return made;
    }();
    return *window;
}

QLineEdit* SearchBox() {
    ::IoPane::IoPaneTestAccess access(Window());
    return static_cast<QLineEdit*>(access.Tools().Bar().SearchBox().Widget());
}

// The bar open over the pane's end, its box empty and holding the keyboard.
void OpenEmptyBar() {
    ::IoPane::IoPaneTestAccess access(Window());
    access.Tools().OpenFind();
    SearchBox()->clear();
    access.Pane().Follow();
    QCoreApplication::processEvents();
}

void BM_FindKeystrokes(benchmark::State& state) {
    const std::string typed = "needle";
    std::size_t matches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OpenEmptyBar();
        ::IoPane::IoPaneTestAccess access(Window());
        QLineEdit* box = SearchBox();
        state.ResumeTiming();
        std::size_t next = 0;
        auto keyAt = Clock::now();
        const double gap = RunEventLoopUntil([&] {
            const auto now = Clock::now();
            if (next < typed.size() && now >= keyAt) {
                const QString text{QChar(typed[next])};
                const int key = Qt::Key_A + (typed[next] - 'a');
                QCoreApplication::postEvent(
                    box, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
                QCoreApplication::postEvent(
                    box, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
                ++next;
                keyAt = now + kKeyEvery;
                return false;
            }
            const auto status = access.Pane().GetFindStatus();
            return next == typed.size() && now >= keyAt && box->text().size() == 6 &&
                   status.complete;
        });
        state.SetIterationTime(gap);
        matches = access.Pane().GetFindStatus().matches;
    }
    state.counters["matches"] = static_cast<double>(matches);
}

void BM_FindIdle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        OpenEmptyBar();
        state.ResumeTiming();
        const auto start = Clock::now();
        const double gap = RunEventLoopUntil([&] { return Clock::now() - start > kIdle; });
        state.SetIterationTime(gap);
    }
}

}  // namespace

BENCHMARK(BM_FindKeystrokes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
