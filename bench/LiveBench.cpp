// SPDX-License-Identifier: MIT
// Live output under a flood: 100,000 lines of about 60 bytes written by a
// worker thread as fast as it can, a flush per line, into a shown pane,
// offscreen. Against spdlog's Qt sink (one queued call per message into a
// QPlainTextEdit) and against the same lines inserted through a QTextCursor in
// blocks of 1,000 on the user-interface thread. Every peer gets a widget of
// the pane's size and font.
//
// While each flood runs, a 1 ms timer on the user-interface thread records the
// longest gap between its ticks. After the flood, once the pane has shown it
// (50 ms later), the same timer runs over the same shown pane with nothing
// arriving, for as long as the flood took (at least 100 ms), which gives the
// floor: the event loop's own gaps, a little over the timer's period, with the
// same chances of an outlier. The median full repaint of the window, from the
// same round, says how many frames a gap is.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/qt_sinks.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PaneEnd.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace {

using ::IoPane::bench::EndsWithLine;

using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;
constexpr int kKept = 10000;
constexpr int kBlock = 1000;
constexpr auto kIdle = std::chrono::milliseconds(100);
constexpr auto kSettle = std::chrono::milliseconds(50);

std::string FloodLine(int i) {
    std::string line = "flood line " + std::to_string(i) + ": the quick brown fox jumps over";
    line.resize(60, '.');
    return line;
}

const std::vector<std::string>& FloodLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> all;
        all.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            all.push_back(FloodLine(i));
        }
        return all;
    }();
    return lines;
}

// With IOPANE_BENCH_STALL_EVENTS set, what the user-interface thread did in
// each flood's longest gap: every event it dispatched then, by kind and
// receiver, with the time until the next event began (nested events make that
// a rough share), printed to standard error.
class EventLog : public QObject {
public:
    struct Entry {
        Clock::time_point at;
        QEvent::Type type;
        const char* receiver;
    };

    static bool Wanted() {
        static const bool wanted = std::getenv("IOPANE_BENCH_STALL_EVENTS") != nullptr;
        return wanted;
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        entries.push_back({Clock::now(), event->type(), receiver->metaObject()->className()});
        return false;
    }

    void Explain(Clock::time_point from, Clock::time_point to) const {
        std::map<std::string, std::pair<int, double>> shares;
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            if (entries[i].at < from || entries[i].at >= to) {
                continue;
            }
            const auto next = std::min(entries[i + 1].at, to);
            const char* kind = QMetaEnum::fromType<QEvent::Type>().valueToKey(entries[i].type);
            auto& share = shares[std::string(kind ? kind : "?") + " to " + entries[i].receiver];
            share.first += 1;
            share.second += std::chrono::duration<double, std::milli>(next - entries[i].at).count();
        }
        std::vector<std::pair<double, std::string>> sorted;
        for (const auto& [what, share] : shares) {
            sorted.emplace_back(share.second, what + " x" + std::to_string(share.first));
        }
        std::sort(sorted.rbegin(), sorted.rend());
        std::fprintf(stderr, "longest gap %.2f ms:",
                     std::chrono::duration<double, std::milli>(to - from).count());
        for (std::size_t i = 0; i < sorted.size() && i < 4; ++i) {
            std::fprintf(stderr, "  %s %.2f ms;", sorted[i].second.c_str(), sorted[i].first);
        }
        std::fprintf(stderr, "\n");
    }

    std::vector<Entry> entries;
};

// The longest gap between ticks of a 1 ms timer while `done` is false, and
// the time until it turned true.
struct FloodTiming {
    double seconds = 0;
    double longestGap = 0;
};

FloodTiming RunEventLoopUntil(const std::function<bool()>& done, Clock::time_point start) {
    FloodTiming timing;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    EventLog log;
    if (EventLog::Wanted()) {
        log.entries.reserve(1 << 20);
        QCoreApplication::instance()->installEventFilter(&log);
    }
    auto last = Clock::now();
    Clock::time_point gapFrom;
    Clock::time_point gapTo;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double>(now - last).count();
        if (gap > timing.longestGap) {
            timing.longestGap = gap;
            gapFrom = last;
            gapTo = now;
        }
        last = now;
        if (done()) {
            timing.seconds = std::chrono::duration<double>(now - start).count();
            loop.quit();
        }
    });
    ticker.start(1);
    loop.exec();
    if (EventLog::Wanted()) {
        QCoreApplication::instance()->removeEventFilter(&log);
        log.Explain(gapFrom, gapTo);
    }
    return timing;
}

