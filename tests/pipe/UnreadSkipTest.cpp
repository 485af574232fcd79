// SPDX-License-Identifier: MIT
// A pipe that lets go of what was read may let its oldest unread whole lines
// go unread once too many wait, for a reader that shows only the newest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "support/Bytes.h"
#include "support/NamedRows.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
using testing::Bytes;
using testing::Text;
using Access = PipedMemoryStreamTestAccess;
using Bound = PipedMemoryStream::UnreadSkip::Bound;

// Records what it was offered; takes it or not as told.
class RecordingSkip : public PipedMemoryStream::UnreadSkip {
public:
    RecordingSkip(Bound bound, bool takes) : bound_(bound), takes_(takes) {}
    Bound SkipBound() const noexcept override { return bound_; }
    bool Skip(std::span<const std::byte> bytes, std::int64_t lines) noexcept override {
        offered.emplace_back(Text(bytes), lines);
        return takes_;
    }

    std::vector<std::pair<std::string, std::int64_t>> offered;

private:
    Bound bound_;
    bool takes_;
};

void Write(PipedMemoryStream& pipe, const std::string& text) {
    const std::vector<std::byte> bytes = Bytes(text);
    pipe.Write(bytes, 0, static_cast<int>(bytes.size()));
}

std::string ReadAll(PipedMemoryStream& pipe) {
    std::string all;
    std::vector<std::byte> buffer(64);
    while (const int got = pipe.Read(buffer, 0, static_cast<int>(buffer.size()))) {
        all += Text(std::span(buffer).first(static_cast<std::size_t>(got)));
    }
    return all;
}

struct SkipCase {
    std::string name;
    std::string readFirst;  // written and read before the skip is set
    std::vector<std::string> writes;
    bool release;
    Bound bound;
    bool takes;
    std::vector<std::pair<std::string, std::int64_t>> offered;
    std::string readAfter;
};

class UnreadSkipping : public ::testing::TestWithParam<SkipCase> {};

TEST_P(UnreadSkipping, LetsGoOnlyOfWholeLinesThatTheNewestFollow) {
    const SkipCase& c = GetParam();
    PipedMemoryStream pipe;
    pipe.setReleaseRead(c.release);
    Write(pipe, c.readFirst);
    ASSERT_EQ(ReadAll(pipe), c.readFirst);
    auto skip = std::make_shared<RecordingSkip>(c.bound, c.takes);
    pipe.setUnreadSkip(skip);
    std::int64_t written = static_cast<std::int64_t>(c.readFirst.size());
    for (const std::string& text : c.writes) {
        Write(pipe, text);
        written += static_cast<std::int64_t>(text.size());
    }
    EXPECT_EQ(skip->offered, c.offered);
    EXPECT_EQ(ReadAll(pipe), c.readAfter);
    Write(pipe, "");
    Write(pipe, "end\n");  // lets go of everything read, skipped bytes too
    EXPECT_EQ(pipe.Length() + pipe.releasedBytes(), written + 4) << "every byte written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadSkipping,
    ::testing::Values(SkipCase{"under_the_bound_nothing_goes",
                               "",
                               {"l0\nl1\nl2\n"},
                               true,
                               {64, 1},
                               true,
                               {},
                               "l0\nl1\nl2\n"},
                      SkipCase{"past_the_bound_all_but_the_newest_lines_go",
                               "",
                               {"l0\nl1\nl2\nl3\nl4\n"},
                               true,
                               {8, 2},
                               true,
                               {{"l0\nl1\nl2\n", 3}},
                               "l3\nl4\n"},
                      SkipCase{"a_line_in_progress_stays_with_the_newest",
                               "",
                               {"l0\nl1\nl2\npart"},
                               true,
                               {8, 1},
                               true,
                               {{"l0\nl1\n", 2}},
                               "l2\npart"},
                      SkipCase{"each_write_past_the_bound_lets_go_again",
                               "",
                               {"l0\nl1\nl2\n", "l3\nl4\nl5\n"},
                               true,
                               {6, 1},
                               true,
                               {{"l0\nl1\n", 2}, {"l2\nl3\nl4\n", 3}},
                               "l5\n"},
                      SkipCase{"a_line_begun_in_bytes_read_goes_from_where_reading_stopped",
                               "ab",
                               {"cd\nl1\nl2\nl3\n"},
                               true,
                               {8, 1},
                               true,
                               {{"cd\nl1\nl2\n", 3}},
                               "l3\n"},
                      SkipCase{"a_pipe_that_keeps_what_was_read_lets_nothing_go",
                               "",
                               {"l0\nl1\nl2\nl3\nl4\n"},
                               false,
                               {8, 2},
                               true,
                               {},
                               "l0\nl1\nl2\nl3\nl4\n"},
                      SkipCase{"a_skip_that_refuses_keeps_every_line",
                               "",
                               {"l0\nl1\nl2\nl3\nl4\n"},
                               true,
                               {8, 2},
                               false,
                               {{"l0\nl1\nl2\n", 3}},
                               "l0\nl1\nl2\nl3\nl4\n"},
                      SkipCase{"fewer_lines_than_kept_keeps_them_all",
                               "",
                               {"l0\nl1\nl2\n"},
                               true,
                               {4, 3},
                               true,
                               {},
                               "l0\nl1\nl2\n"},
                      SkipCase{"a_bound_of_zero_lets_nothing_go",
                               "",
                               {"l0\nl1\nl2\n"},
                               true,
                               {0, 1},
                               true,
                               {},
                               "l0\nl1\nl2\n"},
                      SkipCase{"a_character_begun_in_bytes_read_waits_for_its_end",
                               "\xC3",
                               {"\xA9\nl1\nl2\nl3\n"},
                               true,
                               {4, 1},
                               true,
                               {},
                               "\xA9\nl1\nl2\nl3\n"}),
    ::IoPane::testing::RowName());

