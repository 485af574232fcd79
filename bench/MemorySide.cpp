// SPDX-License-Identifier: MIT
// One side of a memory goal, alone in a fresh process: a process never gives
// all the memory it touched back, so two sides in one process would measure
// each other. Prints one line of figures, "name value" pairs, for the bench
// to read:
//
//   iopane_memory_side live LINES LIMIT KEEP   a shown live pane, offscreen,
//       keeping LIMIT lines (0: all) and, with KEEP 0, letting go of what it
//       has shown; a worker thread writes LINES lines of about 60 bytes, a
//       flush each, as fast as it can.
//   iopane_memory_side yes SECONDS LIMIT        a shown live pane keeping
//       LIMIT lines and letting go of what it has shown, fed "y\n" in blocks
//       of 8 KiB, as `yes` writes, by a worker thread as fast as it can for
//       SECONDS seconds; after_kib is the resident memory when they are up,
//       the writer still writing (the heap's free memory handed back first).
//   iopane_memory_side idle LIMIT               the same pane with LIMIT
//       lines "y" shown, idle.
//   iopane_memory_side plaintextedit LINES     the same lines in a bare
//       QPlainTextEdit of the pane's size and font, inserted through a
//       QTextCursor in blocks of 1,000 lines, one document block a line.
//   iopane_memory_side store LINES             the same lines appended to the
//       pane's line store alone, no widget; figures: lines, before_kib,
//       after_kib, text_bytes and store_bytes (what the store counts).
//
// Figures: lines, seconds (until the last line shows), before_kib and
// after_kib (resident memory with the empty widget shown, and once every line
// is in; the heap's free memory is handed back first each time), peak_kib
// (the process's peak), longest_gap_ms (the user-interface thread's longest
// wait between two 1 ms timer ticks), most_waiting_bytes (the most bytes
// written but not yet read by the window at one tick), and for the pane the
// three pipes' lengths at the end.
#include <malloc.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "MemoryFlood.h"
#include "PaneEnd.h"
#include "pane/LineStore.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/forms/Application.h"
#include "platform/io/StreamReader.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace {

using Clock = std::chrono::steady_clock;
using IoPane::bench::FloodLine;
using IoPane::bench::ResidentMemory;
using IoPane::bench::RunEventLoopUntil;

constexpr int kBlock = 1000;

void PrintFigures(long long lines, double seconds, const IoPane::bench::Resident& before,
                  const IoPane::bench::Resident& after, double longestGap) {
    std::printf(
        "lines %lld seconds %.4f before_kib %lld after_kib %lld peak_kib %lld "
        "longest_gap_ms %.2f",
        lines, seconds, before.now, after.now, after.peak, longestGap * 1e3);
}

