// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "platform/io/MemoryStream.h"
#include "support/Bytes.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

using ::IoPane::testing::PrintTo;

using IoPane::testing::Bytes;
using IoPane::testing::Text;

void Fill(MemoryStream& stream, std::string_view text) {
    const auto bytes = Bytes(text);
    stream.Write(bytes, 0, static_cast<int>(bytes.size()));
}

TEST(MemoryStream, BlockReadAndWriteShareOnePosition) {
    MemoryStream stream;
    Fill(stream, "hello world");
    EXPECT_EQ(stream.Position(), 11);
    EXPECT_EQ(stream.Seek(6, SeekOrigin::Begin), 6);
    std::vector<std::byte> buffer(8);
    EXPECT_EQ(stream.Read(buffer, 1, 3), 3);
    EXPECT_EQ(Text(std::span(buffer).subspan(1, 3)), "wor");
    EXPECT_EQ(stream.Position(), 9);
    const auto over = Bytes("LD!");
    stream.Write(over, 0, 3);
    EXPECT_EQ(Text(stream.ToArray()), "hello worLD!");
    EXPECT_EQ(stream.Read(buffer, 0, 8), 0) << "nothing after the end";
}

TEST(MemoryStream, SingleByteOperationsActAtThePosition) {
    MemoryStream stream;
    Fill(stream, "ab");
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadByte(), 'a');
    stream.WriteByte(std::byte{'X'});
    stream.WriteByte(std::byte{0xFF});
    EXPECT_EQ(stream.ReadByte(), -1);
    stream.SetPosition(2);
    EXPECT_EQ(stream.ReadByte(), 0xFF) << "bytes read back as 0..255";
    EXPECT_EQ(Text(stream.ToArray()), "aX\xFF");
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
    MemoryStream stream;
    Fill(stream, "ab");
    stream.Seek(3, SeekOrigin::End);
    stream.WriteByte(std::byte{'z'});
    EXPECT_EQ(stream.ToArray(), Bytes(std::string_view("ab\0\0\0z", 6)));
}

TEST(MemoryStream, SeekFromEachOrigin) {
    MemoryStream stream;
    Fill(stream, "0123456789");
    EXPECT_EQ(stream.Seek(4, SeekOrigin::Begin), 4);
    EXPECT_EQ(stream.Seek(-1, SeekOrigin::Current), 3);
    EXPECT_EQ(stream.Seek(-2, SeekOrigin::End), 8);
    EXPECT_EQ(stream.Seek(5, SeekOrigin::End), 15) << "past the end is allowed";
    EXPECT_EQ(stream.Length(), 10);
}

TEST(MemoryStream, LengthAndCapacity) {
    MemoryStream stream(4);
    EXPECT_EQ(stream.Capacity(), 4);
    Fill(stream, "abcdef");
    EXPECT_GE(stream.Capacity(), 6);
    stream.SetLength(3);
    EXPECT_EQ(stream.Position(), 3) << "a position past the new end moves back to it";
    stream.SetLength(5);
    EXPECT_EQ(stream.ToArray(), Bytes(std::string_view("abc\0\0", 5)));
    stream.SetCapacity(5);
    EXPECT_EQ(stream.Capacity(), 5);
    EXPECT_EQ(stream.ToArray(), Bytes(std::string_view("abc\0\0", 5)));
}

// Each rejected call throws the right exception, says what was wrong, and
// leaves the stream's bytes, length and position as they were.
struct RejectedCall {
    std::string name;
    std::function<void(MemoryStream&)> call;
    std::function<bool(const std::exception&)> isRightType;
    std::string messageStart;
    std::int64_t positionBefore = 2;
};

template <class E>
bool Is(const std::exception& e) {
    return dynamic_cast<const E*>(&e) != nullptr;
}

class MemoryStreamErrors : public ::testing::TestWithParam<RejectedCall> {};