// A writer far ahead of a reader that reads nothing: what the pipe holds
// stays within the bound however much is written, and the newest lines are
// what is left to read.
TEST(UnreadSkip, HoldsNoMoreThanTheBoundWhateverIsWritten) {
    constexpr std::int64_t kBound = 4096;
    constexpr std::int64_t kKept = 10;
    PipedMemoryStream pipe;
    Access::SetReleaseThreshold(pipe, 1024);
    pipe.setReleaseRead(true);
    auto skip = std::make_shared<RecordingSkip>(Bound{kBound, kKept}, true);
    pipe.setUnreadSkip(skip);
    std::int64_t written = 0;
    std::int64_t most = 0;
    int line = 0;
    for (int block = 0; block < 2000; ++block) {
        std::string text;
        for (int i = 0; i < 20; ++i) {
            text += "line " + std::to_string(line++) + "\n";
        }
        Write(pipe, text);
        written += static_cast<std::int64_t>(text.size());
        const std::int64_t unread = Access::WriteSeek(pipe) - Access::ReadSeek(pipe);
        ASSERT_LE(unread, kBound + static_cast<std::int64_t>(text.size())) << "block " << block;
        most = std::max(most, pipe.Length());
    }
    EXPECT_LE(most, 4 * kBound) << "unread and read, not yet let go of";
    std::int64_t offeredLines = 0;
    for (const auto& [bytes, lines] : skip->offered) {
        offeredLines += lines;
    }
    std::string expected;
    for (int i = line - static_cast<int>(kKept); i < line; ++i) {
        expected += "line " + std::to_string(i) + "\n";
    }
    const std::string left = ReadAll(pipe);
    EXPECT_TRUE(left.ends_with(expected));
    EXPECT_EQ(offeredLines + std::count(left.begin(), left.end(), '\n'), line)
        << "every line read or let go, once";
    EXPECT_EQ(pipe.Length() + pipe.releasedBytes(), written);
}

}  // namespace
}  // namespace IoPane
