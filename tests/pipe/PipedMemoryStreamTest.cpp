// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "support/Bytes.h"
#include "support/NamedRows.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace IoPane {
namespace {

bool RunningUnderValgrind() {
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

using ::IoPane::testing::PrintTo;

using platform::ArgumentException;
using platform::ArgumentNullException;
using platform::ArgumentOutOfRangeException;
using platform::io::IOException;
using platform::io::MemoryStream;
using platform::io::SeekOrigin;
using testing::Bytes;
using testing::Text;
using Access = PipedMemoryStreamTestAccess;

// One step of a pipe scenario: write `data`, or read up to `count` bytes and
// expect exactly `data` back.
struct Step {
    enum Kind { Write, Read } kind;
    std::string data;
    int count = 0;
};

Step W(std::string data) {
    return {Step::Write, std::move(data)};
}
Step R(int count, std::string expected) {
    return {Step::Read, std::move(expected), count};
}

struct PipeCase {
    std::string name;
    std::optional<int> capacity;
    std::vector<Step> steps;
    std::int64_t readSeek;
    std::int64_t writeSeek;
};

class PipeBehaviour : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipeBehaviour, ReadsBackWhatWasWrittenInOrder) {
    const PipeCase& c = GetParam();
    auto pipe = c.capacity ? std::make_unique<PipedMemoryStream>(*c.capacity)
                           : std::make_unique<PipedMemoryStream>();
    std::int64_t written = 0;
    for (const Step& step : c.steps) {
        if (step.kind == Step::Write) {
            const auto bytes = Bytes(step.data);
            pipe->Write(bytes, 0, static_cast<int>(bytes.size()));
            written += static_cast<std::int64_t>(bytes.size());
        } else {
            std::vector<std::byte> buffer(static_cast<std::size_t>(step.count) + 4);
            const int got = pipe->Read(buffer, 2, step.count);
            EXPECT_EQ(Text(std::span(buffer).subspan(2, static_cast<std::size_t>(got))), step.data);
        }
        ASSERT_LE(0, Access::ReadSeek(*pipe));
        ASSERT_LE(Access::ReadSeek(*pipe), Access::WriteSeek(*pipe));
        ASSERT_EQ(Access::WriteSeek(*pipe), pipe->Length());
    }
    EXPECT_EQ(Access::ReadSeek(*pipe), c.readSeek);
    EXPECT_EQ(Access::WriteSeek(*pipe), c.writeSeek);
    EXPECT_EQ(pipe->Length(), written) << "nothing read is ever discarded";
}

const std::string kHundred(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeBehaviour,
    ::testing::Values(
        PipeCase{"a_new_pipe_reads_nothing", {}, {R(10, "")}, 0, 0},
        PipeCase{"reads_split_ten_bytes_four_then_six_then_nothing",
                 {},
                 {W("0123456789"), R(4, "0123"), R(100, "456789"), R(5, "")},
                 10,
                 10},
        PipeCase{"a_write_after_a_partial_read_appends_at_the_end",
                 {},
                 {W("abcdef"), R(2, "ab"), W("XYZ"), R(100, "cdefXYZ")},
                 9,
                 9},
        PipeCase{
            "two_writes_come_back_in_order", {}, {W("abc"), W("defgh"), R(8, "abcdefgh")}, 8, 8},
        PipeCase{
            "zero_counts_move_neither_cursor", {}, {W("abc"), R(1, "a"), W(""), R(0, "")}, 1, 3},
        PipeCase{"length_counts_every_byte_even_after_reading_all",
                 {},
                 {W("abcd"), R(4, "abcd"), W("ef"), R(2, "ef"), W("g")},
                 6,
                 7},
        PipeCase{"a_capacity_smaller_than_a_write_still_takes_it_whole",
                 16,
                 {W(kHundred), R(1000, kHundred)},
                 100,
                 100}),
    ::IoPane::testing::RowName());

TEST(PipedMemoryStream, StartsWithBothCursorsAtZeroAndTheCapacityAsked) {
    PipedMemoryStream empty;
    PipedMemoryStream sized(16);
    EXPECT_EQ(empty.Capacity(), 0);
    EXPECT_EQ(sized.Capacity(), 16);
    for (const PipedMemoryStream* pipe : {&empty, &sized}) {
        EXPECT_EQ(Access::ReadSeek(*pipe), 0);
        EXPECT_EQ(Access::WriteSeek(*pipe), 0);
        EXPECT_EQ(pipe->Length(), 0);
    }
    EXPECT_THROW(PipedMemoryStream(-1), ArgumentOutOfRangeException);
}

// Every call rejected by the argument checks leaves both cursors and the bytes as they were.
struct BadCall {
    std::string name;
    bool write;
    bool nullBuffer;
    int offset;
    int count;
    std::string param;
};

class PipeArgumentErrors : public ::testing::TestWithParam<BadCall> {};

TEST_P(PipeArgumentErrors, LeaveBothCursorsAndTheBytesAlone) {
    const BadCall& c = GetParam();
    PipedMemoryStream pipe;
    const auto bytes = Bytes("hello");
    pipe.Write(bytes, 0, 5);
    std::vector<std::byte> two(2);
    pipe.Read(two, 0, 2);

    std::vector<std::byte> buffer(8);
    std::span<std::byte> target = c.nullBuffer ? std::span<std::byte>{} : std::span(buffer);
    try {
        if (c.write) {
            pipe.Write(target, c.offset, c.count);
        } else {
            pipe.Read(target, c.offset, c.count);
        }
        FAIL() << "the call was accepted";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.ParamName(), c.param);
        EXPECT_EQ(c.nullBuffer, dynamic_cast<const ArgumentNullException*>(&e) != nullptr);
    }
    EXPECT_EQ(Access::ReadSeek(pipe), 2);
    EXPECT_EQ(Access::WriteSeek(pipe), 5);
    EXPECT_EQ(Text(pipe.ToArray()), "hello");
    std::vector<std::byte> rest(8);
    EXPECT_EQ(Text(std::span(rest).first(static_cast<std::size_t>(pipe.Read(rest, 0, 8)))), "llo");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeArgumentErrors,
    ::testing::Values(BadCall{"read_into_a_null_buffer", false, true, 0, 1, "buffer"},
                      BadCall{"write_from_a_null_buffer", true, true, 0, 1, "buffer"},
                      BadCall{"read_at_a_negative_offset", false, false, -1, 1, "offset"},
                      BadCall{"write_at_a_negative_offset", true, false, -1, 1, "offset"},
                      BadCall{"read_a_negative_count", false, false, 0, -1, "count"},
                      BadCall{"write_a_negative_count", true, false, 0, -1, "count"},
                      BadCall{"read_past_the_buffer_end", false, false, 5, 4, "count"},
                      BadCall{"write_past_the_buffer_end", true, false, 7, 2, "count"}),
    ::IoPane::testing::RowName());

TEST(PipedMemoryStream, AWritePastTheLargestLengthFailsAndChangesNothing) {
    PipedMemoryStream pipe;
    const auto bytes = Bytes("abc");
    pipe.Write(bytes, 0, 3);
    // Put the write cursor where the next three bytes would pass the limit.
    Access::SetWriteSeek(pipe, MemoryStream::MaxLength - 2);
    EXPECT_THROW(pipe.Write(bytes, 0, 3), IOException);
    EXPECT_EQ(Access::WriteSeek(pipe), MemoryStream::MaxLength - 2);
    EXPECT_EQ(Access::ReadSeek(pipe), 0);
    EXPECT_EQ(pipe.Length(), 3);
    EXPECT_EQ(Text(pipe.ToArray()), "abc");
}

TEST(PipedMemoryStream, InheritedOperationsUseTheSharedPositionTheLastBlockCallLeft) {
    PipedMemoryStream pipe;
    const auto bytes = Bytes("abcdef");
    pipe.Write(bytes, 0, 6);
    EXPECT_EQ(pipe.Position(), 6);
    std::vector<std::byte> two(2);
    pipe.Read(two, 0, 2);
    EXPECT_EQ(pipe.Position(), 2);
    // ReadByte is the base stream's: it reads at the position and moves no cursor.
    EXPECT_EQ(pipe.ReadByte(), 'c');
    EXPECT_EQ(Access::ReadSeek(pipe), 2);
    pipe.Seek(0, SeekOrigin::Begin);
    pipe.WriteByte(std::byte{'Z'});
    EXPECT_EQ(Access::WriteSeek(pipe), 6);
    EXPECT_EQ(Text(pipe.ToArray()), "Zbcdef");
    // The next block read starts at the read cursor again, not at the position.
    EXPECT_EQ(pipe.Read(two, 0, 2), 2);
    EXPECT_EQ(Text(two), "cd");
}

// Release of what has been read, with a threshold of 8 bytes instead of
// mebibytes. Each row writes and reads; afterwards the cursors, what was let
// go of and the bytes kept must be as given, and at every step the bytes kept
// plus those let go of must be everything written.
struct ReleaseCase {
    std::string name;
    std::vector<Step> steps;
    std::int64_t readSeek;
    std::int64_t writeSeek;
    std::int64_t released;
    std::string kept;
};

constexpr std::int64_t kSmallThreshold = 8;

class PipeRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(PipeRelease, LetsGoOfReadBytesOnlyWhenDueAndNeverOfUnreadOnes) {
    const ReleaseCase& c = GetParam();
    PipedMemoryStream pipe;
    pipe.setReleaseRead(true);
    Access::SetReleaseThreshold(pipe, kSmallThreshold);
    std::string written;
    for (const Step& step : c.steps) {
        if (step.kind == Step::Write) {
            const auto bytes = Bytes(step.data);
            pipe.Write(bytes, 0, static_cast<int>(bytes.size()));
            written += step.data;
        } else {
            std::vector<std::byte> buffer(static_cast<std::size_t>(step.count));
            const int got = pipe.Read(buffer, 0, step.count);
            EXPECT_EQ(Text(std::span(buffer).first(static_cast<std::size_t>(got))), step.data);
        }
        ASSERT_EQ(pipe.Length() + pipe.releasedBytes(), static_cast<std::int64_t>(written.size()));
        ASSERT_LE(Access::ReadSeek(pipe), Access::WriteSeek(pipe));
        ASSERT_EQ(Access::WriteSeek(pipe), pipe.Length());
        ASSERT_EQ(Text(pipe.ToArray()),
                  written.substr(static_cast<std::size_t>(pipe.releasedBytes())));
    }
    EXPECT_EQ(Access::ReadSeek(pipe), c.readSeek);
    EXPECT_EQ(Access::WriteSeek(pipe), c.writeSeek);
    EXPECT_EQ(pipe.releasedBytes(), c.released);
    EXPECT_EQ(Text(pipe.ToArray()), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeRelease,
    ::testing::Values(ReleaseCase{"read_bytes_below_the_threshold_stay",
                                  {W("abcdefg"), R(7, "abcdefg"), W("h")},
                                  7,
                                  8,
                                  0,
                                  "abcdefgh"},
                      ReleaseCase{"a_reader_that_catches_up_lets_go_as_it_reads",
                                  {W("abcdefgh"), R(8, "abcdefgh")},
                                  0,
                                  0,
                                  8,
                                  ""},
                      ReleaseCase{"unread_bytes_move_to_the_front",
                                  {W("0123456789AB"), R(9, "012345678"), W("XY")},
                                  0,
                                  5,
                                  9,
                                  "9ABXY"},
                      ReleaseCase{"a_read_after_a_release_goes_on_where_it_stopped",
                                  {W("0123456789AB"), R(9, "012345678"), W("XY"), R(100, "9ABXY")},
                                  5,
                                  5,
                                  9,
                                  "9ABXY"},
                      ReleaseCase{"more_unread_than_read_waits",
                                  {W("0123456789ABCDEFGHIJ"), R(9, "012345678"), W("z")},
                                  9,
                                  21,
                                  0,
                                  "0123456789ABCDEFGHIJz"},
                      ReleaseCase{"a_read_leaving_more_than_the_threshold_moves_nothing",
                                  {W("0123456789ABCDEFGHIJ"), R(10, "0123456789")},
                                  10,
                                  20,
                                  0,
                                  "0123456789ABCDEFGHIJ"},
                      ReleaseCase{"that_move_falls_to_the_next_write",
                                  {W("0123456789ABCDEFGHIJ"), R(10, "0123456789"), W("x")},
                                  0,
                                  11,
                                  10,
                                  "ABCDEFGHIJx"},
                      ReleaseCase{"a_write_of_nothing_lets_go_of_nothing",
                                  {W("0123456789ABCDEFGHIJ"), R(10, "0123456789"), W("")},
                                  10,
                                  20,
                                  0,
                                  "0123456789ABCDEFGHIJ"},
                      ReleaseCase{"a_reader_that_caught_up_lets_go",
                                  {W("0123456789ABCDEFGHIJ"), R(9, "012345678"), W("z"),
                                   R(100, "9ABCDEFGHIJz"), W("!")},
                                  0,
                                  1,
                                  21,
                                  "!"},
                      ReleaseCase{"release_follows_release",
                                  {W("0123456789"), R(10, "0123456789"), W("abcdefghij"),
                                   R(10, "abcdefghij"), W("xyz"), R(2, "xy")},
                                  2,
                                  3,
                                  20,
                                  "xyz"},
                      ReleaseCase{"nothing_read_keeps_everything",
                                  {W("01234567"), W("89ABCDEF"), W("GHIJKLMN")},
                                  0,
                                  24,
                                  0,
                                  "0123456789ABCDEFGHIJKLMN"}),
    ::IoPane::testing::RowName());

TEST(PipedMemoryStream, KeepsEveryByteUnlessAskedAndKeepsFromTheMomentItIsAskedAgain) {
    PipedMemoryStream pipe;
    EXPECT_FALSE(pipe.releaseRead());
    Access::SetReleaseThreshold(pipe, kSmallThreshold);
    const auto ten = Bytes("0123456789");
    std::vector<std::byte> buffer(10);
    pipe.Write(ten, 0, 10);
    pipe.Read(buffer, 0, 10);
    pipe.Write(ten, 0, 10);
    EXPECT_EQ(pipe.releasedBytes(), 0);
    EXPECT_EQ(pipe.Length(), 20);

    pipe.setReleaseRead(true);
    EXPECT_TRUE(pipe.releaseRead());
    pipe.Read(buffer, 0, 10);
    pipe.Write(ten, 0, 10);
    EXPECT_EQ(pipe.releasedBytes(), 20);
    EXPECT_EQ(pipe.Length(), 10);

    pipe.setReleaseRead(false);
    pipe.Read(buffer, 0, 10);
    pipe.Write(ten, 0, 10);
    EXPECT_EQ(pipe.releasedBytes(), 20) << "nothing more once turned off";
    EXPECT_EQ(pipe.Length(), 20);
    EXPECT_EQ(Text(pipe.ToArray()), "01234567890123456789");
}

// The operations a pipe inherits see the bytes kept, from the first one kept.
TEST(PipedMemoryStream, WithReleaseOnInheritedOperationsActOnTheBytesKept) {
    PipedMemoryStream pipe;
    pipe.setReleaseRead(true);
    Access::SetReleaseThreshold(pipe, kSmallThreshold);
    const auto bytes = Bytes("0123456789AB");
    pipe.Write(bytes, 0, 12);
    std::vector<std::byte> nine(9);
    pipe.Read(nine, 0, 9);
    EXPECT_EQ(pipe.Length(), 3) << "the read let go of what it read";
    EXPECT_EQ(pipe.Position(), 0) << "the position moved with the bytes";
    const auto more = Bytes("XY");
    pipe.Write(more, 0, 2);
    EXPECT_EQ(pipe.Position(), 5) << "where the write left it, among the bytes kept";
    EXPECT_EQ(pipe.Length(), 5);
    pipe.Seek(0, SeekOrigin::Begin);
    EXPECT_EQ(pipe.ReadByte(), '9') << "the first byte kept, not the first written";
    EXPECT_THROW(pipe.Seek(-1, SeekOrigin::Begin), IOException) << "nothing before it";
    // The next block read still starts at the read cursor.
    std::vector<std::byte> rest(8);
    EXPECT_EQ(Text(std::span(rest).first(static_cast<std::size_t>(pipe.Read(rest, 0, 8)))),
              "9ABXY");
}

// A host that moved the length back below what was read: the release keeps
// what a keeping pipe would still give from the write cursor on.
TEST(PipedMemoryStream, WithReleaseOnALengthMovedBelowTheReadCursorLosesNothingAfterIt) {
    PipedMemoryStream keeping;
    PipedMemoryStream releasing;
    releasing.setReleaseRead(true);
    Access::SetReleaseThreshold(releasing, kSmallThreshold);
    for (PipedMemoryStream* pipe : {&keeping, &releasing}) {
        const auto bytes = Bytes("0123456789ABCDEFGHIJKLMNOPQRST");
        pipe->Write(bytes, 0, 30);
        std::vector<std::byte> some(20);
        pipe->Read(some, 0, 20);
        pipe->SetLength(12);
        const auto more = Bytes("ab");
        pipe->Write(more, 0, 2);
    }
    EXPECT_EQ(releasing.releasedBytes(), 12);
    const std::string kept = Text(keeping.ToArray());
    EXPECT_EQ(Text(releasing.ToArray()), kept.substr(12));
}

TEST(PipedMemoryStream, WithReleaseOnABadWriteLetsGoOfNothing) {
    PipedMemoryStream pipe;
    pipe.setReleaseRead(true);
    Access::SetReleaseThreshold(pipe, kSmallThreshold);
    const auto bytes = Bytes("0123456789ABCDEFGHIJ");
    pipe.Write(bytes, 0, 20);
    std::vector<std::byte> half(10);
    pipe.Read(half, 0, 10);  // due for release, but too much to move in a read
    EXPECT_THROW(pipe.Write(bytes, 18, 5), ArgumentException);
    EXPECT_THROW(pipe.Write({}, 0, 1), ArgumentNullException);
    EXPECT_THROW(static_cast<void>(pipe.tryWrite(bytes, -1, 1)), ArgumentOutOfRangeException);
    pipe.Write(bytes, 0, 0);
    EXPECT_EQ(pipe.releasedBytes(), 0);
    EXPECT_EQ(pipe.Length(), 20);
    EXPECT_EQ(Access::ReadSeek(pipe), 10);
    EXPECT_TRUE(pipe.tryWrite(bytes, 0, 1)) << "a never-wait write lets go too";
    EXPECT_EQ(pipe.releasedBytes(), 10);
    EXPECT_EQ(Text(pipe.ToArray()), "ABCDEFGHIJ0");
}

// Random writes and reads, a reader falling behind and catching up again: a
// releasing pipe gives exactly what a keeping one gives, keeps exactly the end
// of it, moves each byte at most once, and stays within its bound.
struct Workload {
    std::string name;
    unsigned seed;
    int writeMost;  // bytes a write takes at the most
    int readMost;
};

class PipeReleaseWorkload : public ::testing::TestWithParam<Workload> {};

TEST_P(PipeReleaseWorkload, ReadsWhatAKeepingPipeReadsAndStaysBounded) {
    const Workload& c = GetParam();
    constexpr std::int64_t kThreshold = 4096;
    PipedMemoryStream keeping;
    PipedMemoryStream releasing;
    releasing.setReleaseRead(true);
    Access::SetReleaseThreshold(releasing, kThreshold);
    std::uint64_t state = c.seed;
    const auto next = [&state](int most) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(most)) + 1;
    };
    std::vector<std::byte> data(static_cast<std::size_t>(c.writeMost));
    std::vector<std::byte> fromKeeping(static_cast<std::size_t>(c.readMost));
    std::vector<std::byte> fromReleasing(static_cast<std::size_t>(c.readMost));
    std::int64_t moved = 0;
    int releases = 0;
    for (int step = 0; step < 20000; ++step) {
        // Phases of a thousand steps: the reader now keeps up, now falls behind.
        const bool behind = (step / 1000) % 3 == 2;
        if (next(behind ? 4 : 2) != 1) {
            const int count = next(c.writeMost);
            for (int i = 0; i < count; ++i) {
                data[static_cast<std::size_t>(i)] = static_cast<std::byte>(next(256) - 1);
            }
            const std::int64_t unread = Access::WriteSeek(releasing) - Access::ReadSeek(releasing);
            const std::int64_t releasedBefore = releasing.releasedBytes();
            keeping.Write(data, 0, count);
            releasing.Write(data, 0, count);
            if (releasing.releasedBytes() != releasedBefore) {
                ++releases;
                moved += releasing.Length() - count;  // the unread bytes moved to the front
                ASSERT_GE(releasing.releasedBytes() - releasedBefore, kThreshold);
            }
            ASSERT_LE(releasing.Length(), unread + std::max(kThreshold, unread) + count)
                << "step " << step;
        } else {
            const int count = next(c.readMost);
            const std::int64_t releasedBefore = releasing.releasedBytes();
            const int a = keeping.Read(fromKeeping, 0, count);
            const int b = releasing.Read(fromReleasing, 0, count);
            if (releasing.releasedBytes() != releasedBefore) {
                ++releases;
                moved += releasing.Length();
                ASSERT_LE(releasing.Length(), kThreshold) << "a read moved much, step " << step;
            }
            ASSERT_EQ(a, b) << "step " << step;
            ASSERT_TRUE(
                std::equal(fromKeeping.begin(), fromKeeping.begin() + a, fromReleasing.begin()))
                << "step " << step;
        }
    }
    EXPECT_GT(releases, 10) << "the workload let go too seldom to say anything";
    EXPECT_LE(moved, releasing.releasedBytes()) << "bytes moved more than once on the way out";
    EXPECT_EQ(releasing.Length() + releasing.releasedBytes(), keeping.Length());
    const std::vector<std::byte> all = keeping.ToArray();
    const std::vector<std::byte> kept = releasing.ToArray();
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin() + releasing.releasedBytes()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeReleaseWorkload,
                         ::testing::Values(Workload{"short_lines_small_reads", 1, 80, 128},
                                           Workload{"short_lines_large_reads", 2, 80, 4096},
                                           Workload{"blocks_and_lines", 3, 2000, 3000}),
                         ::IoPane::testing::RowName());

