// SPDX-License-Identifier: MIT
// Live output fed from host threads while the user-interface thread runs its
// event loop. Every wait pumps the loop within a deadline; nothing is timed.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Pump.h"
#include "support/QuietPane.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

using testing::PumpUntil;

using testing::ShowQuietly;
using testing::SplitLines;

TEST(LiveThreads, LinesFromAHostThreadShowWithoutEnterInOrder) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    ShowQuietly(pane);
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    constexpr int kLines = 2000;
    std::string expected = "test inside\n";
    for (int i = 0; i < kLines; ++i) {
        expected += "host line " + std::to_string(i) + "\n";
    }
    std::thread host([&] {
        for (int i = 0; i < kLines; ++i) {
            out->WriteLine("host line " + std::to_string(i));
            out->Flush();
        }
    });
    const bool shown = PumpUntil([&] { return access.Pane().Text().size() >= expected.size(); });
    host.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(access.Pane().Text(), expected);
}

TEST(LiveThreads, AFloodFromSeveralThreadsArrivesWholeOnceAndInEachThreadsOrder) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    ShowQuietly(pane);
    pane.setLiveOutput(true);
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    std::vector<std::shared_ptr<platform::io::TextWriter>> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.push_back(pane.getOS());
    }
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string padding(static_cast<std::size_t>(20 + 7 * t), 'x');
            for (int i = 0; i < kLines; ++i) {
                writers[static_cast<std::size_t>(t)]->WriteLine(
                    "writer " + std::to_string(t) + " line " + std::to_string(i) + " " + padding);
                writers[static_cast<std::size_t>(t)]->Flush();
            }
        });
    }
    const std::size_t expected = kThreads + static_cast<std::size_t>(kThreads) * kLines;
    const bool all =
        PumpUntil([&] { return static_cast<std::size_t>(access.Pane().LineCount()) >= expected; });
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(all) << access.Pane().LineCount();
    EXPECT_GT(ticks, 0);

    const std::vector<std::string> lines = SplitLines(access.Pane().Text());
    ASSERT_EQ(lines.size(), expected);
    std::map<int, int> next;
    int testInside = 0;
    for (const std::string& line : lines) {
        if (line == "test inside") {
            ++testInside;
            continue;
        }
        int t = -1;
        int i = -1;
        char rest[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d %63s", &t, &i, rest), 3) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(std::string(rest), std::string(static_cast<std::size_t>(20 + 7 * t), 'x'))
            << line;
        EXPECT_EQ(i, next[t]) << "writer " << t << " out of order";
        next[t] = i + 1;
    }
    EXPECT_EQ(testInside, kThreads);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kLines) << "writer " << t;
    }
}

TEST(LiveThreads, TurnedOffWhileLinesArriveEnterShowsTheRestEachOnce) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    ShowQuietly(pane);
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    constexpr int kLines = 3000;
    std::atomic<bool> off{false};
    std::thread host([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < kLines; ++i) {
            out->WriteLine("line " + std::to_string(i));
            out->Flush();
            // The second half waits until the switch, so some lines surely come after it.
            while (i == kLines / 2 && !off && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
    });
    // Off somewhere in the middle of the flood, while the first half may still be arriving.
    ASSERT_TRUE(PumpUntil([&] { return access.Pane().LineCount() > 100; }));
    pane.setLiveOutput(false);
    off = true;
    host.join();
    const int shown = access.Pane().LineCount();
    QWidget* box = access.Box().Widget();
    for (int i = shown; i < kLines + 1; ++i) {
        QTest::keyClick(box, Qt::Key_Return);
    }
    const std::vector<std::string> lines = SplitLines(access.Pane().Text());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines + 1));
    EXPECT_EQ(lines[0], "test inside");
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i + 1)], "line " + std::to_string(i));
    }
}

TEST(LiveThreads, ErrorLinesFromAHostThreadShowInEnterMode) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    ShowQuietly(pane);
    auto err = pane.getES();
    std::thread host([&] {
        for (int i = 0; i < 500; ++i) {
            err->WriteLine("error " + std::to_string(i));
            err->Flush();
        }
    });
    const bool shown = PumpUntil([&] { return access.Pane().LineCount() >= 500; });
    host.join();
    ASSERT_TRUE(shown);
    const std::vector<std::string> lines = SplitLines(access.Pane().Text());
    ASSERT_EQ(lines.size(), 500U);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], "error " + std::to_string(i));
    }
}

TEST(LiveThreads, AWindowDestroyedWhileAHostThreadWritesLetsTheWriterGoOn) {
    std::shared_ptr<platform::io::TextWriter> out;
    std::shared_ptr<platform::io::TextWriter> err;
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread host;
    {
        IoPane pane;
        ShowQuietly(pane);
        pane.setLiveOutput(true);
        out = pane.getOS();
        err = pane.getES();
        host = std::thread([&] {
            while (!stop) {
                out->WriteLine("still writing");
                out->Flush();
                err->WriteLine("and failing");
                err->Flush();
                ++written;
            }
        });
        ASSERT_TRUE(PumpUntil([&] { return written > 100; }));
    }
    const int before = written;
    ASSERT_TRUE(PumpUntil([&] { return written > before + 100; }));
    stop = true;
    host.join();
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace IoPane