// The pane's widget geometry and font, for the peers.
struct PaneLook {
    QSize size;
    QFont font;
};

PaneLook LookOfThePane() {
    ::IoPane::IoPane pane;
    pane.Show();
    QWidget* widget = ::IoPane::IoPaneTestAccess(pane).Pane().Widget();
    return {widget->size(), widget->font()};
}

void ShowLikeThePane(QPlainTextEdit& editor) {
    static const PaneLook look = LookOfThePane();
    editor.setReadOnly(true);
    editor.setUndoRedoEnabled(false);
    editor.setFont(look.font);
    editor.resize(look.size);
    editor.show();
    QCoreApplication::processEvents();
}

// One full repaint of the shown window as a flood makes it: a page of lines
// not laid out yet, drawn with everything around it. Each sample scrolls to a
// page never shown before.
double MedianRepaint(QAbstractScrollArea* editor) {
    QScrollBar* bar = editor->verticalScrollBar();
    std::vector<double> times;
    const int pages = 31;
    for (int i = 0; i < pages; ++i) {
        bar->setValue(bar->maximum() / pages * i);
        const auto before = Clock::now();
        editor->window()->repaint();
        times.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    }
    std::nth_element(times.begin(), times.begin() + pages / 2, times.end());
    return times[pages / 2];
}

void LiveFlood(benchmark::State& state, int kept) {
    const auto& lines = FloodLines();
    double longestGap = 0;
    double idleGap = 0;
    double frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::IoPane::IoPane pane;
        ::IoPane::IoPaneTestAccess access(pane);
        pane.setMaximumLines(kept);
        pane.Show();
        pane.setLiveOutput(true);
        QCoreApplication::processEvents();
        auto out = pane.getOS();
        const std::string last = lines.back() + "\n";
        state.ResumeTiming();
        const auto start = Clock::now();
        std::thread writer([&] {
            for (const std::string& line : lines) {
                out->WriteLine(line);
                out->Flush();
            }
        });
        const FloodTiming timing =
            RunEventLoopUntil([&] { return EndsWithLine(access.Store(), last); }, start);
        writer.join();
        state.SetIterationTime(timing.seconds);
        state.PauseTiming();
        longestGap = std::max(longestGap, timing.longestGap);
        if (kept > 0) {
            // First the pane finishes showing the flood (it draws at most once
            // a frame), so that the idle measure holds no repaint of it.
            QEventLoop settling;
            QTimer::singleShot(kSettle, &settling, &QEventLoop::quit);
            settling.exec();
            const auto idle = std::max<Clock::duration>(
                kIdle, std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(timing.seconds)));
            const auto quiet = Clock::now();
            idleGap = std::max(
                idleGap,
                RunEventLoopUntil([&] { return Clock::now() - quiet > idle; }, quiet).longestGap);
        }
        frame = MedianRepaint(&access.View());
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = longestGap * 1e3;
    state.counters["frame_ms"] = frame * 1e3;
    if (kept > 0) {
        state.counters["idle_gap_ms"] = idleGap * 1e3;
        state.counters["floor_ms"] = (idleGap + frame) * 1e3;
    }
}

void BM_LiveFloodKept(benchmark::State& state) {
    LiveFlood(state, kKept);
}

void BM_LiveFloodAll(benchmark::State& state) {
    LiveFlood(state, 0);
}

// Fifty shown windows, each fed 20,000 of the flood's lines live by one
// worker thread writing to them in turn, a flush a line; then the same fifty
// idle for as long. The longest gap of the 1 ms timer in each: many windows
// must not hold input up longer than one does.
constexpr int kWindows = 50;
constexpr int kWindowLines = 20000;

