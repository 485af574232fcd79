// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pane/LineSums.h"
#include "pane/RowLayout.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

using IoPane::testing::PrintTo;

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct CellRow {
    const char* name;
    std::string text;
    std::size_t byte;  // a character start
    std::size_t cell;  // where it is drawn, not wrapped
};

class CellsOfText : public ::testing::TestWithParam<CellRow> {};

TEST_P(CellsOfText, PutEachCharacterInItsCells) {
    const CellRow& row = GetParam();
    const RowLayout layout(row.text, 0);
    EXPECT_EQ(layout.CellOf(row.text, row.byte), row.cell);
    EXPECT_EQ(layout.ByteAt(row.text, 0, row.cell), row.byte);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CellsOfText,
    ::testing::Values(
        CellRow{"PlainAsciiOneCellEach", "hello |", 6, 6},
        CellRow{"TenCjkCharactersTakeTwentyCells", Repeat("\xe4\xb8\xad", 10) + "|", 30, 20},
        CellRow{"HangulTakesTwoCells", Repeat("\xea\xb0\x80", 3) + "|", 9, 6},
        CellRow{"EmojiTakesTwoCells", "\xf0\x9f\x98\x80|", 4, 2},
        CellRow{"ACombiningMarkTakesNone", "e\xcc\x81|", 3, 1},
        CellRow{"ATabRunsToTheNextStop", "ab\t|", 3, 8},
        CellRow{"ATabAtAStopTakesEight", "abcdefgh\t|", 9, 16},
        CellRow{"FarIntoALongMixedLine", Repeat("a\xe4\xb8\xad", 5000) + "|", 20000, 15000}),
    IoPane::testing::RowName{});

TEST(RowLayout, WrapsAtTheColumnsAndNeverSplitsAWideCharacter) {
    const std::string text = "abc" + Repeat("\xe4\xb8\xad", 3);  // 3 + 6 cells
    const RowLayout layout(text, 8);
    ASSERT_EQ(layout.Rows(), 2u);
    EXPECT_EQ(layout.RowStart(1), 3u + 6u);  // the third wide character goes down
    EXPECT_EQ(layout.RowOf(8), 0u);
    EXPECT_EQ(layout.RowOf(9), 1u);
    EXPECT_EQ(layout.CellOf(text, 9), 0u);
}

TEST(RowLayout, WrapsPlainTextAtExactlyTheColumns) {
    const std::string text(250, 'x');
    const RowLayout layout(text, 80);
    ASSERT_EQ(layout.Rows(), 4u);
    EXPECT_EQ(layout.RowStart(3), 240u);
    EXPECT_EQ(layout.RowEnd(3), 250u);
    EXPECT_EQ(RowLayout(std::string(160, 'x'), 80).Rows(), 2u);
    EXPECT_EQ(RowLayout("", 80).Rows(), 1u);
}

TEST(RowLayout, StopsATabAtTheRowsEnd) {
    const std::string text = "abcdef\tg";
    const RowLayout layout(text, 7);
    ASSERT_EQ(layout.Rows(), 2u);
    EXPECT_EQ(layout.RowStart(1), 7u);  // the tab filled the last cell
}

