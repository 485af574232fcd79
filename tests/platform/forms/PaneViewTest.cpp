// SPDX-License-Identifier: MIT
// What a user meets in the pane: copies of the pane's own text, a line
// selected by a triple click, tab stops every eight columns, a view that
// follows new text, and terminal styles drawn readably on any palette. Real
// mouse and key events on a shown pane (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/forms/Application.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/internal/PaneDocument.h"
#include "support/Contrast.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;

class PaneView : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<RichTextBox>();
        pane->SetReadOnly(true);
        pane->SetSize({320, 160});
        Editor()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Editor()));
    }

    QPlainTextEdit* Editor() { return static_cast<QPlainTextEdit*>(pane->Widget()); }
    QScrollBar* Bar() { return Editor()->verticalScrollBar(); }
    bool AtTheEnd() {
        QCoreApplication::processEvents();
        return Bar()->value() == Bar()->maximum();
    }
    // Where the view shows a document position.
    QPoint PointOf(int position) {
        QTextCursor cursor(Editor()->document());
        cursor.setPosition(position);
        Editor()->setTextCursor(cursor);
        Editor()->ensureCursorVisible();
        return Editor()->cursorRect(cursor).center();
    }
    std::string Copied() {
        QTest::keyClick(Editor(), Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text().toStdString();
    }
    std::string Selected() {
        return Editor()
            ->textCursor()
            .selectedText()
            .replace(QChar::LineSeparator, u'\n')
            .toStdString();
    }

    std::unique_ptr<RichTextBox> pane;
};

TEST_F(PaneView, ACopyGivesThePanesOwnTextWhateverTheDocumentHolds) {
    const std::string longLine(3 * PaneDocument::kLongestPiece + 7, 'x');
    const std::string text =
        "one\ntwo \xE2\x80\xA8 separated\n" + longLine + "\n\xF0\x9F\x98\x80 end";
    pane->AppendText(text);
    QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Copied(), text);
    // From inside the line with the separator to the end, across every piece
    // of the long line; and from the start into its second piece.
    const auto select = [&](int from, int to) {
        QTextCursor cursor(Editor()->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        Editor()->setTextCursor(cursor);
    };
    const int end = Editor()->document()->characterCount() - 1;
    select(5, end);
    EXPECT_EQ(Copied(), text.substr(5));
    // Line 2 is the long one; its second piece starts a block of its own.
    const PaneDocument places(*Editor()->document());
    const int inSecondPiece = places.PositionOf({2, PaneDocument::kLongestPiece + 5});
    ASSERT_EQ(Editor()->document()->findBlock(inSecondPiece).position() + 5, inSecondPiece);
    select(0, inSecondPiece);
    const std::size_t longStart = text.find('x');
    EXPECT_EQ(Copied(), text.substr(0, longStart + PaneDocument::kLongestPiece + 5));
}

