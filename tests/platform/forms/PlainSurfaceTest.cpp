// SPDX-License-Identifier: MIT
// A RichTextBox made without a surface, drawn by the toolkit's plain view:
// copies of the pane's own bytes, a line selected by a triple click, tab
// stops every eight columns, a view that follows new text, find, zoom. Real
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

// Bytes the view shows otherwise: a carriage return (which Qt's document
// would take for a line end), ill-formed UTF-8, a paragraph separator, a
// character beyond the BMP, a line separator.
const std::string kAwkward =
    "one\r\ntwo \xE2\x80\xA8 sep\n\xFF\xC3(bad\n\xE2\x80\xA9 para\n"
    "\xF0\x9F\x98\x80 end";

TEST_F(PaneView, ACopyGivesThePanesOwnBytesWhateverTheViewShows) {
    pane->AppendText(kAwkward);
    EXPECT_EQ(pane->Text(), kAwkward);
    EXPECT_EQ(Editor()->document()->blockCount(), 5) << "one line of the view for each line feed";
    QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(pane->HasSelection());
    // The clipboard holds UTF-16: ill-formed bytes reach it as U+FFFD.
    const QString expected = QString::fromUtf8(kAwkward);
    QTest::keyClick(Editor(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    // From the second line on, and just the emoji: positions map back onto the bytes.
    const auto select = [&](int from, int to) {
        QTextCursor cursor(Editor()->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        Editor()->setTextCursor(cursor);
        pane->Copy();
        return QApplication::clipboard()->text();
    };
    const int end = Editor()->document()->characterCount() - 1;
    EXPECT_EQ(end, expected.size());
    const qsizetype second = expected.indexOf(u"two");
    EXPECT_EQ(select(static_cast<int>(second), end), expected.sliced(second));
    const qsizetype emoji = expected.indexOf(QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(select(static_cast<int>(emoji), static_cast<int>(emoji) + 2),
              QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST_F(PaneView, ReplacingTheEndKeepsTheViewOnTheBytesThroughCharactersCutInTwo) {
    pane->SetText("a\r\nb \xE2\x82");
    // The euro sign's last byte arrives on its own: the view shows it whole.
    const std::array runs{RichTextBox::TextRun{"\xAC\n\xF0\x9F"}};
    pane->ReplaceEnd(0, runs);
    EXPECT_EQ(pane->Text(), "a\r\nb \xE2\x82\xAC\n\xF0\x9F");
    EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8("a\u240D\nb \u20AC\n\uFFFD"));
    const std::array tail{RichTextBox::TextRun{"!"}};
    pane->ReplaceEnd(3, tail);
    EXPECT_EQ(pane->Text(), "a\r\nb \xE2\x82\xAC!");
    EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8("a\u240D\nb \u20AC!"));
    const std::array above{RichTextBox::TextRun{"\x80x\n"}};
    pane->InsertAboveLastLine(above);
    EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8("a\u240D\n\uFFFDx\nb \u20AC!"));
    QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Copied(), "a\r\n\xEF\xBF\xBDx\nb \xE2\x82\xAC!");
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

TEST_F(PaneView, TellsOfTextThatCameWhileTheUserReadElsewhere) {
    for (int i = 0; i < 60; ++i) {
        pane->AppendText("line " + std::to_string(i) + "\n");
    }
    int told = 0;
    pane->FollowingChanged += [&](Control& sender, EventArgs&) {
        EXPECT_EQ(&sender, pane.get());
        ++told;
    };
    QTest::keyClick(Editor(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_FALSE(pane->Following());
    EXPECT_FALSE(pane->HasUnseenText());
    EXPECT_EQ(told, 1);
    const int reading = Bar()->value();
    pane->BeginChanges();
    pane->AppendText("new\n");
    pane->AppendText("newer\n");
    pane->EndChanges();
    EXPECT_TRUE(pane->HasUnseenText());
    EXPECT_EQ(told, 2);
    EXPECT_EQ(Bar()->value(), reading);
    pane->Follow();
    EXPECT_TRUE(pane->Following());
    EXPECT_FALSE(pane->HasUnseenText());
    EXPECT_EQ(told, 3);
    EXPECT_TRUE(AtTheEnd());
    // Gathered changes follow the end once they end.
    pane->BeginChanges();
    for (int i = 0; i < 40; ++i) {
        pane->AppendText("more " + std::to_string(i) + "\n");
    }
    pane->EndChanges();
    EXPECT_TRUE(AtTheEnd());
    EXPECT_FALSE(pane->HasUnseenText());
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

TEST_F(PaneView, FindsInTurnCountsAndHighlightsTheMatchesOfItsText) {
    pane->SetText("a1 x\nplain \xC3\xA9 a2\nlast A3");
    FindOptions regex;
    regex.regularExpression = true;
    regex.matchCase = true;
    int told = 0;
    pane->FindStatusChanged += [&](Control&, EventArgs&) { ++told; };
    pane->SetFind("a\\d", regex);
    EXPECT_EQ(Selected(), "a1") << "the first match after the caret";
    EXPECT_EQ(pane->GetFindStatus(), (RichTextBox::FindStatus{2, 1, true, {}}));
    EXPECT_EQ(Editor()->extraSelections().size(), 2);
    ASSERT_TRUE(pane->FindNext("a\\d", regex));
    EXPECT_EQ(Selected(), "a2") << "after a two-byte character, in the right place";
    EXPECT_EQ(pane->GetFindStatus().current, 2U);
    ASSERT_TRUE(pane->FindNext("a\\d", regex));
    EXPECT_EQ(Selected(), "a1") << "round past the end";
    ASSERT_TRUE(pane->FindPrevious("a\\d", regex));
    EXPECT_EQ(Selected(), "a2") << "round past the start";
    EXPECT_FALSE(pane->FindNext("absent", {}));
    EXPECT_EQ(Selected(), "a2") << "nothing found changes nothing";
    EXPECT_GE(told, 4);

    pane->SetFind("(", regex);
    EXPECT_EQ(pane->GetFindStatus().matches, 0U);
    EXPECT_NE(pane->GetFindStatus().error.find("Invalid pattern"), std::string::npos)
        << pane->GetFindStatus().error;
    pane->ClearFind();
    EXPECT_EQ(pane->GetFindStatus(), RichTextBox::FindStatus{});
    EXPECT_TRUE(Editor()->extraSelections().isEmpty());
    EXPECT_EQ(pane->Text(), "a1 x\nplain \xC3\xA9 a2\nlast A3");
}

TEST_F(PaneView, DrawsNoLinksAndActivatesNone) {
    pane->SetText("see https://example.org/ and src/a.c:3:1\n");
    int activated = 0;
    pane->LinkActivated += [&](Control&, LinkActivatedEventArgs&) { ++activated; };
    const QPoint at = PointOf(static_cast<int>(pane->Text().find("example")));
    const QPoint inPane = Editor()->viewport()->mapTo(Editor(), at);
    EXPECT_EQ(pane->LinkAt(Point{inPane.x(), inPane.y()}), std::nullopt);
    EXPECT_EQ(pane->LinkAtCaret(), std::nullopt);
    QTest::mouseClick(Editor()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(activated, 0);
    EXPECT_EQ(pane->Text(), "see https://example.org/ and src/a.c:3:1\n") << "nor typed into";
}

}  // namespace
}  // namespace IoPane::platform::forms