// A burst that a slow reader let pile up grows the buffer; once read, the
// memory goes back, and a steady stream after it neither shrinks nor grows.
TEST(PipedMemoryStream, WithReleaseOnTheBufferShrinksAfterABurstAndThenHoldsSteady) {
    constexpr std::int64_t kThreshold = 4096;
    PipedMemoryStream pipe;
    pipe.setReleaseRead(true);
    Access::SetReleaseThreshold(pipe, kThreshold);
    std::vector<std::byte> block(1000, std::byte{'b'});
    for (int i = 0; i < 1000; ++i) {
        pipe.Write(block, 0, 1000);
    }
    EXPECT_GE(pipe.Capacity(), 1000 * 1000);
    std::vector<std::byte> sink(1 << 20);
    while (pipe.Read(sink, 0, static_cast<int>(sink.size())) > 0) {
    }
    pipe.Write(block, 0, 1000);
    EXPECT_EQ(pipe.Length(), 1000);
    EXPECT_EQ(pipe.Capacity(), 2 * kThreshold) << "the burst's memory went back";
    std::vector<int> capacities;
    for (int i = 0; i < 2000; ++i) {
        pipe.Write(block, 0, 100);
        pipe.Read(sink, 0, 100);
        capacities.push_back(pipe.Capacity());
    }
    EXPECT_EQ(capacities.front(), capacities.back());
    EXPECT_EQ(*std::max_element(capacities.begin(), capacities.end()),
              *std::min_element(capacities.begin(), capacities.end()));
}

// However the writes come, a releasing pipe that has held more than the
// threshold settles at twice it, so that a reader's hiccup leaves it as
// large as it was before.
struct Settling {
    std::string name;
    std::vector<int> writes;  // sizes, each read at once
};

class PipeReleaseSettling : public ::testing::TestWithParam<Settling> {};

TEST_P(PipeReleaseSettling, AtTwiceTheThreshold) {
    constexpr std::int64_t kThreshold = 4096;
    PipedMemoryStream pipe;
    pipe.setReleaseRead(true);
    Access::SetReleaseThreshold(pipe, kThreshold);
    std::vector<std::byte> sink(1 << 16);
    for (int round = 0; round < 40; ++round) {
        for (const int size : GetParam().writes) {
            const std::vector<std::byte> block(static_cast<std::size_t>(size), std::byte{'s'});
            pipe.Write(block, 0, size);
            while (pipe.Read(sink, 0, static_cast<int>(sink.size())) > 0) {
            }
        }
    }
    EXPECT_EQ(pipe.Capacity(), 2 * kThreshold);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeReleaseSettling,
                         ::testing::Values(Settling{"small_writes", {60, 60, 60}},
                                           Settling{"writes_just_past_the_threshold", {4100}},
                                           Settling{"mixed", {60, 5000, 700, 6000, 100}},
                                           // Grown to 6,000 bytes before it held 4,096, never past.
                                           Settling{"grown_to_an_odd_size_first",
                                                    {3000, 1000, 1000}}),
                         ::IoPane::testing::RowName());