TEST_F(PaneView, ATripleClickSelectsOneLineOfTheText) {
    for (const std::string& way : {std::string("at once"), std::string("a line at a time")}) {
        SCOPED_TRACE(way);
        pane->SetText("");
        std::string text;
        for (int i = 0; i < 30; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            text += line;
            if (way == "a line at a time") {
                pane->AppendText(line);
            }
        }
        if (way == "at once") {
            pane->AppendText(text);
        }
        // Line 5 shares a block with the lines around it when they came at once.
        const int position = static_cast<int>(text.find("line 5\n")) + 2;
        const QPoint at = PointOf(position);
        QTest::mouseDClick(Editor()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(Editor()->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(Selected(), "line 5");
        EXPECT_EQ(Copied(), "line 5");
    }
}

TEST_F(PaneView, TabsStopEveryEightColumns) {
    pane->AppendText("a\tb\n0123456789\tc\n");
    const QFontMetricsF metrics(Editor()->font());
    const qreal column = metrics.horizontalAdvance(u' ');
    const auto xOf = [&](int position) {
        QTextCursor cursor(Editor()->document());
        cursor.setPosition(position);
        return Editor()->cursorRect(cursor).left();
    };
    const int lineStart = xOf(0);
    EXPECT_NEAR(xOf(2) - lineStart, 8 * column, 1.5) << "after one character, column 8";
    EXPECT_NEAR(xOf(4 + 11) - lineStart, 16 * column, 1.5) << "after ten, column 16";
}

// The view follows new text while it is at the end, through long lines,
// unfinished ones and resizes, and stays put once the user scrolled away.
struct FollowCase {
    std::string name;
    // line:T, open:T (no line end), long:N (a line of N characters), grow, shrink
    std::vector<std::string> steps;
};

class Following : public PaneView, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(Following, KeepsTheEndInView) {
    for (const std::string& step : GetParam().steps) {
        const std::string arg = step.substr(step.find(':') + 1);
        if (step.starts_with("line:")) {
            pane->AppendText(arg + "\n");
        } else if (step.starts_with("open:")) {
            pane->AppendText(arg);
        } else if (step.starts_with("long:")) {
            pane->AppendText(std::string(std::stoul(arg), 'w'));
        } else if (step == "grow") {
            Editor()->resize(Editor()->width() * 2, Editor()->height() * 2);
        } else if (step == "shrink") {
            Editor()->resize(Editor()->width() / 2, Editor()->height() / 2);
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(AtTheEnd()) << "after " << step << ": " << Bar()->value() << " of "
                                << Bar()->maximum();
    }
    EXPECT_TRUE(pane->Following());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Following,
    ::testing::Values(
        FollowCase{"past_a_long_unfinished_line",
                   {"line:a", "line:b", "line:c", "long:1000", "line:", "line:after"}},
        FollowCase{"through_a_line_growing_in_pieces",
                   {"line:start", "open:x", "long:3000", "long:3000", "long:3000", "line:"}},
        FollowCase{"to_the_end_of_a_very_long_line", {"line:a", "long:200000"}},
        FollowCase{"after_the_window_grows_then_shrinks",
                   {"line:1", "line:2", "line:3", "line:4", "line:5", "line:6", "line:7", "line:8",
                    "line:9", "line:10", "line:11", "line:12", "grow", "line:13", "shrink",
                    "line:14", "long:500", "line:15"}}),
    ::IoPane::testing::RowName());

TEST_F(PaneView, AUserWhoScrolledAwayStaysAndScrollingBackFollowsAgain) {
    for (int i = 0; i < 60; ++i) {
        pane->AppendText("line " + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(AtTheEnd());
    QTest::keyClick(Editor(), Qt::Key_PageUp);
    QCoreApplication::processEvents();
    const int reading = Bar()->value();
    ASSERT_LT(reading, Bar()->maximum());
    EXPECT_FALSE(pane->Following());
    pane->AppendText(std::string(2000, 'z') + "\nmore\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(Bar()->value(), reading);
    QTest::keyClick(Editor(), Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->Following());
    pane->AppendText("last\n");
    EXPECT_TRUE(AtTheEnd());
}

TEST_F(PaneView, TellsItsRowsAndColumnsAndWhenTheyChange) {
    const QFontMetricsF metrics(Editor()->font());
    const int rows = pane->VisibleRows();
    const int columns = pane->VisibleColumns();
    EXPECT_EQ(rows, static_cast<int>(Editor()->viewport()->height() / metrics.lineSpacing()));
    EXPECT_GE(columns, 10);
    EXPECT_LE(columns * metrics.horizontalAdvance(u' '), Editor()->viewport()->width());
    int resized = 0;
    pane->Resize += [&](Control& sender, EventArgs&) {
        EXPECT_EQ(&sender, pane.get());
        ++resized;
    };
    Editor()->resize(Editor()->width() * 2, Editor()->height() * 2);
    QCoreApplication::processEvents();
    EXPECT_GE(resized, 1);
    EXPECT_GT(pane->VisibleRows(), rows);
    EXPECT_GT(pane->VisibleColumns(), columns);
}

// A host may ask before the pane is first shown (a terminal capture starting
// children): Qt lays a hidden view out only when it shows it.
TEST(PaneViewNeverShown, TellsTheRowsAndColumnsItShowsOnceShown) {
    RichTextBox pane;
    pane.SetSize({320, 160});
    const int rows = pane.VisibleRows();
    const int columns = pane.VisibleColumns();
    auto* editor = static_cast<QPlainTextEdit*>(pane.Widget());
    EXPECT_FALSE(editor->isVisible());
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_EQ(rows, pane.VisibleRows());
    EXPECT_EQ(columns, pane.VisibleColumns());
    EXPECT_GT(rows, 1);
    EXPECT_GT(columns, 10);
}

TEST_F(PaneView, WrapsLongLinesUntilToldNotTo) {
    pane->AppendText(std::string(500, 'w') + "\n");
    EXPECT_TRUE(pane->WordWrap());
    EXPECT_EQ(Editor()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    pane->SetWordWrap(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(Editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_GT(Editor()->horizontalScrollBar()->maximum(), 0) << "the long line runs on";
    EXPECT_EQ(pane->Text(), std::string(500, 'w') + "\n");
}

TEST_F(PaneView, ZoomsByKeysAndWheelKeepingTheGridAndTheTabStops) {
    pane->AppendText("a\tb\n");
    const qreal designed = Editor()->font().pointSizeF();
    const auto tabColumns = [&] {
        QTextCursor start(Editor()->document());
        QTextCursor afterTab(Editor()->document());
        afterTab.setPosition(2);
        const qreal column = QFontMetricsF(Editor()->font()).horizontalAdvance(u' ');
        return (Editor()->cursorRect(afterTab).left() - Editor()->cursorRect(start).left()) /
               column;
    };
    QTest::keyClick(Editor(), Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(Editor(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(pane->Zoom(), 2);
    EXPECT_DOUBLE_EQ(Editor()->font().pointSizeF(), designed + 2);
    EXPECT_NEAR(tabColumns(), 8, 0.3);
    QTest::keyClick(Editor(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(pane->Zoom(), 1);
    QWheelEvent wheel(QPointF(5, 5), Editor()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Editor()->viewport(), &wheel);
    EXPECT_EQ(pane->Zoom(), 2);
    QTest::keyClick(Editor(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(pane->Zoom(), 0);
    EXPECT_DOUBLE_EQ(Editor()->font().pointSizeF(), designed);
    const QFontMetricsF metrics(Editor()->font());
    EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
}

TEST_F(PaneView, AZoomOutOfRangeIsRefusedAndChangesNothing) {
    pane->SetZoom(3);
    for (const int steps : {RichTextBox::kLeastZoom - 1, RichTextBox::kMostZoom + 1}) {
        try {
            pane->SetZoom(steps);
            FAIL() << steps << " was taken";
        } catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.ParamName(), "steps");
            EXPECT_NE(std::string(e.what()).find(std::to_string(steps)), std::string::npos);
        }
    }
    EXPECT_EQ(pane->Zoom(), 3);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(Editor(), Qt::Key_Equal, Qt::ControlModifier);
    }
    EXPECT_EQ(pane->Zoom(), RichTextBox::kMostZoom) << "keys stop at the end of the range";
}

TEST(TerminalColours, TheBaseSixteenStayReadableOnEveryPaletteAndKeepTheirHue) {
    for (const testing::NamedPalette& p : testing::kFourPalettes) {
        for (int index = 0; index < 16; ++index) {
            const QColor colour = RichTextBox::TerminalColor(index, p.Palette());
            EXPECT_GE(testing::Contrast(colour, p.base), RichTextBox::kBaseColourContrast)
                << p.name << " colour " << index;
        }
        // Red stays red, blue blue: the hue of a saturated colour holds.
        EXPECT_GT(RichTextBox::TerminalColor(1, p.Palette()).red(),
                  2 * RichTextBox::TerminalColor(1, p.Palette()).green())
            << p.name;
        EXPECT_GT(RichTextBox::TerminalColor(4, p.Palette()).blue(),
                  RichTextBox::TerminalColor(4, p.Palette()).red())
            << p.name;
    }
}

TEST(TerminalColours, TheOthersAreDrawnAsGiven) {
    const QPalette palette = testing::kFourPalettes[0].Palette();
    EXPECT_EQ(RichTextBox::TerminalColor(16, palette), QColor(0, 0, 0));
    EXPECT_EQ(RichTextBox::TerminalColor(196, palette), QColor(255, 0, 0));
    EXPECT_EQ(RichTextBox::TerminalColor(231, palette), QColor(255, 255, 255));
    EXPECT_EQ(RichTextBox::TerminalColor(232, palette), QColor(8, 8, 8));
    EXPECT_EQ(RichTextBox::TerminalColor(255, palette), QColor(238, 238, 238));
}

TEST(TerminalStyles, AreDrawnAsTheirFormats) {
    Application::EnsureStarted();  // fonts need the application
    const QPalette palette = testing::kFourPalettes[2].Palette();
    const QFont font = QApplication::font();
    TextStyle reversed;
    reversed.reverse = true;
    const QTextCharFormat swapped = RichTextBox::Format(reversed, {}, palette, font);
    EXPECT_EQ(swapped.foreground().color(), palette.color(QPalette::Base));
    EXPECT_EQ(swapped.background().color(), palette.color(QPalette::Text));

    TextStyle onYellow;
    onYellow.background = TextColor::Indexed(11);
    const QTextCharFormat readable = RichTextBox::Format(onYellow, {}, palette, font);
    EXPECT_GE(testing::Contrast(readable.foreground().color(), readable.background().color()), 4.5)
        << "the default text on a background of the program's stays readable";

    TextStyle errorWithColour = TextStyle::Error;
    errorWithColour.foreground = TextColor::Rgb(1, 2, 3);
    EXPECT_EQ(RichTextBox::Format(errorWithColour, {}, palette, font).foreground().color(),
              QColor(1, 2, 3))
        << "a colour of its own wins over the error colour";
    EXPECT_EQ(RichTextBox::Format(TextStyle::Error, {}, palette, font).foreground().color(),
              RichTextBox::ErrorColor(palette));

    TextStyle all;
    all.bold = all.italic = all.underline = all.strike = true;
    const QTextCharFormat attributes =
        RichTextBox::Format(all, "https://example.org", palette, font);
    EXPECT_EQ(attributes.fontWeight(), QFont::Bold);
    EXPECT_TRUE(attributes.fontItalic());
    EXPECT_TRUE(attributes.fontUnderline());
    EXPECT_TRUE(attributes.fontStrikeOut());
    EXPECT_TRUE(attributes.isAnchor());
    EXPECT_EQ(attributes.anchorHref(), "https://example.org");
}

TEST_F(PaneView, BoldTextKeepsTheGrid) {
    TextStyle bold;
    bold.bold = true;
    const std::string row = "MMMMWWWWiiii";
    const std::string line = row + "\n";
    const std::array runs{RichTextBox::TextRun{line, TextStyle::Normal},
                          RichTextBox::TextRun{line, bold}};
    pane->ReplaceEnd(0, runs);
    const auto xOf = [&](int position) {
        QTextCursor cursor(Editor()->document());
        cursor.setPosition(position);
        return Editor()->cursorRect(cursor).left();
    };
    const int second = static_cast<int>(row.size()) + 1;
    for (int column = 0; column <= static_cast<int>(row.size()); ++column) {
        EXPECT_NEAR(xOf(second + column) - xOf(second), xOf(column) - xOf(0), 1.0)
            << "column " << column;
    }
}

}  // namespace
}  // namespace IoPane::platform::forms
