// SPDX-License-Identifier: MIT
// The window under load: live output switched on and off while host threads
// flood it, awkward line ends in bulk, and long floods through pipes that let
// go of what the window has read. Every wait is bounded; nothing is timed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/io/StreamReader.h"
#include "support/Bounded.h"
#include "support/NamedRows.h"
#include "support/Pump.h"
#include "support/QuietPane.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
using testing::BoundedThread;
using testing::PumpUntil;
using testing::WaitUntil;
using PipeAccess = PipedMemoryStreamTestAccess;

using testing::ShowQuietly;
using testing::SplitLines;

std::shared_ptr<PipedMemoryStream> PipeOf(const std::shared_ptr<platform::io::MemoryStream>& s) {
    auto pipe = std::dynamic_pointer_cast<PipedMemoryStream>(s);
    EXPECT_NE(pipe, nullptr) << "the window's streams are pipes";
    return pipe;
}

platform::io::StreamReader& StreamReaderOf(std::shared_ptr<platform::io::TextReader>& reader) {
    return dynamic_cast<platform::io::StreamReader&>(*reader);
}

std::string WriterLine(int writer, int number) {
    return "writer " + std::to_string(writer) + " line " + std::to_string(number) + " " +
           std::string(static_cast<std::size_t>(10 + 9 * writer), 'x');
}

// Checks that `lines` holds every writer's lines once, in its order, and
// `testInside` times "test inside"; other lines are errors.
void ExpectEveryWritersLinesOnceInOrder(const std::vector<std::string>& lines, int writers,
                                        int perWriter, int testInside) {
    std::vector<int> next(static_cast<std::size_t>(writers), 0);
    int inside = 0;
    for (const std::string& line : lines) {
        if (line == "test inside") {
            ++inside;
            continue;
        }
        int w = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &w, &i), 2) << line;
        ASSERT_TRUE(w >= 0 && w < writers) << line;
        int& expected = next[static_cast<std::size_t>(w)];
        ASSERT_EQ(line, WriterLine(w, expected)) << "lost, repeated, torn or out of order";
        ++expected;
    }
    EXPECT_EQ(inside, testInside);
    for (int w = 0; w < writers; ++w) {
        EXPECT_EQ(next[static_cast<std::size_t>(w)], perWriter) << "writer " << w;
    }
}

struct Keeping {
    std::string name;
    bool keepShownOutput;
};

const auto kKeepingRows = ::testing::Values(Keeping{"keeping_shown_output", true},
                                            Keeping{"releasing_shown_output", false});

// Live output switched on and off 10,000 times, with an Enter press after
// each switch, while four host threads write: a line every four switches
// from each, so that the flood spans all of them whatever the build's speed.
class LiveToggling : public ::testing::TestWithParam<Keeping> {};