void BM_LiveFlood50Windows(benchmark::State& state) {
    const auto& lines = FloodLines();
    double longestGap = 0;
    double idleGap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<::IoPane::IoPane>> panes;
        std::vector<std::shared_ptr<::IoPane::platform::io::TextWriter>> writers;
        for (int w = 0; w < kWindows; ++w) {
            panes.push_back(std::make_unique<::IoPane::IoPane>());
            panes.back()->setMaximumLines(kKept);
            panes.back()->Show();
            panes.back()->setLiveOutput(true);
            writers.push_back(panes.back()->getOS());
        }
        QCoreApplication::processEvents();
        const std::string last = lines[kWindowLines - 1] + "\n";
        const auto allShown = [&] {
            return std::all_of(panes.begin(), panes.end(), [&](const auto& pane) {
                return EndsWithLine(::IoPane::IoPaneTestAccess(*pane).Store(), last);
            });
        };
        state.ResumeTiming();
        const auto start = Clock::now();
        std::thread writer([&] {
            for (int i = 0; i < kWindowLines; ++i) {
                for (const auto& out : writers) {
                    out->WriteLine(lines[static_cast<std::size_t>(i)]);
                    out->Flush();
                }
            }
        });
        const FloodTiming timing = RunEventLoopUntil(allShown, start);
        writer.join();
        state.SetIterationTime(timing.seconds);
        state.PauseTiming();
        longestGap = std::max(longestGap, timing.longestGap);
        QEventLoop settling;
        QTimer::singleShot(kSettle, &settling, &QEventLoop::quit);
        settling.exec();
        const auto idle =
            std::max<Clock::duration>(kIdle, std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(timing.seconds)));
        const auto quiet = Clock::now();
        idleGap = std::max(
            idleGap,
            RunEventLoopUntil([&] { return Clock::now() - quiet > idle; }, quiet).longestGap);
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = longestGap * 1e3;
    state.counters["idle_gap_ms"] = idleGap * 1e3;
}

void BM_SpdlogQtSinkFlood(benchmark::State& state) {
    const auto& lines = FloodLines();
    double longestGap = 0;
    double frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QPlainTextEdit editor;
        editor.setMaximumBlockCount(kKept);
        ShowLikeThePane(editor);
        auto sink = std::make_shared<spdlog::sinks::qt_sink_mt>(&editor, "appendPlainText");
        spdlog::logger logger("flood", sink);
        logger.set_pattern("%v");
        const QString last = QString::fromStdString(lines.back());
        state.ResumeTiming();
        const auto start = Clock::now();
        std::thread writer([&] {
            for (const std::string& line : lines) {
                logger.info(line);
                logger.flush();
            }
        });
        const FloodTiming timing =
            RunEventLoopUntil([&] { return editor.document()->lastBlock().text() == last; }, start);
        writer.join();
        state.SetIterationTime(timing.seconds);
        state.PauseTiming();
        longestGap = std::max(longestGap, timing.longestGap);
        frame = MedianRepaint(&editor);
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = longestGap * 1e3;
    state.counters["frame_ms"] = frame * 1e3;
}

void BM_BatchedInsertFlood(benchmark::State& state) {
    const auto& lines = FloodLines();
    std::vector<QString> blocks;
    for (int from = 0; from < kLines; from += kBlock) {
        std::string block;
        for (int i = from; i < from + kBlock; ++i) {
            block += lines[static_cast<std::size_t>(i)];
            block += '\n';
        }
        blocks.push_back(QString::fromStdString(block));
    }
    for (auto _ : state) {
        state.PauseTiming();
        QPlainTextEdit editor;
        ShowLikeThePane(editor);
        state.ResumeTiming();
        const auto start = Clock::now();
        QTextCursor end(editor.document());
        for (const QString& block : blocks) {
            end.movePosition(QTextCursor::End);
            end.insertText(block);
        }
        QCoreApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

}  // namespace

// One flood a round: the harness takes the rounds, interleaved with the peer's.
BENCHMARK(BM_LiveFloodKept)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFloodAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchedInsertFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFlood50Windows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Seconds a flood.
BENCHMARK(BM_SpdlogQtSinkFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