TEST(RowLayout, EndsARowOfEndlessZeroWidthMarks) {
    const std::string text = "a" + Repeat("\xcc\x81", 100'000);
    const RowLayout layout(text, 80);
    EXPECT_GT(layout.Rows(), 1u);
    EXPECT_LE(layout.RowEnd(0) - layout.RowStart(0), RowLayout::kMostRowBytes + 4);
}

TEST(RowLayout, KeepsCheckpointsInsideALongRunOfMarks) {
    const std::string text = "a" + Repeat("\xcc\x81", 100'000) + "b";
    const RowLayout layout(text, 0);
    EXPECT_EQ(layout.Cells(), 2u);
    // The walk to "b" starts near it, not at the line's start.
    EXPECT_GT(layout.StartNear(0, 1).byte, text.size() - 2 * RowLayout::kCheckpointBytes);
    EXPECT_EQ(layout.ByteAt(text, 0, 1), text.size() - 1);
    EXPECT_EQ(layout.CellOf(text, text.size() - 1), 1u);
}

// A layout grown piece by piece is the layout made of the whole at once.
TEST(RowLayout, GrowsAsIfMadeWhole) {
    const std::string pieces[] = {std::string(70, 'a'),
                                  "\t\xe4\xb8\xad",
                                  std::string(9000, 'b'),
                                  "\xcc\x81"
                                  "e",
                                  Repeat("\xe4\xb8\xad|", 3000),
                                  "\t\t"};
    for (const int columns : {0, 80, 7}) {
        SCOPED_TRACE(columns);
        std::string text;
        RowLayout grown("", columns);
        for (const std::string& piece : pieces) {
            text += piece;
            ASSERT_TRUE(grown.Grow(text));
            const RowLayout whole(text, columns);
            ASSERT_EQ(grown.Rows(), whole.Rows());
            for (std::size_t row = 0; row < whole.Rows(); row += 13) {
                ASSERT_EQ(grown.RowStart(row), whole.RowStart(row)) << "row " << row;
            }
            EXPECT_EQ(grown.Cells(), whole.Cells());
            for (std::size_t byte = 0; byte < text.size(); byte += 997) {
                if ((static_cast<unsigned char>(text[byte]) & 0xc0) != 0x80) {
                    ASSERT_EQ(grown.CellOf(text, byte), whole.CellOf(text, byte)) << byte;
                }
            }
        }
    }
}

TEST(RowLayout, RefusesToGrowFromADifferentOrShorterText) {
    const std::string text(10000, 'x');
    RowLayout layout(text, 80);
    EXPECT_FALSE(layout.Grow(text.substr(0, 9000)));
    EXPECT_FALSE(layout.Grow("y" + text));
    EXPECT_FALSE(layout.Grow(text.substr(0, 9999) + "yz"));
    EXPECT_EQ(layout.Bytes(), 10000u);
    EXPECT_TRUE(layout.Grow(text + "more"));
    EXPECT_EQ(layout.Bytes(), 10004u);
}

// A line rewritten from some byte on (a terminal overwriting it), laid out
// again from there, is the layout made of the new text whole.
struct Rewrite {
    const char* name;
    std::string before;
    std::size_t from, to;  // bytes of `before` replaced
    std::string with;
};

class RowLayoutRewrite : public ::testing::TestWithParam<Rewrite> {};

TEST_P(RowLayoutRewrite, LaysOutAsIfMadeWhole) {
    const Rewrite& rewrite = GetParam();
    std::string after = rewrite.before;
    after.replace(rewrite.from, rewrite.to - rewrite.from, rewrite.with);
    for (const int columns : {0, 80, 7}) {
        SCOPED_TRACE(columns);
        RowLayout grown(rewrite.before, columns);
        ASSERT_TRUE(grown.Grow(after, rewrite.from));
        const RowLayout whole(after, columns);
        ASSERT_EQ(grown.Bytes(), whole.Bytes());
        ASSERT_EQ(grown.Rows(), whole.Rows());
        for (std::size_t row = 0; row < whole.Rows(); ++row) {
            ASSERT_EQ(grown.RowStart(row), whole.RowStart(row)) << "row " << row;
        }
        if (columns == 0) {
            EXPECT_EQ(grown.Cells(), whole.Cells());
        } else {
            EXPECT_GE(grown.Cells(), whole.Cells());
            EXPECT_LE(grown.Cells(), static_cast<std::size_t>(columns));
        }
        for (std::size_t byte = 0; byte < after.size(); byte += 331) {
            if ((static_cast<unsigned char>(after[byte]) & 0xc0) != 0x80) {
                ASSERT_EQ(grown.CellOf(after, byte), whole.CellOf(after, byte)) << byte;
                ASSERT_EQ(grown.RowOf(byte), whole.RowOf(byte)) << byte;
            }
        }
    }
}

// The middle of a long line is beyond what a sampled check sees: only the
// byte the writer names tells that it changed.
INSTANTIATE_TEST_SUITE_P(
    Table, RowLayoutRewrite,
    ::testing::Values(
        Rewrite{"AsciiMiddleBecomesWide", std::string(20000, 'a'), 10000, 10300,
                Repeat("\xe4\xb8\xad", 100)},
        Rewrite{"WideMiddleBecomesAscii", Repeat("\xe4\xb8\xad", 7000), 9000, 9300,
                std::string(300, 'z')},
        Rewrite{"TabMovesWhatFollows", "\t" + std::string(20000, 'a'), 12000, 12001, "\t"},
        Rewrite{"NarrowerAtARowStart", Repeat("abcdefg\xe4\xb8\xad", 2000), 7, 10, "x"},
        Rewrite{"CutShort", Repeat("\xe4\xb8\xad|", 3000), 4000, 12000, ""},
        Rewrite{"FromTheStart", Repeat("\t\xcc\x81x", 3000), 0, 3, "\xe4\xb8\xad"},
        Rewrite{"AtTheEnd",
                Repeat("\xe4\xb8\xad"
                       "b",
                       3000),
                12000, 12000, "\t\t"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RowLayout, RefusesToLayOutAgainFromPastEitherEnd) {
    const std::string text = Repeat("\xe4\xb8\xad", 100);
    for (const int columns : {0, 80}) {
        RowLayout layout(text, columns);
        const std::size_t rows = layout.Rows();
        EXPECT_FALSE(layout.Grow(text + "more", text.size() + 1));
        EXPECT_FALSE(layout.Grow(text.substr(0, 30), 33));
        EXPECT_EQ(layout.Bytes(), text.size());
        EXPECT_EQ(layout.Rows(), rows);
        EXPECT_EQ(layout.CellOf(text, text.size()),
                  RowLayout(text, columns).CellOf(text, text.size()));
    }
}

TEST(RowLayout, StartsAWalkNearACellOfALongLine) {
    const std::string text = "\t" + Repeat("\xe4\xb8\xad", 100'000);
    const RowLayout layout(text, 0);
    EXPECT_EQ(layout.Cells(), 8u + 200'000u);
    const RowLayout::Start start = layout.StartNear(0, 150'000);
    EXPECT_LE(start.cell, 150'000u);
    EXPECT_GT(start.cell + 2 * RowLayout::kCheckpointBytes, 150'000u);
    EXPECT_EQ(layout.ByteAt(text, 0, 150'001), 1 + 3 * ((150'001 - 8) / 2));
}

// The sums against a plain vector, through pushes, trims, truncations and sets.
TEST(LineSums, AgreesWithAPlainModel) {
    LineSums sums;
    sums.Reset(5);
    std::vector<std::uint32_t> model;
    LineNumber first = 5;
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 6000; ++step) {
        const std::uint32_t choice = next() % 10;
        if (choice < 6 || model.empty()) {
            const std::uint32_t value = next() % 5;
            sums.Push(value);
            model.push_back(value);
        } else if (choice < 7) {
            const std::size_t drop = next() % (model.size() + 1) / 3;
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(drop));
            first += drop;
            sums.TrimTo(first);
        } else if (choice < 8) {
            const std::size_t keep = model.size() - next() % (model.size() / 4 + 1);
            model.resize(keep);
            sums.TruncateFrom(first + keep);
        } else if (!model.empty()) {
            const std::size_t at = next() % model.size();
            model[at] = next() % 7;
            sums.Set(first + at, model[at]);
        }
        ASSERT_EQ(sums.First(), first);
        ASSERT_EQ(sums.End(), first + model.size());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i <= model.size(); i += 97) {
            std::uint64_t before = 0;
            for (std::size_t j = 0; j < i; ++j) {
                before += model[j];
            }
            ASSERT_EQ(sums.Before(first + i), before) << "step " << step << " line " << i;
        }
        for (const std::uint32_t value : model) {
            total += value;
        }
        ASSERT_EQ(sums.Total(), total);
        if (total > 0) {
            const std::uint64_t at = next() % total;
            const auto [line, within] = sums.Find(at);
            ASSERT_GE(line, first);
            ASSERT_LT(line, first + model.size());
            ASSERT_EQ(sums.Before(line) + within, at);
            ASSERT_LT(within, model[static_cast<std::size_t>(line - first)]);
        }
    }
}

}  // namespace
}  // namespace IoPane::pane
