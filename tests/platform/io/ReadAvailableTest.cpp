// SPDX-License-Identifier: MIT
// StreamReader::ReadAvailable: what waits, in one piece, going on exactly
// where ReadLine stopped and the other way round.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/io/IOException.h"
#include "platform/io/MemoryStream.h"
#include "platform/io/StreamReader.h"
#include "support/Bytes.h"
#include "support/FailingStream.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

using ::IoPane::testing::PrintTo;

using IoPane::testing::Bytes;

// A stream whose read position is where the next appended bytes start.
class Appending {
public:
    Appending() : stream(std::make_shared<MemoryStream>()), reader(stream, 4) {}
    void Add(const std::string& text) {
        const std::int64_t at = stream->Position();
        stream->Seek(0, SeekOrigin::End);
        const auto bytes = Bytes(text);
        stream->Write(bytes, 0, static_cast<int>(bytes.size()));
        stream->Seek(at, SeekOrigin::Begin);
    }
    std::shared_ptr<MemoryStream> stream;
    StreamReader reader;
};

struct AvailableCase {
    std::string name;
    std::vector<std::string> steps;  // add:T, line (ReadLine), all (ReadAvailable), at:N
    std::vector<std::string> results;
};

class ReadAvailableCases : public ::testing::TestWithParam<AvailableCase> {};

TEST_P(ReadAvailableCases, GivesWhatWaitsAndKeepsBackWhatMoreBytesMayChange) {
    Appending pipe;
    std::vector<std::string> results;
    for (const std::string& step : GetParam().steps) {
        if (step.starts_with("add:")) {
            pipe.Add(step.substr(4));
        } else if (step == "line") {
            results.push_back(pipe.reader.ReadLine().value_or("<none>"));
        } else if (step == "all") {
            results.push_back(pipe.reader.ReadAvailable());
        } else if (step.starts_with("at:")) {
            results.push_back(pipe.reader.ReadAvailable(std::stoul(step.substr(3))));
        }
    }
    EXPECT_EQ(results, GetParam().results);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAvailableCases,
    ::testing::Values(
        AvailableCase{"nothing_waiting_gives_nothing", {"all"}, {""}},
        AvailableCase{
            "line_ends_come_as_they_were_written", {"add:a\r\nb\nc", "all"}, {"a\r\nb\nc"}},
        AvailableCase{"a_final_carriage_return_waits_for_the_next_byte",
                      {"add:10%\r", "all", "add:20%", "all"},
                      {"10%", "\r20%"}},
        AvailableCase{"an_incomplete_character_waits_for_its_bytes",
                      {"add:caf\xC3", "all", "add:\xA9", "all"},
                      {"caf", "\xC3\xA9"}},
        AvailableCase{"ill_formed_bytes_become_replacement_characters",
                      {"add:a\xFF"
                       "b",
                       "all"},
                      {"a\xEF\xBF\xBD"
                       "b"}},
        AvailableCase{"after_a_line_ended_at_a_carriage_return_its_line_feed_is_skipped",
                      {"add:abc\r", "line", "add:\ndef", "all"},
                      {"abc", "def"}},
        AvailableCase{"readline_goes_on_after_a_held_back_carriage_return",
                      {"add:abc\r", "all", "add:\nxyz\n", "line", "line"},
                      {"abc", "", "xyz"}},
        AvailableCase{"readline_and_readavailable_share_what_the_reader_holds",
                      {"add:one\ntwo\nthree", "line", "all", "line"},
                      {"one", "two\nthree", "<none>"}},
        AvailableCase{"a_bounded_read_never_splits_a_character",
                      {"add:ab\xE2\x82\xAC"
                       "cd",
                       "at:4", "all"},
                      {"ab",
                       "\xE2\x82\xAC"
                       "cd"}},
        AvailableCase{"a_bounded_read_gives_at_most_what_was_asked",
                      {"add:abcdefghij", "at:4", "at:4", "all"},
                      {"abcd", "efgh", "ij"}}),
    ::IoPane::testing::RowName());

TEST(ReadAvailable, AFailingReadPassesOnAndLosesNothingTheReaderHeld) {
    auto stream = std::make_shared<IoPane::testing::FailingStream>();
    const auto bytes = Bytes("one\ntwo\n");
    stream->Write(bytes, 0, static_cast<int>(bytes.size()));
    stream->Seek(0, SeekOrigin::Begin);
    StreamReader reader(stream, 4);
    EXPECT_EQ(reader.ReadLine(), "one");
    stream->failReads = 1;
    EXPECT_THROW(reader.ReadAvailable(), IOException);
    EXPECT_EQ(reader.ReadAvailable(), "two\n");
}

}  // namespace
}  // namespace IoPane::platform::io