TEST_P(LiveToggling, TenThousandSwitchesWithEnterPressesLoseAndRepeatNoLine) {
    constexpr int kWriters = 4;
    constexpr int kSwitches = 10000;
    constexpr int kSwitchesPerLine = 4;
    constexpr int kLines = kSwitches / kSwitchesPerLine;
    IoPane pane;
    IoPaneTestAccess access(pane);
    ShowQuietly(pane);
    pane.setKeepShownOutput(GetParam().keepShownOutput);
    // Small enough that a releasing pipe lets go many times over.
    PipeAccess::SetReleaseThreshold(*PipeOf(access.OutStream()), 1024);
    std::vector<std::shared_ptr<platform::io::TextWriter>> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(pane.getOS());
    }
    std::atomic<int> switches{0};
    std::vector<BoundedThread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                if (!WaitUntil([&] { return switches.load() >= i * kSwitchesPerLine; })) {
                    return;  // the count of lines below tells
                }
                writers[static_cast<std::size_t>(w)]->WriteLine(WriterLine(w, i));
                writers[static_cast<std::size_t>(w)]->Flush();
            }
        });
    }
    QWidget* box = access.Box().Widget();
    for (int s = 0; s < kSwitches; ++s) {
        pane.setLiveOutput(s % 2 == 0);
        ++switches;
        QTest::keyClick(box, Qt::Key_Return);
        if (s % 64 == 0) {
            QCoreApplication::processEvents();  // the wake-ups' turns too
        }
    }
    for (BoundedThread& thread : threads) {
        thread.Join();
    }
    pane.setLiveOutput(true);
    // An Enter press with nothing waiting shows an empty line, as it always has.
    const auto written = [&] {
        std::vector<std::string> lines = SplitLines(access.Pane().Text());
        std::erase(lines, std::string());
        return lines;
    };
    const std::size_t expected = kWriters + std::size_t{kWriters} * kLines;
    ASSERT_TRUE(PumpUntil([&] { return written().size() >= expected; }))
        << access.Pane().LineCount();
    QCoreApplication::processEvents();
    const std::vector<std::string> lines = written();
    EXPECT_EQ(lines.size(), expected);
    ExpectEveryWritersLinesOnceInOrder(lines, kWriters, kLines, kWriters);
    const std::int64_t released = PipeOf(access.OutStream())->releasedBytes();
    if (GetParam().keepShownOutput) {
        EXPECT_EQ(released, 0);
    } else {
        EXPECT_GT(released, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveToggling, kKeepingRows, ::IoPane::testing::RowName());

// Awkward bytes in bulk, each row in one flush after "test inside", through a
// live pane: what shows, and that it shows within a few turns of the event
// loop rather than a turn per byte.
struct Awkward {
    std::string name;
    std::vector<std::string> flushes;
    std::string shown;  // the pane after "test inside\n"
};

std::string Repeated(const std::string& piece, int times) {
    std::string all;
    all.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) {
        all += piece;
    }
    return all;
}

std::string ProgressSteps(int steps) {
    std::string all;
    for (int i = 0; i < steps; ++i) {
        all += "step " + std::to_string(i) + "\r";
    }
    return all;
}

class LiveAwkwardBytes : public ::testing::TestWithParam<Awkward> {};