TEST_P(MemoryStreamErrors, SayWhatWasWrongAndChangeNothing) {
    const RejectedCall& c = GetParam();
    MemoryStream stream;
    Fill(stream, "abcdef");
    stream.Seek(c.positionBefore, SeekOrigin::Begin);
    const auto before = stream.ToArray();
    try {
        c.call(stream);
        FAIL() << "the call was accepted";
    } catch (const std::exception& e) {
        EXPECT_TRUE(c.isRightType(e)) << "wrong exception type for: " << e.what();
        EXPECT_EQ(std::string(e.what()).rfind(c.messageStart, 0), 0u) << e.what();
    }
    EXPECT_EQ(stream.ToArray(), before);
    EXPECT_EQ(stream.Position(), c.positionBefore);
    EXPECT_EQ(stream.Length(), 6);
}

std::vector<std::byte> eight(8);
constexpr std::int64_t kMax = MemoryStream::MaxLength;

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryStreamErrors,
    ::testing::Values(
        RejectedCall{"read_null_buffer", [](MemoryStream& s) { s.Read({}, 0, 1); },
                     Is<ArgumentNullException>, "Read: buffer is null"},
        RejectedCall{"write_null_buffer", [](MemoryStream& s) { s.Write({}, 0, 1); },
                     Is<ArgumentNullException>, "Write: buffer is null"},
        RejectedCall{"write_negative_offset", [](MemoryStream& s) { s.Write(eight, -3, 1); },
                     Is<ArgumentOutOfRangeException>, "Write: offset is negative (-3)"},
        RejectedCall{"read_negative_count", [](MemoryStream& s) { s.Read(eight, 0, -1); },
                     Is<ArgumentOutOfRangeException>, "Read: count is negative (-1)"},
        RejectedCall{"write_past_buffer", [](MemoryStream& s) { s.Write(eight, 6, 3); },
                     Is<ArgumentException>,
                     "Write: offset 6 plus count 3 runs past the end of the 8-byte buffer"},
        RejectedCall{"read_past_buffer", [](MemoryStream& s) { s.Read(eight, 8, 1); },
                     Is<ArgumentException>,
                     "Read: offset 8 plus count 1 runs past the end of the 8-byte buffer"},
        RejectedCall{"write_past_largest_length", [](MemoryStream& s) { s.Write(eight, 0, 2); },
                     Is<StreamTooLongException>, "Write: the stream would grow to 2147483648 bytes",
                     kMax - 1},
        RejectedCall{"write_byte_past_largest_length",
                     [](MemoryStream& s) { s.WriteByte(std::byte{1}); }, Is<StreamTooLongException>,
                     "WriteByte: the stream would grow to 2147483648 bytes", kMax},
        RejectedCall{"seek_before_the_beginning",
                     [](MemoryStream& s) { s.Seek(-3, SeekOrigin::Current); }, Is<IOException>,
                     "Seek: offset -3 moves before the beginning"},
        RejectedCall{"seek_past_largest_length",
                     [](MemoryStream& s) { s.Seek(kMax, SeekOrigin::End); },
                     Is<ArgumentOutOfRangeException>,
                     "Seek: offset 2147483647 moves past the largest length"},
        RejectedCall{"seek_from_an_unknown_origin",
                     [](MemoryStream& s) { s.Seek(0, static_cast<SeekOrigin>(7)); },
                     Is<ArgumentException>, "Seek: unknown origin 7"},
        RejectedCall{"negative_position", [](MemoryStream& s) { s.SetPosition(-1); },
                     Is<ArgumentOutOfRangeException>, "SetPosition: position -1"},
        RejectedCall{"negative_length", [](MemoryStream& s) { s.SetLength(-1); },
                     Is<ArgumentOutOfRangeException>, "SetLength: length -1"},
        RejectedCall{"capacity_below_length", [](MemoryStream& s) { s.SetCapacity(5); },
                     Is<ArgumentOutOfRangeException>,
                     "SetCapacity: capacity 5 is below the length 6"}),
    ::IoPane::testing::RowName());

TEST(MemoryStream, AnEmptyContainerMovingNoBytesIsNoNullBuffer) {
    MemoryStream stream;
    Fill(stream, "ab");
    std::vector<std::byte> empty;
    stream.Write(empty, 0, 0);
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(empty, 0, 0), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Length(), 2);
}