int LiveSide(long long lines, int limit, bool keep) {
    IoPane::IoPane pane;
    IoPane::IoPaneTestAccess access(pane);
    pane.setMaximumLines(limit);
    pane.setKeepShownOutput(keep);
    pane.Show();
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    RunEventLoopUntil([&] { return access.Pane().Text() == "test inside\n"; });
    auto* reader = dynamic_cast<IoPane::platform::io::StreamReader*>(access.OutReader().get());
    if (reader == nullptr) {
        std::fprintf(stderr, "iopane_memory_side: the window's output reader is no StreamReader\n");
        return 1;
    }
    const std::uint64_t readBefore = reader->BytesRead();
    std::atomic<std::uint64_t> written{0};
    const std::string last = FloodLine(lines - 1) + "\n";
    malloc_trim(0);
    const IoPane::bench::Resident before = ResidentMemory();
    std::uint64_t mostWaiting = 0;
    const auto start = Clock::now();
    std::thread writer([&] {
        for (long long i = 0; i < lines; ++i) {
            const std::string line = FloodLine(i);
            out->WriteLine(line);
            out->Flush();
            written.fetch_add(line.size() + 2, std::memory_order_relaxed);
        }
    });
    const double gap = RunEventLoopUntil([&] {
        const std::uint64_t taken = reader->BytesRead() - readBefore;
        const std::uint64_t total = written.load(std::memory_order_relaxed);
        mostWaiting = std::max(mostWaiting, total > taken ? total - taken : 0);
        return IoPane::bench::EndsWithLine(access.Store(), last);
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const IoPane::bench::Resident after = ResidentMemory();
    PrintFigures(lines, seconds, before, after, gap);
    std::printf(" most_waiting_bytes %llu in_pipe %lld out_pipe %lld err_pipe %lld\n",
                static_cast<unsigned long long>(mostWaiting),
                static_cast<long long>(access.InStream()->Length()),
                static_cast<long long>(access.OutStream()->Length()),
                static_cast<long long>(access.ErrStream()->Length()));
    return 0;
}

// The pane of the `yes` sides, shown and live, its first line shown.
struct YesPane {
    explicit YesPane(int limit) : access(pane) {
        pane.setMaximumLines(limit);
        pane.setKeepShownOutput(false);
        pane.Show();
        pane.setLiveOutput(true);
        out = pane.getOS();
        RunEventLoopUntil([&] { return access.Pane().Text() == "test inside\n"; });
    }
    IoPane::IoPane pane;
    IoPane::IoPaneTestAccess access;
    std::shared_ptr<IoPane::platform::io::TextWriter> out;
};

int YesSide(double seconds, int limit) {
    YesPane yes(limit);
    std::string block;
    while (block.size() < 8192) {
        block += "y\n";
    }
    malloc_trim(0);
    const IoPane::bench::Resident before = ResidentMemory();
    std::atomic<bool> stop{false};
    std::atomic<long long> blocks{0};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            yes.out->Write(block);
            yes.out->Flush();
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const double gap = RunEventLoopUntil([&] { return Clock::now() >= end; });
    // As the other sides measure: the heap's free memory handed back first.
    malloc_trim(0);
    const IoPane::bench::Resident after = ResidentMemory();
    stop = true;
    writer.join();
    const long long lines = blocks.load() * static_cast<long long>(block.size() / 2);
    PrintFigures(lines, std::chrono::duration<double>(Clock::now() - start).count(), before, after,
                 gap);
    std::printf(" pane_lines %d released %lld\n", yes.access.Pane().LineCount(),
                static_cast<long long>(
                    std::dynamic_pointer_cast<IoPane::PipedMemoryStream>(yes.access.OutStream())
                        ->releasedBytes()));
    return 0;
}

int IdleSide(int limit) {
    YesPane idle(limit);
    malloc_trim(0);
    const IoPane::bench::Resident before = ResidentMemory();
    for (int i = 0; i < limit; ++i) {
        idle.out->Write("y\n");
    }
    idle.out->Flush();
    const double gap = RunEventLoopUntil([&] {
        return idle.access.Pane().LineCount() >= limit &&
               IoPane::bench::EndsWithLine(idle.access.Store(), "y");
    });
    QCoreApplication::processEvents();
    malloc_trim(0);
    const IoPane::bench::Resident after = ResidentMemory();
    PrintFigures(limit, 0, before, after, gap);
    std::printf(" pane_lines %d\n", idle.access.Pane().LineCount());
    return 0;
}

int PlainTextEditSide(long long lines) {
    // The pane's size and font, from a pane made and gone before measuring.
    QSize size;
    QFont font;
    {
        IoPane::IoPane pane;
        pane.Show();
        QWidget* widget = IoPane::IoPaneTestAccess(pane).Pane().Widget();
        size = widget->size();
        font = widget->font();
    }
    QPlainTextEdit editor;
    editor.setReadOnly(true);
    editor.setUndoRedoEnabled(false);
    editor.setFont(font);
    editor.resize(size);
    editor.show();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const IoPane::bench::Resident before = ResidentMemory();
    const auto start = Clock::now();
    QTextCursor end(editor.document());
    for (long long from = 0; from < lines; from += kBlock) {
        std::string block;
        for (long long i = from; i < std::min(lines, from + kBlock); ++i) {
            block += FloodLine(i);
            block += '\n';
        }
        end.movePosition(QTextCursor::End);
        end.insertText(QString::fromStdString(block));
    }
    const double gap = RunEventLoopUntil([] { return true; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    malloc_trim(0);
    const IoPane::bench::Resident after = ResidentMemory();
    PrintFigures(lines, seconds, before, after, gap);
    std::printf(" blocks %d\n", editor.document()->blockCount());
    return 0;
}

int StoreSide(long long lines) {
    // The lines are made first and kept aside, so that the growth is the store's.
    std::vector<std::string> text;
    text.reserve(static_cast<std::size_t>(lines));
    for (long long i = 0; i < lines; ++i) {
        text.push_back(FloodLine(i));
    }
    malloc_trim(0);
    const IoPane::bench::Resident before = ResidentMemory();
    IoPane::pane::LineStore store;
    for (const std::string& line : text) {
        store.Append(line);
    }
    malloc_trim(0);
    const IoPane::bench::Resident after = ResidentMemory();
    std::printf("lines %lld before_kib %lld after_kib %lld text_bytes %zu store_bytes %zu\n", lines,
                before.now, after.now, store.TextBytes(), store.MemoryBytes());
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: iopane_memory_side live LINES LIMIT KEEP\n"
                 "       iopane_memory_side yes SECONDS LIMIT\n"
                 "       iopane_memory_side idle LIMIT\n"
                 "       iopane_memory_side plaintextedit LINES\n"
                 "       iopane_memory_side store LINES\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (argc < 3) {
        return Usage();
    }
    if (std::string_view(argv[1]) == "yes" && argc == 4) {
        IoPane::platform::forms::Application::EnsureStarted();
        return YesSide(std::atof(argv[2]), std::atoi(argv[3]));
    }
    if (std::string_view(argv[1]) == "idle") {
        IoPane::platform::forms::Application::EnsureStarted();
        return IdleSide(std::atoi(argv[2]));
    }
    const std::string_view side = argv[1];
    const long long lines = std::atoll(argv[2]);
    if (lines < 1) {
        return Usage();
    }
    IoPane::platform::forms::Application::EnsureStarted();
    if (side == "live" && argc == 5) {
        return LiveSide(lines, std::atoi(argv[3]), std::atoi(argv[4]) != 0);
    }
    if (side == "store" && argc == 3) {
        return StoreSide(lines);
    }
    if (side == "plaintextedit" && argc == 3) {
        return PlainTextEditSide(lines);
    }
    return Usage();
}