TEST_P(LiveAwkwardBytes, ShowAsATerminalWouldWithinAFewTurns) {
    const Awkward& c = GetParam();
    IoPane pane;
    IoPaneTestAccess access(pane);
    ShowQuietly(pane);
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    for (const std::string& flush : c.flushes) {
        out->Write(flush);
        out->Flush();
    }
    const std::string expected = "test inside\n" + c.shown;
    int turns = 0;
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (access.Pane().Text() != expected && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        ++turns;
    }
    ASSERT_EQ(access.Pane().Text(), expected);
    // A megabyte goes through in about nine reads of the pipe; a turn per
    // byte or per carriage return would take many thousands.
    EXPECT_LE(turns, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveAwkwardBytes,
    ::testing::Values(
        Awkward{"a_nul_shows_as_nothing_and_cuts_nothing",
                {std::string("a\0b\n", 4) + "next\n"},
                "ab\nnext\n"},
        Awkward{"many_nuls_in_one_line", {Repeated(std::string(1, '\0'), 1000) + "end\n"}, "end\n"},
        Awkward{"a_lone_carriage_return_at_the_end_leaves_the_line_shown", {"abc\r"}, "abc"},
        Awkward{"what_follows_a_lone_carriage_return_overwrites_the_line",
                {"abcdef\r", "XY\n"},
                "XYcdef\n"},
        Awkward{"cr_cr_lf_ends_the_line_once", {"abc\r\r\nnext\n"}, "abc\nnext\n"},
        Awkward{"cr_cr_lf_across_flushes_ends_the_line_once",
                {"abc\r", "\r", "\nnext\n"},
                "abc\nnext\n"},
        Awkward{"a_hundred_thousand_carriage_returns_in_one_flush",
                {"x" + Repeated("\r", 100000) + "y\n"},
                "y\n"},
        Awkward{"a_hundred_thousand_progress_steps_in_one_flush",
                {ProgressSteps(100000) + "done\n"},
                "done 99999\n"},
        Awkward{"a_hundred_thousand_cr_lf_line_ends",
                {Repeated("\r\n", 100000)},
                Repeated("\n", 100000)}),
    ::IoPane::testing::RowName());

// Long floods through pipes that let go of what the window has read: every
// line arrives once and in order, and no pipe grows with the flood. The
// threshold is lowered so that the pipes let go many times over; writers
// stay a bounded way ahead of the window, as a writer the pane keeps up with
// does, so that what waits unread stays small.
class ReleasedFloods : public ::testing::Test {
protected:
    static constexpr std::int64_t kThreshold = 16 * 1024;
    static constexpr std::int64_t kAhead = 8 * 1024;  // bytes a writer may be ahead

    void SetUp() override {
        access.emplace(pane);
        ShowQuietly(pane);
        pane.setKeepShownOutput(false);
        for (const auto& stream : {access->InStream(), access->OutStream(), access->ErrStream()}) {
            PipeAccess::SetReleaseThreshold(*PipeOf(stream), kThreshold);
        }
    }

    // Twice the threshold, what a writer is ahead, and one read's slack.
    static constexpr std::int64_t kBound = 2 * kThreshold + 2 * kAhead + 4096;

    IoPane pane;
    std::optional<IoPaneTestAccess> access;
};

TEST_F(ReleasedFloods, LiveOutputAndErrorsFromHostThreadsArriveWholeAndThePipesStaySmall) {
    constexpr int kLines = 30000;
    constexpr int kErrors = 6000;
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    auto err = pane.getES();
    auto& outReader = StreamReaderOf(access->OutReader());
    auto& errReader = StreamReaderOf(access->ErrReader());
    std::atomic<std::uint64_t> outTaken{outReader.BytesRead()};
    std::atomic<std::uint64_t> errTaken{errReader.BytesRead()};
    // Everything in a pipe so far, "test inside" included, is where a writer starts.
    const auto total = [](PipedMemoryStream& pipe) {
        return static_cast<std::uint64_t>(PipeAccess::LockedLength(pipe) + pipe.releasedBytes());
    };
    const auto flood = [](platform::io::TextWriter& writer, std::atomic<std::uint64_t>& taken,
                          std::uint64_t start, int lines, int who) {
        std::uint64_t written = start;
        for (int i = 0; i < lines; ++i) {
            const std::string line = WriterLine(who, i);
            if (!WaitUntil([&] { return written < taken.load() + kAhead; })) {
                return;
            }
            writer.WriteLine(line);
            writer.Flush();
            written += line.size() + 2;
        }
    };
    auto outPipe = PipeOf(access->OutStream());
    auto errPipe = PipeOf(access->ErrStream());
    BoundedThread outWriter(
        [&, start = total(*outPipe)] { flood(*out, outTaken, start, kLines, 0); });
    BoundedThread errWriter(
        [&, start = total(*errPipe)] { flood(*err, errTaken, start, kErrors, 1); });
    std::int64_t longestOut = 0;
    std::int64_t longestErr = 0;
    const std::size_t expected = 1 + kLines + kErrors;
    const bool all = PumpUntil([&] {
        outTaken = outReader.BytesRead();
        errTaken = errReader.BytesRead();
        longestOut = std::max(longestOut, PipeAccess::LockedLength(*outPipe));
        longestErr = std::max(longestErr, PipeAccess::LockedLength(*errPipe));
        return static_cast<std::size_t>(access->Pane().LineCount()) >= expected;
    });
    outWriter.Join();
    errWriter.Join();
    ASSERT_TRUE(all) << access->Pane().LineCount();
    const std::vector<std::string> lines = SplitLines(access->Pane().Text());
    ASSERT_EQ(lines.size(), expected);
    std::vector<std::string> outLines;
    std::vector<std::string> errLines;
    for (const std::string& line : lines) {
        (line.starts_with("writer 1 ") ? errLines : outLines).push_back(line);
    }
    ExpectEveryWritersLinesOnceInOrder(outLines, 1, kLines, 1);
    ASSERT_EQ(errLines.size(), std::size_t{kErrors});
    for (int i = 0; i < kErrors; ++i) {
        ASSERT_EQ(errLines[static_cast<std::size_t>(i)], WriterLine(1, i));
    }
    EXPECT_LE(longestOut, kBound);
    EXPECT_LE(longestErr, kBound);
    // Far more went through than the pipes ever held.
    EXPECT_GT(outPipe->releasedBytes(), 10 * kBound);
    EXPECT_GT(errPipe->releasedBytes(), 3 * kBound);
}

TEST_F(ReleasedFloods, EnterPressesShowAHostThreadsFloodInOrderAndThePipeStaysSmall) {
    constexpr int kLines = 3000;
    constexpr int kAheadLines = 60;  // about kAhead bytes of these lines
    auto out = pane.getOS();
    std::atomic<int> presses{0};
    std::atomic<int> written{0};
    BoundedThread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            if (!WaitUntil([&] { return i - presses.load() < kAheadLines; })) {
                return;
            }
            out->WriteLine(WriterLine(0, i) + std::string(80, '-'));
            out->Flush();
            ++written;
        }
    });
    auto outPipe = PipeOf(access->OutStream());
    std::int64_t longest = 0;
    QWidget* box = access->Box().Widget();
    // One press for "test inside", then one a line, each once its line is in.
    for (int press = 0; press <= kLines; ++press) {
        ASSERT_TRUE(WaitUntil([&] { return written.load() >= press; })) << "press " << press;
        QTest::keyClick(box, Qt::Key_Return);
        ++presses;
        longest = std::max(longest, PipeAccess::LockedLength(*outPipe));
    }
    writer.Join();
    const std::vector<std::string> lines = SplitLines(access->Pane().Text());
    ASSERT_EQ(lines.size(), std::size_t{kLines} + 1);
    EXPECT_EQ(lines[0], "test inside");
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1], WriterLine(0, i) + std::string(80, '-'));
    }
    EXPECT_LE(longest, kBound);
    EXPECT_GT(outPipe->releasedBytes(), 5 * kBound);
}

