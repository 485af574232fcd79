// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "platform/io/StreamReader.h"
#include "support/Bytes.h"
#include "support/FailingStream.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

using ::IoPane::testing::PrintTo;

using IoPane::testing::Bytes;
using Lines = std::vector<std::optional<std::string>>;

void Append(Stream& pipe, std::string_view bytes) {
    const auto data = Bytes(bytes);
    pipe.Write(data, 0, static_cast<int>(data.size()));
}

// Bytes arrive in the pipe in `chunks`; after each chunk the reader is asked
// for lines until it has none, and all the answers are collected.
struct ReadCase {
    std::string name;
    std::vector<std::string> chunks;
    Lines lines;
};

class ReadLineCases : public ::testing::TestWithParam<std::tuple<ReadCase, int>> {};

TEST_P(ReadLineCases, SplitAndDecodeWhateverTheBlockSize) {
    const auto& [c, bufferSize] = GetParam();
    auto pipe = std::make_shared<PipedMemoryStream>();
    StreamReader reader(pipe, bufferSize);
    Lines got;
    for (const std::string& chunk : c.chunks) {
        Append(*pipe, chunk);
        while (auto line = reader.ReadLine()) {
            got.push_back(line);
        }
        got.push_back(std::nullopt);
    }
    EXPECT_EQ(got, c.lines);
}

const std::string R = "\xEF\xBF\xBD";
const auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineCases,
    ::testing::Combine(
        ::testing::Values(
            ReadCase{"nothing_waiting_gives_no_line", {""}, {none}},
            ReadCase{"each_line_end_ends_a_line",
                     {"cr\rlf\ncrlf\r\nlast"},
                     {"cr", "lf", "crlf", "last", none}},
            ReadCase{"empty_lines_are_lines", {"\r\n\n\r"}, {"", "", "", none}},
            ReadCase{"an_unterminated_rest_is_a_line_and_its_end_a_later_one",
                     {"par", "tial\r\n"},
                     {"par", none, "tial", none}},
            ReadCase{"a_line_feed_after_a_returned_carriage_return_is_no_new_line",
                     {"one\r", "\ntwo\r\n"},
                     {"one", none, "two", none}},
            ReadCase{"a_line_feed_alone_after_a_carriage_return_gives_nothing",
                     {"one\r", "\n", "\n"},
                     {"one", none, none, "", none}},
            ReadCase{"a_character_split_across_writes_is_one_character",
                     {"\xE2\x82", "\xAC\n"},
                     {none, "\xE2\x82\xAC", none}},
            ReadCase{"ill_formed_bytes_become_replacements",
                     {"a\xC0z\n\xF0\x9F\x98\n"},
                     {"a" + R + "z", R, none}},
            ReadCase{"multibyte_text_on_many_lines", {"ä\nö\r\n€😀\n"}, {"ä", "ö", "€😀", none}}),
        ::testing::Values(1, 2, 3, 4096)),
    [](const auto& row) {
        return std::get<0>(row.param).name + "_block_" + std::to_string(std::get<1>(row.param));
    });

TEST(StreamReader, KeepsWhatItPulledBeyondTheLineForLaterCalls) {
    auto pipe = std::make_shared<PipedMemoryStream>();
    StreamReader reader(pipe);
    Append(*pipe, "a\r\nb\r\nc\r\n");
    EXPECT_EQ(reader.ReadLine(), "a");
    EXPECT_EQ(pipe->Length(), 9);
    std::vector<std::byte> rest(16);
    EXPECT_EQ(pipe->Read(rest, 0, 16), 0) << "one block read took everything waiting";
    EXPECT_EQ(reader.ReadLine(), "b");
    EXPECT_EQ(reader.ReadLine(), "c");
    EXPECT_EQ(reader.ReadLine(), none);
}

TEST(StreamReader, ALongLineArrivesWhole) {
    auto pipe = std::make_shared<PipedMemoryStream>();
    StreamReader reader(pipe, 16);
    const std::string line(100000, 'q');
    Append(*pipe, line + "\n");
    EXPECT_EQ(reader.ReadLine(), line);
    EXPECT_EQ(reader.ReadLine(), none);
}

TEST(StreamReaderFaults, AFailingReadReachesTheCallerAndLosesNothing) {
    auto stream = std::make_shared<IoPane::testing::FailingStream>();
    StreamReader reader(stream);
    Append(*stream, "whole\npart");
    stream->SetPosition(0);
    stream->failReads = 1;
    EXPECT_THROW(reader.ReadLine(), IOException);
    EXPECT_EQ(reader.ReadLine(), "whole");
    EXPECT_EQ(reader.ReadLine(), "part");
}

TEST(StreamReaderFaults, RejectsANullStreamAndABufferBelowOne) {
    EXPECT_THROW(StreamReader(nullptr), ArgumentNullException);
    EXPECT_THROW(StreamReader(std::make_shared<MemoryStream>(), -1), ArgumentOutOfRangeException);
}

}  // namespace
}  // namespace IoPane::platform::io