// Past 8 MiB the buffer comes from the system's pages and grows there; what the
// stream holds must come through every change of storage intact.
TEST(MemoryStream, KeepsItsBytesAcrossEveryChangeOfStorage) {
    MemoryStream stream;
    std::vector<std::byte> chunk(1 << 20);
    constexpr int kChunks = 40;
    for (int c = 0; c < kChunks; ++c) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = static_cast<std::byte>((i * 7 + static_cast<std::size_t>(c)) & 0xFF);
        }
        stream.Write(chunk, 0, static_cast<int>(chunk.size()));
    }
    ASSERT_EQ(stream.Length(), std::int64_t{kChunks} << 20);
    EXPECT_LE(stream.Capacity(), 2 * stream.Length());
    const auto expectAt = [&](std::int64_t at) {
        stream.SetPosition(at);
        const auto c = static_cast<std::size_t>(at >> 20);
        const auto i = static_cast<std::size_t>(at & 0xFFFFF);
        EXPECT_EQ(stream.ReadByte(), static_cast<int>((i * 7 + c) & 0xFF)) << "at " << at;
    };
    for (std::int64_t at : {0LL, 12345LL, (20LL << 20) + 3, (40LL << 20) - 1}) {
        expectAt(at);
    }
    stream.SetCapacity(static_cast<int>(stream.Length()));
    expectAt((40LL << 20) - 1);
    stream.SetLength(1000);
    stream.SetCapacity(1000);  // back onto the heap
    EXPECT_EQ(stream.Capacity(), 1000);
    expectAt(999);
    expectAt(0);
}

// An empty stream whose very first buffer is a large one has nothing to carry
// over into it; each way of asking for that buffer must leave a sound stream.
struct FirstLargeBuffer {
    std::string name;
    std::function<void(MemoryStream&)> make;  // null: the constructor asks
    std::int64_t length;
    std::int64_t position;
    int firstByte;  // what the stream holds at 0 afterwards
};

constexpr int k32MiB = 32 << 20;

class MemoryStreamFirstLargeBuffer : public ::testing::TestWithParam<FirstLargeBuffer> {};

TEST_P(MemoryStreamFirstLargeBuffer, StartsSoundAndHoldsItsBytes) {
    const FirstLargeBuffer& c = GetParam();
    std::optional<MemoryStream> stream;
    if (c.make) {
        stream.emplace();
        c.make(*stream);
    } else {
        stream.emplace(k32MiB);
    }
    EXPECT_GE(stream->Capacity(), k32MiB);
    EXPECT_EQ(stream->Length(), c.length);
    EXPECT_EQ(stream->Position(), c.position);
    // The end of the buffer is usable, and every byte reads back.
    stream->SetPosition(k32MiB - 1);
    stream->WriteByte(std::byte{0x5A});
    stream->SetPosition(k32MiB - 1);
    EXPECT_EQ(stream->ReadByte(), 0x5A);
    stream->SetPosition(0);
    EXPECT_EQ(stream->ReadByte(), c.firstByte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryStreamFirstLargeBuffer,
    ::testing::Values(FirstLargeBuffer{"first_write",
                                       [](MemoryStream& s) {
                                           const std::vector<std::byte> big(k32MiB,
                                                                            std::byte{0x11});
                                           s.Write(big, 0, k32MiB);
                                       },
                                       k32MiB, k32MiB, 0x11},
                      FirstLargeBuffer{"constructor_capacity", nullptr, 0, 0, 0x00},
                      FirstLargeBuffer{"set_capacity",
                                       [](MemoryStream& s) { s.SetCapacity(k32MiB); }, 0, 0, 0x00},
                      FirstLargeBuffer{"set_length", [](MemoryStream& s) { s.SetLength(k32MiB); },
                                       k32MiB, 0, 0x00}),
    ::IoPane::testing::RowName());

TEST(MemoryStream, RejectsANegativeCapacity) {
    EXPECT_THROW(MemoryStream(-5), ArgumentOutOfRangeException);
}

// What a stream built on MemoryStream, such as a pipe, sees of DiscardFront.
class Discarding : public MemoryStream {
public:
    using MemoryStream::DiscardFront;
};

struct Discard {
    std::string name;
    std::int64_t position;  // before
    std::int64_t count;
    std::string kept;
    std::int64_t positionAfter;
};

class MemoryStreamDiscardFront : public ::testing::TestWithParam<Discard> {};

TEST_P(MemoryStreamDiscardFront, KeepsTheRestAtTheFrontAndMovesThePositionWithIt) {
    const Discard& c = GetParam();
    Discarding stream;
    Fill(stream, "0123456789");
    const int capacity = stream.Capacity();
    stream.SetPosition(c.position);
    stream.DiscardFront(c.count);
    EXPECT_EQ(Text(stream.ToArray()), c.kept);
    EXPECT_EQ(stream.Length(), static_cast<std::int64_t>(c.kept.size()));
    EXPECT_EQ(stream.Position(), c.positionAfter);
    EXPECT_EQ(stream.Capacity(), capacity) << "the capacity stays";
    // Writing and reading go on at the moved position.
    Fill(stream, "!");
    stream.SetPosition(0);
    std::vector<std::byte> all(16);
    const int got = stream.Read(all, 0, 16);
    std::string expected = c.kept;
    expected.resize(std::max(expected.size(), static_cast<std::size_t>(c.positionAfter) + 1), '\0');
    expected[static_cast<std::size_t>(c.positionAfter)] = '!';
    EXPECT_EQ(Text(std::span(all).first(static_cast<std::size_t>(got))), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryStreamDiscardFront,
    ::testing::Values(Discard{"nothing", 4, 0, "0123456789", 4},
                      Discard{"a_prefix_with_the_position_after_it", 7, 3, "3456789", 4},
                      Discard{"a_prefix_with_the_position_among_it", 2, 3, "3456789", 0},
                      Discard{"a_prefix_with_the_position_at_its_end", 3, 3, "3456789", 0},
                      Discard{"everything", 10, 10, "", 0},
                      Discard{"a_prefix_with_the_position_past_the_end", 14, 6, "6789", 8}),
    ::IoPane::testing::RowName());

TEST(MemoryStream, DiscardFrontRefusesACountOutsideTheLengthAndChangesNothing) {
    Discarding stream;
    Fill(stream, "abcdef");
    stream.SetPosition(2);
    for (const std::int64_t count : {std::int64_t{-1}, std::int64_t{7}}) {
        try {
            stream.DiscardFront(count);
            ADD_FAILURE() << "discarded " << count;
        } catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.ParamName(), "count");
            EXPECT_NE(std::string(e.what()).find("DiscardFront: cannot forget " +
                                                 std::to_string(count) + " bytes of a stream of 6"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(Text(stream.ToArray()), "abcdef");
        EXPECT_EQ(stream.Position(), 2);
    }
}

// The same on a buffer from the system's pages, where the move is large.
TEST(MemoryStream, DiscardFrontOfALargeBufferKeepsEveryByteOfTheRest) {
    Discarding stream;
    std::vector<std::byte> chunk(std::size_t{24} << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<std::byte>((i * 13 + i / 4096) & 0xFF);
    }
    stream.Write(chunk, 0, static_cast<int>(chunk.size()));
    const std::int64_t count = (std::int64_t{10} << 20) + 17;
    stream.DiscardFront(count);
    ASSERT_EQ(stream.Length(), static_cast<std::int64_t>(chunk.size()) - count);
    const std::vector<std::byte> kept = stream.ToArray();
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), chunk.begin() + count));
    stream.SetCapacity(static_cast<int>(stream.Length()));  // gives pages back
    stream.SetPosition(stream.Length() - 1);
    EXPECT_EQ(stream.ReadByte(), static_cast<int>(chunk.back()));
}

}  // namespace
}  // namespace IoPane::platform::io
