// SPDX-License-Identifier: MIT
// The line index against counting line feeds from the start every time, over
// random runs of what a pane does to its text: lines added, the end rewritten,
// lines dropped from the front, the whole text replaced. Texts run to several
// thousand lines, so that the kept marks, the scan and the count back from the
// end all answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

#include "platform/forms/internal/LineIndex.h"

namespace IoPane::platform::forms {
namespace {

std::size_t ModelStartOfLine(const std::string& text, std::size_t line) {
    std::size_t at = 0;
    for (std::size_t feeds = 0; feeds < line; ++feeds) {
        const std::size_t feed = text.find('\n', at);
        if (feed == std::string::npos) {
            return text.size();
        }
        at = feed + 1;
    }
    return at;
}

std::size_t ModelLineOf(const std::string& text, std::size_t offset) {
    return static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::size_t Feeds(const std::string& text) {
    return ModelLineOf(text, text.size());
}

class LineIndexModel : public ::testing::TestWithParam<unsigned> {
protected:
    std::string Lines(int count) {
        std::string lines;
        std::uniform_int_distribution<int> length(0, 12);
        for (int i = 0; i < count; ++i) {
            lines.append(static_cast<std::size_t>(length(random_)),
                         'a' + static_cast<char>(i % 26));
            lines.push_back('\n');
        }
        return lines;
    }

    // Asks for lines and offsets anywhere: the first, the last, past the end,
    // and at random, each checked against the model.
    void CheckQueries() {
        const std::size_t feeds = Feeds(text_);
        std::uniform_int_distribution<std::size_t> anyLine(0, feeds + 2);
        std::uniform_int_distribution<std::size_t> anyOffset(0, text_.size());
        std::vector<std::size_t> lines{0, feeds, feeds + 1, feeds > 0 ? feeds - 1 : 0};
        std::vector<std::size_t> offsets{0, text_.size(), text_.size() > 0 ? text_.size() - 1 : 0};
        for (int i = 0; i < 6; ++i) {
            lines.push_back(anyLine(random_));
            offsets.push_back(anyOffset(random_));
        }
        std::shuffle(lines.begin(), lines.end(), random_);
        for (std::size_t line : lines) {
            ASSERT_EQ(index_.StartOfLine(text_, feeds, line), ModelStartOfLine(text_, line))
                << "line " << line << " of " << feeds << " line feeds";
        }
        for (std::size_t offset : offsets) {
            ASSERT_EQ(index_.LineOf(text_, feeds, offset), ModelLineOf(text_, offset))
                << "offset " << offset << " of " << text_.size();
        }
    }

    std::mt19937 random_{GetParam()};
    std::string text_;
    LineIndex index_;
};

TEST_P(LineIndexModel, AnswersAsCountingFromTheStartThroughEveryKindOfChange) {
    std::uint64_t droppedBytes = 0;
    std::uint64_t droppedLines = 0;
    std::uniform_int_distribution<int> kind(0, 11);
    for (int step = 0; step < 200; ++step) {
        switch (kind(random_)) {
            case 0: {  // the pane begins afresh
                text_ = Lines(std::uniform_int_distribution<int>(0, 5000)(random_));
                index_.Reset();
                droppedBytes = droppedLines = 0;
                break;
            }
            case 1:
            case 2: {  // the oldest lines go
                const std::size_t feeds = Feeds(text_);
                const std::size_t lines =
                    std::uniform_int_distribution<std::size_t>(0, feeds)(random_);
                const std::size_t bytes = ModelStartOfLine(text_, lines);
                text_.erase(0, bytes);
                index_.DroppedFront(bytes, lines);
                droppedBytes += bytes;
                droppedLines += lines;
                break;
            }
            case 3:
            case 4: {  // the end is rewritten, from somewhere in the last lines
                const std::size_t from =
                    text_.size() -
                    std::min(text_.size(),
                             std::uniform_int_distribution<std::size_t>(0, 3000)(random_));
                text_.erase(from);
                text_ += Lines(std::uniform_int_distribution<int>(0, 300)(random_));
                index_.ChangedFrom(from);
                break;
            }
            case 5:
            case 6: {  // the text changes right at a line just asked for, or at the line feed
                       // before it
                const std::size_t feeds = Feeds(text_);
                std::size_t line = std::uniform_int_distribution<std::size_t>(0, feeds)(random_);
                if (random_() % 2 == 0) {  // where the index keeps a mark, as it counts them
                    const std::uint64_t absolute = droppedLines + line;
                    const std::uint64_t marked = absolute / LineIndex::kEvery * LineIndex::kEvery;
                    line = marked >= droppedLines ? static_cast<std::size_t>(marked - droppedLines)
                                                  : 0;
                }
                const std::size_t start = ModelStartOfLine(text_, line);
                ASSERT_EQ(index_.StartOfLine(text_, feeds, line), start);
                const std::size_t from = start - (start > 0 && random_() % 2 == 0 ? 1 : 0);
                text_.erase(from);
                text_ += Lines(std::uniform_int_distribution<int>(0, 2000)(random_));
                index_.ChangedFrom(from);
                break;
            }
            default: {  // new lines, and a line still open at the end now and then
                const std::size_t end = text_.size();
                text_ += Lines(std::uniform_int_distribution<int>(0, 1500)(random_));
                if (step % 3 == 0) {
                    text_ += "open";
                }
                index_.ChangedFrom(end);
                break;
            }
        }
        ASSERT_EQ(index_.DroppedBytes(), droppedBytes);
        ASSERT_EQ(index_.DroppedLines(), droppedLines);
        ASSERT_NO_FATAL_FAILURE(CheckQueries()) << "after step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LineIndexModel, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// The edges that random runs reach only by luck.
TEST(LineIndex, EmptyTextAndTextWithoutALineFeed) {
    LineIndex index;
    EXPECT_EQ(index.StartOfLine("", 0, 0), 0u);
    EXPECT_EQ(index.StartOfLine("", 0, 3), 0u);
    EXPECT_EQ(index.LineOf("", 0, 0), 0u);
    const std::string open = "no line feed yet";
    index.ChangedFrom(0);
    EXPECT_EQ(index.StartOfLine(open, 0, 0), 0u);
    EXPECT_EQ(index.StartOfLine(open, 0, 1), open.size());
    EXPECT_EQ(index.LineOf(open, 0, open.size()), 0u);
}

TEST(LineIndex, ALineFeedBelongsToTheLineItEnds) {
    LineIndex index;
    const std::string text = "ab\n\ncd\n";
    EXPECT_EQ(index.LineOf(text, 3, 2), 0u);  // the first line feed
    EXPECT_EQ(index.LineOf(text, 3, 3), 1u);  // the empty line's own line feed
    EXPECT_EQ(index.LineOf(text, 3, 4), 2u);
    EXPECT_EQ(index.LineOf(text, 3, 7), 3u);  // past the last line feed
    EXPECT_EQ(index.StartOfLine(text, 3, 3), 7u);
}

// A mark kept exactly where a change begins stays right: the line feed before it did not change.
TEST(LineIndex, AChangeRightAtAKeptMarkKeepsIt) {
    std::string text;
    for (std::uint64_t i = 0; i < 3 * LineIndex::kEvery; ++i) {
        text += "line\n";
    }
    const std::size_t feeds = 3 * LineIndex::kEvery;
    LineIndex index;
    const std::size_t mark = index.StartOfLine(text, feeds, 2 * LineIndex::kEvery);
    ASSERT_EQ(mark, 2 * LineIndex::kEvery * 5);
    text.erase(mark);
    text += "x\ny\n";
    index.ChangedFrom(mark);
    EXPECT_EQ(index.StartOfLine(text, Feeds(text), 2 * LineIndex::kEvery + 1), mark + 2);
    EXPECT_EQ(index.LineOf(text, Feeds(text), mark + 2), 2 * LineIndex::kEvery + 1);
}

}  // namespace
}  // namespace IoPane::platform::forms
