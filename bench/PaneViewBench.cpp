// SPDX-License-Identifier: MIT
// The pane's view over its line store, shown offscreen: a width change on a
// store of 1,000,000 lines against one of 10,000, timed from the resize to the
// end of the next painted frame (the view paints what is shown first; its
// scroll bar's re-estimate of the other lines runs after, in steps, and is
// reported as a figure, settle_ms, never judged); and one full repaint of a
// shown pane of coloured lines, the floor a flood's stall is measured against.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LogLines.h"
#include "pane/LineStore.h"
#include "pane/PaneView.h"

namespace {

using IoPane::pane::Color;
using IoPane::pane::LineStore;
using IoPane::pane::PaneView;
using IoPane::pane::Style;
using IoPane::pane::StyleRun;

QFont BenchFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(10);
    return font;
}

struct ShownPane {
    explicit ShownPane(int lines) {
        const std::string text = IoPane::bench::LogLines(lines, 5);
        std::size_t at = 0;
        int index = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string_view line(text.data() + at, end - at);
            // Every fourth line coloured, as a build log is.
            if (index++ % 4 == 0 && line.size() > 8) {
                Style red;
                red.foreground = Color::Indexed(1);
                const StyleRun runs[] = {{0, {}}, {4, red}};
                store.Append(line, runs);
            } else {
                store.Append(line);
            }
            at = end + 1;
        }
        view = std::make_unique<PaneView>(store);
        view->SetPaneFont(BenchFont());
        view->resize(900, 600);
        view->show();
        Settle();
    }
    void Settle() {
        for (int turn = 0; turn < 50; ++turn) {
            QCoreApplication::processEvents();
        }
    }
    LineStore store;
    std::unique_ptr<PaneView> view;
};

ShownPane& Pane(int lines) {
    // Made once per size: filling a million lines takes a while. Never
    // destroyed: it would go after the application, at exit.
    static ShownPane* million = nullptr;
    static ShownPane* tenThousand = nullptr;
    ShownPane*& pane = lines > 100'000 ? million : tenThousand;
    if (pane == nullptr) {
        pane = new ShownPane(lines);
    }
    pane->view->show();
    return *pane;
}

void ResizeToFrame(benchmark::State& state, int lines) {
    ShownPane& pane = Pane(lines);
    int width = 900;
    double settle = 0;
    for (auto _ : state) {
        width = width == 900 ? 760 : 900;
        pane.view->resize(width, 600);
        pane.view->viewport()->repaint();
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        pane.Settle();
        settle = std::max(settle, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    state.counters["settle_ms"] = settle;
}

void BM_Resize1M(benchmark::State& state) {
    ResizeToFrame(state, 1'000'000);
}
BENCHMARK(BM_Resize1M)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_Resize10k(benchmark::State& state) {
    ResizeToFrame(state, 10'000);
}
BENCHMARK(BM_Resize10k)->Unit(benchmark::kMillisecond)->Iterations(40);

// The median of full repaints, each of a page never painted before (its
// layouts dropped), as a flood's frames are.
void BM_PaneRepaint(benchmark::State& state) {
    ShownPane& pane = Pane(10'000);
    std::vector<double> times;
    for (auto _ : state) {
        pane.view->ScrollRows(-pane.view->Rows());
        times.push_back(pane.view->MeasureRepaint());
    }
    pane.view->Follow();
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                     times.end());
    state.counters["repaint_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_PaneRepaint)->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace
