// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "support/Bytes.h"
#include "support/NamedRows.h"

namespace IoPane {
namespace {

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

}  // namespace
}  // namespace IoPane
