// SPDX-License-Identifier: MIT
// The text pane's line count, its limit and its replacement at the end, read
// back through Text() and through what the toolkit's plain view shows.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <array>
#include <ostream>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/forms/RichTextBox.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;

using Piece = RichTextBox::TextRun;
using Style = RichTextBox::TextStyle;

std::string Drawn(RichTextBox& pane) {
    return static_cast<QPlainTextEdit*>(pane.Widget())->toPlainText().toStdString();
}

struct LinesCase {
    std::string name;
    std::string text;
    int lines;
};

class LineCounts : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LineCounts, CountEveryLineFeedAndAnOpenLine) {
    RichTextBox pane;
    pane.SetText(GetParam().text);
    EXPECT_EQ(pane.LineCount(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineCounts,
                         ::testing::Values(LinesCase{"empty", "", 0},
                                           LinesCase{"one_open_line", "abc", 1},
                                           LinesCase{"one_ended_line", "abc\n", 1},
                                           LinesCase{"an_ended_and_an_open_line", "a\nb", 2},
                                           LinesCase{"empty_lines", "\n\n\n", 3}),
                         ::IoPane::testing::RowName());

TEST(RichTextBoxLines, ReplaceEndSwapsTheTailInTextAndView) {
    RichTextBox pane;
    pane.SetText("kept\n50%");
    const std::array runs{Piece{"err\n", Style::Error}, Piece{"75%", Style::Normal}};
    pane.ReplaceEnd(3, runs);
    EXPECT_EQ(pane.Text(), "kept\nerr\n75%");
    EXPECT_EQ(Drawn(pane), "kept\nerr\n75%");
    EXPECT_EQ(pane.LineCount(), 3);
}

TEST(RichTextBoxLines, ReplaceEndPastTheStartIsRefusedAndChangesNothing) {
    RichTextBox pane;
    pane.SetText("abc");
    const std::array runs{Piece{"x", Style::Normal}};
    try {
        pane.ReplaceEnd(4, runs);
        FAIL() << "replaced more than the text holds";
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "length");
        EXPECT_STREQ(
            e.what(),
            "RichTextBox::ReplaceEnd: cannot replace the last 4 bytes of a text of 3 bytes");
    }
    EXPECT_EQ(pane.Text(), "abc");
    EXPECT_EQ(Drawn(pane), "abc");
}

TEST(RichTextBoxLines, TheLimitKeepsTheNewestLinesWhicheverWayTextArrives) {
    struct Case {
        const char* name;
        void (*change)(RichTextBox&);
        const char* kept;
    };
    const Case cases[] = {
        {"append", [](RichTextBox& p) { p.AppendText("c\nd\n"); }, "c\nd\n"},
        {"append_an_open_line", [](RichTextBox& p) { p.AppendText("c\nd"); }, "c\nd"},
        {"set_text", [](RichTextBox& p) { p.SetText("x\ny\nz\n"); }, "y\nz\n"},
        {"replace_the_open_line",
         [](RichTextBox& p) {
             const std::array runs{Piece{"1\n2\n3\n4", Style::Normal}};
             p.ReplaceEnd(0, runs);
         },
         "3\n4"},
        {"lower_the_limit", [](RichTextBox& p) { p.SetMaximumLines(1); }, "b\n"},
    };
    for (const Case& c : cases) {
        RichTextBox pane;
        pane.SetText("a\nb\n");
        pane.SetMaximumLines(2);
        c.change(pane);
        EXPECT_EQ(pane.Text(), c.kept) << c.name;
        EXPECT_EQ(Drawn(pane), c.kept) << c.name;
    }
}

// Every change keeps what is shown the same as Text(), with many lines,
// changed across and inside lines.
TEST(RichTextBoxLines, WhatIsDrawnStaysTheTextThroughManyChanges) {
    RichTextBox pane;
    std::string expected;
    const auto check = [&](const char* step) {
        ASSERT_EQ(pane.Text(), expected) << step;
        ASSERT_EQ(Drawn(pane), expected) << step;
    };
    for (int i = 0; i < 50; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        pane.AppendText(line);
        expected += line;
        check("appending one line at a time");
    }
    pane.AppendText("open");
    expected += "open";
    check("an open line");
    // Erase the open line and the two lines before it.
    const std::string tail = "line 48\nline 49\nopen";
    const std::array runs{Piece{"new 48\nnew 49\n", Style::Normal}, Piece{"end", Style::Error}};
    pane.ReplaceEnd(tail.size(), runs);
    expected.resize(expected.size() - tail.size());
    expected += "new 48\nnew 49\nend";
    check("replacing across line ends");
    for (const int limit : {45, 33, 17, 16, 15, 3, 1}) {
        pane.SetMaximumLines(limit);
        std::size_t at = expected.size();
        for (int kept = 0; kept < limit; ++kept) {
            at = expected.rfind('\n', at - 1);
        }
        expected.erase(0, at + 1);
        check("lowering the limit");
        ASSERT_EQ(pane.LineCount(), limit);
    }
    pane.SetMaximumLines(20);
    for (int i = 0; i < 30; ++i) {
        pane.AppendText("\nmore " + std::to_string(i));
    }
    expected = "";
    for (int i = 11; i < 30; ++i) {
        expected += "more " + std::to_string(i) + (i < 29 ? "\n" : "");
    }
    expected = "\n" + expected;
    // The 20 kept lines: the end of "end"'s line, then 19 more.
    ASSERT_EQ(pane.LineCount(), 20);
    EXPECT_EQ(Drawn(pane), pane.Text());
    EXPECT_EQ(pane.Text().substr(pane.Text().find('\n')), expected);
}

TEST(RichTextBoxLines, InsertsLinesAboveTheLineInProgressWhichStaysAsItIs) {
    RichTextBox pane;
    pane.SetMaximumLines(4);
    pane.SetText("a\nb\nprompt> ");
    const std::array runs{Piece{"err", Style::Error}, Piece{"or\nsecond\n", Style::Normal}};
    pane.InsertAboveLastLine(runs);
    EXPECT_EQ(pane.Text(), "b\nerror\nsecond\nprompt> ");
    EXPECT_EQ(Drawn(pane), pane.Text());
    EXPECT_EQ(pane.LineCount(), 4);
    pane.AppendText("yes\nnext");
    EXPECT_EQ(pane.Text(), "error\nsecond\nprompt> yes\nnext");
    EXPECT_EQ(Drawn(pane), pane.Text());
}

TEST(RichTextBoxLines, InsertingWhatIsNoWholeLineIsRefusedAndChangesNothing) {
    RichTextBox pane;
    pane.SetText("a\nopen");
    const std::array runs{Piece{"line\n", Style::Error}, Piece{"half", Style::Normal}};
    try {
        pane.InsertAboveLastLine(runs);
        FAIL() << "a half line was inserted";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.ParamName(), "runs");
        EXPECT_STREQ(e.what(),
                     "RichTextBox::InsertAboveLastLine: the text inserted must be whole lines, "
                     "ending in a line feed");
    }
    EXPECT_EQ(pane.Text(), "a\nopen");
    EXPECT_EQ(Drawn(pane), "a\nopen");
}

TEST(RichTextBoxLines, ANegativeLimitIsRefusedAndChangesNothing) {
    RichTextBox pane;
    pane.SetMaximumLines(3);
    EXPECT_THROW(pane.SetMaximumLines(-5), ArgumentOutOfRangeException);
    EXPECT_EQ(pane.MaximumLines(), 3);
}

}  // namespace
}  // namespace IoPane::platform::forms
