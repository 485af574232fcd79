// SPDX-License-Identifier: MIT
// The text pane's line count, its limit and its replacement at the end, read
// back through Text() and through the document the editor draws.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <array>
#include <ostream>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/forms/RichTextBox.h"

namespace IoPane::platform::forms {
namespace {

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

void PrintTo(const LinesCase& c, std::ostream* out) {
    *out << c.name;
}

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
                         [](const auto& row) { return row.param.name; });

TEST(RichTextBoxLines, ReplaceEndSwapsTheTailInTextAndDocument) {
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

TEST(RichTextBoxLines, ANegativeLimitIsRefusedAndChangesNothing) {
    RichTextBox pane;
    pane.SetMaximumLines(3);
    EXPECT_THROW(pane.SetMaximumLines(-5), ArgumentOutOfRangeException);
    EXPECT_EQ(pane.MaximumLines(), 3);
}

}  // namespace
}  // namespace IoPane::platform::forms