TEST_F(ReleasedFloods, TypedLinesReachAHostThreadInOrderAndTheInputPipeStaysSmall) {
    constexpr int kLines = 400;
    constexpr int kAheadLines = 40;
    auto typed = pane.getIS();
    std::atomic<int> received{0};
    std::vector<std::string> got;
    BoundedThread host([&] {
        const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
        while (received.load() < kLines && std::chrono::steady_clock::now() < deadline) {
            if (auto line = typed->ReadLine()) {
                got.push_back(*line);
                ++received;
            } else {
                std::this_thread::yield();
            }
        }
    });
    auto inPipe = PipeOf(access->InStream());
    PipeAccess::SetReleaseThreshold(*inPipe, 512);
    std::int64_t longest = 0;
    auto* box = static_cast<QLineEdit*>(access->Box().Widget());
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return i - received.load() < kAheadLines; })) << "line " << i;
        QTest::keyClicks(box, QString::fromStdString("typed " + std::to_string(i)));
        QTest::keyClick(box, Qt::Key_Return);
        longest = std::max(longest, PipeAccess::LockedLength(*inPipe));
    }
    host.Join();
    ASSERT_EQ(got.size(), std::size_t{kLines});
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], "typed " + std::to_string(i));
    }
    // Twice the threshold and the lines typed ahead of the host.
    EXPECT_LE(longest, 2 * 512 + kAheadLines * 12 + 64);
    EXPECT_GT(inPipe->releasedBytes(), 4 * 512);
}

// A host thread may switch the setting while others write: it touches only
// the pipes.
TEST(KeepShownOutput, IsOnByDefaultAndMayBeSwitchedFromAHostThreadWhileOthersWrite) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    ShowQuietly(pane);
    EXPECT_TRUE(pane.keepShownOutput());
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    std::atomic<bool> stop{false};
    BoundedThread writer([&] {
        int i = 0;
        while (!stop) {
            out->WriteLine(WriterLine(0, i++));
            out->Flush();
        }
    });
    BoundedThread host([&] {
        for (int i = 0; i < 200; ++i) {
            pane.setKeepShownOutput(i % 2 == 1);
        }
        pane.setKeepShownOutput(false);
    });
    host.Join();
    stop = true;
    writer.Join();
    EXPECT_FALSE(pane.keepShownOutput());
    for (const auto& stream : {access.InStream(), access.OutStream(), access.ErrStream()}) {
        EXPECT_TRUE(PipeOf(stream)->releaseRead());
    }
    pane.setKeepShownOutput(true);
    EXPECT_TRUE(pane.keepShownOutput());
    for (const auto& stream : {access.InStream(), access.OutStream(), access.ErrStream()}) {
        EXPECT_FALSE(PipeOf(stream)->releaseRead());
    }
}

}  // namespace
}  // namespace IoPane
