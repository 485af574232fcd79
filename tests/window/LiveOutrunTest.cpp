// SPDX-License-Identifier: MIT
// A producer far faster than the window, into a live pane with a line limit
// that lets go of what it has shown: memory stays bounded, the newest lines
// show, in order, and a line says how many went unread wherever some did.
// The flood lasts IOPANE_OUTRUN_SECONDS seconds (5 unless set, 1 under the
// sanitizers); resident memory is judged only without the sanitizers, which
// hold on to freed memory.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "support/Bounded.h"
#include "support/NamedRows.h"
#include "support/Pump.h"
#include "support/QuietPane.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/internal/LiveOutput.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IOPANE_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define IOPANE_UNDER_SANITIZER 1
#endif
#endif

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
using testing::BoundedThread;
using testing::PumpUntil;
using testing::ShowQuietly;
using testing::SplitLines;
using Clock = std::chrono::steady_clock;

constexpr int kLimit = 10000;

#ifdef IOPANE_UNDER_SANITIZER
// Races show within a second; a sanitized pane shows its last 10,000 lines
// in paced turns that take seconds.
constexpr long long kDefaultFloodMilliseconds = 1000;
constexpr std::chrono::seconds kCatchUp{180};
#else
constexpr long long kDefaultFloodMilliseconds = 5000;
constexpr std::chrono::seconds kCatchUp{20};
#endif

std::chrono::milliseconds FloodLength() {
    const char* seconds = std::getenv("IOPANE_OUTRUN_SECONDS");
    const double given = seconds != nullptr ? std::atof(seconds) : 0;
    return std::chrono::milliseconds(given > 0 ? static_cast<long long>(given * 1000)
                                               : kDefaultFloodMilliseconds);
}

// Resident memory of this process in KiB, 0 where the system does not say.
long long ResidentKib() {
    long long kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1) {
                break;
            }
        }
        std::fclose(status);
    }
    return kib;
}

// The count a note of lines not shown gives, or -1 for any other line.
long long NotShownCount(const std::string& line) {
    const std::string open = "\u2026 ";
    const std::string close = " not shown \u2026";
    if (!line.starts_with(open) || !line.ends_with(close)) {
        return -1;
    }
    std::string digits;
    const std::string middle = line.substr(open.size(), line.size() - open.size() - close.size());
    for (const char c : middle.substr(0, middle.find(' '))) {
        if (c != ',') {
            digits += c;
        }
    }
    EXPECT_EQ(LinesNotShown(std::stoull(digits)), line) << "grouped by thousands";
    return std::stoll(digits);
}

struct Outrun {
    std::string name;
    bool escapes;
    // What each numbered line is, without its line feed.
    std::string (*line)(long long number);
    long long (*numberOf)(const std::string& line);  // -1 for no numbered line
};

std::string PlainLine(long long n) {
    return "line " + std::to_string(n);
}
long long PlainNumber(const std::string& line) {
    long long n = -1;
    return std::sscanf(line.c_str(), "line %lld", &n) == 1 && PlainLine(n) == line ? n : -1;
}
// A colour set every line, and a link now and then: styles must survive a skip.
std::string ColouredLine(long long n) {
    std::string line = "\x1b[3" + std::to_string(n % 8) + "mline " + std::to_string(n) + "\x1b[0m";
    if (n % 100 == 0) {
        line += " \x1b]8;;https://example.org/" + std::to_string(n) + "\x1b\\here\x1b]8;;\x1b\\";
    }
    return line;
}
long long ColouredNumber(const std::string& line) {
    long long n = -1;
    if (std::sscanf(line.c_str(), "line %lld", &n) != 1) {
        return -1;
    }
    return line == PlainLine(n) || line == PlainLine(n) + " here" ? n : -1;
}

class LiveOutrun : public ::testing::TestWithParam<Outrun> {};

TEST_P(LiveOutrun, MemoryStaysBoundedAndTheNewestLinesShowInOrder) {
    const Outrun& c = GetParam();
    IoPane pane;
    IoPaneTestAccess access(pane);
    pane.setMaximumLines(kLimit);
    pane.setKeepShownOutput(false);
    pane.setTerminalEscapes(c.escapes);
    ShowQuietly(pane);
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    // Read afresh each time: a pane drawn from a line store builds its text when asked.
    const auto text = [&access] { return access.Pane().Text(); };
    ASSERT_TRUE(PumpUntil([&] { return text() == "test inside\n"; }));
    const long long before = ResidentKib();
    const auto length = FloodLength();
    std::atomic<long long> written{0};
    std::atomic<bool> done{false};
    BoundedThread writer([&] {
        // Blocks of lines as `yes` writes them, as fast as it can.
        const auto end = Clock::now() + length;
        long long n = 0;
        std::string block;
        while (Clock::now() < end) {
            block.clear();
            while (block.size() < 60000) {
                block += c.line(n++);
                block += '\n';
            }
            out->Write(block);
            out->Flush();
            written.store(n, std::memory_order_relaxed);
        }
        done = true;
    });
    long long most = before;
    ASSERT_TRUE(PumpUntil(
        [&] {
            most = std::max(most, ResidentKib());
            return done.load();
        },
        length + kCatchUp));
    writer.Join(length + kCatchUp);
    const long long lines = written.load();
    const std::string last = c.line(lines - 1);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return text().ends_with(PlainLine(lines - 1) + "\n") ||
                   text().ends_with(PlainLine(lines - 1) + " here\n");
        },
        kCatchUp))
        << "the last line written shows";
    QCoreApplication::processEvents();

    const std::vector<std::string> shown = SplitLines(text());
    EXPECT_LE(shown.size(), static_cast<std::size_t>(kLimit));
    long long previous = -1;
    long long notShown = 0;
    int notes = 0;
    for (const std::string& line : shown) {
        if (const long long count = NotShownCount(line); count >= 0) {
            ASSERT_GT(count, 0) << "a note for nothing";
            ASSERT_EQ(notShown, 0) << "two notes in a row";
            notShown = count;
            ++notes;
            continue;
        }
        const long long n = c.numberOf(line);
        if (n < 0) {
            ASSERT_TRUE(previous < 0 && (line == "test inside" || notes == 0))
                << "only the pane's first line may be cut short: " << line;
            continue;
        }
        if (previous >= 0) {
            // A note stands for the lines between, the one cut short among them.
            ASSERT_EQ(n, previous + 1 + notShown) << "after line " << previous;
        }
        previous = n;
        notShown = 0;
    }
    EXPECT_EQ(previous, lines - 1);
    const long long after = ResidentKib();
    std::printf(
        "%lld lines in %lld ms; resident %lld MiB before, %lld MiB at most, %lld MiB "
        "after; %d notes of lines not shown\n",
        lines, static_cast<long long>(length.count()), before / 1024, most / 1024, after / 1024,
        notes);