// With the real threshold, a pipe whose reader keeps up carries more than the
// largest length in all, on buffers from the system's pages.
TEST(PipedMemoryStream, WithReleaseOnMoreThanTheLargestLengthGoesThrough) {
    if (RunningUnderValgrind()) {
        GTEST_SKIP() << "gibibytes of copies take minutes under valgrind";
    }
    PipedMemoryStream pipe;
    pipe.setReleaseRead(true);
    constexpr int kBlock = 3 << 20;  // not a divisor of the threshold
    std::vector<std::byte> block(kBlock);
    std::vector<std::byte> back(kBlock);
    std::int64_t written = 0;
    std::int64_t longest = 0;
    std::uint8_t mark = 0;
    while (written <= MemoryStream::MaxLength + (std::int64_t{64} << 20)) {
        block.front() = static_cast<std::byte>(mark);
        block.back() = static_cast<std::byte>(mark ^ 0xFF);
        pipe.Write(block, 0, kBlock);
        written += kBlock;
        longest = std::max(longest, pipe.Length());
        ASSERT_EQ(pipe.Read(back, 0, kBlock), kBlock);
        ASSERT_EQ(back.front(), static_cast<std::byte>(mark));
        ASSERT_EQ(back.back(), static_cast<std::byte>(mark ^ 0xFF));
        ++mark;
    }
    EXPECT_GT(written, MemoryStream::MaxLength);
    EXPECT_EQ(pipe.Length() + pipe.releasedBytes(), written);
    EXPECT_LE(longest, PipedMemoryStream::ReleaseThreshold + 2 * kBlock);
    EXPECT_LE(pipe.Capacity(), 4 * (PipedMemoryStream::ReleaseThreshold + 2 * kBlock));
}

}  // namespace
}  // namespace IoPane