#ifndef IOPANE_UNDER_SANITIZER
    // The pipe's bound twice over (unread, and read not yet let go of), the
    // reader's block twice (read, and decoded), and the pane's lines; a pane
    // that kept up with nothing grew by hundreds of MiB a second.
    constexpr long long kBoundKib = 4 * (kLiveMostUnread / 1024) + 4 * (kLiveCatchUpRead / 1024);
    EXPECT_LT(most - before, kBoundKib + 64 * 1024) << "KiB";
#endif
}

// The window held up (a modal dialog, a long handler) while a writer goes
// on: once the pipe lets lines go, the window shows one line for them, the
// count being what was written between the last line it showed and the
// first it shows after.
TEST(LiveOutrunHeldUp, ShowsHowManyLinesWentUnreadBetweenTheLinesAround) {
    IoPane pane;
    IoPaneTestAccess access(pane);
    pane.setMaximumLines(kLimit);
    pane.setKeepShownOutput(false);
    ShowQuietly(pane);
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    // Read afresh each time: a pane drawn from a line store builds its text when asked.
    const auto text = [&access] { return access.Pane().Text(); };
    for (int n = 0; n < 10; ++n) {
        out->Write(PlainLine(n) + "\n");
    }
    out->Flush();
    ASSERT_TRUE(PumpUntil([&] { return text().ends_with(PlainLine(9) + "\n"); }));
    auto pipe = std::dynamic_pointer_cast<PipedMemoryStream>(access.OutStream());
    ASSERT_NE(pipe, nullptr);
    const std::int64_t readTo = PipedMemoryStreamTestAccess::ReadSeek(*pipe);
    // The window reads nothing meanwhile: a move of its read cursor is a skip.
    long long n = 10;
    while (PipedMemoryStreamTestAccess::ReadSeek(*pipe) == readTo) {
        ASSERT_LT(n, 10'000'000) << "no line went unread";
        std::string block;
        for (int i = 0; i < 100; ++i) {
            block += PlainLine(n++) + "\n";
        }
        out->Write(block);
        out->Flush();
    }
    ASSERT_TRUE(PumpUntil([&] { return text().ends_with(PlainLine(n - 1) + "\n"); }, kCatchUp));
    const std::vector<std::string> shown = SplitLines(text());
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kLimit));
    const long long notShown = NotShownCount(shown.front());
    ASSERT_GT(notShown, 0) << shown.front();
    EXPECT_EQ(PlainNumber(shown[1]), 10 + notShown) << "lines 10 on went unread up to it";
    for (std::size_t i = 2; i < shown.size(); ++i) {
        ASSERT_EQ(PlainNumber(shown[i]), PlainNumber(shown[i - 1]) + 1) << shown[i];
    }
    EXPECT_EQ(shown.back(), PlainLine(n - 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveOutrun,
                         ::testing::Values(Outrun{"plain_lines", false, PlainLine, PlainNumber},
                                           Outrun{"coloured_lines_with_links", true, ColouredLine,
                                                  ColouredNumber}),
                         ::IoPane::testing::RowName());

struct NoteCase {
    std::string name;
    std::uint64_t lines;
    std::string note;
};

class LinesNotShownCases : public ::testing::TestWithParam<NoteCase> {};

TEST_P(LinesNotShownCases, GroupTheCountByThousands) {
    EXPECT_EQ(LinesNotShown(GetParam().lines), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinesNotShownCases,
    ::testing::Values(NoteCase{"one", 1, "\u2026 1 line not shown \u2026"},
                      NoteCase{"three_digits", 999, "\u2026 999 lines not shown \u2026"},
                      NoteCase{"a_thousand", 1000, "\u2026 1,000 lines not shown \u2026"},
                      NoteCase{"millions", 1234567, "\u2026 1,234,567 lines not shown \u2026"},
                      NoteCase{"the_most", UINT64_MAX,
                               "\u2026 18,446,744,073,709,551,615 lines not shown \u2026"}),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane
