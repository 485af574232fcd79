// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <string>
#include <vector>

#include "pane/PaneView.h"
#include "pane/RowLayout.h"
#include "pane/ShownView.h"
#include "pane/TerminalPalette.h"
#include "platform/ArgumentException.h"

namespace IoPane::pane {
namespace {

using testing::ShownView;

class PaneViewTest : public ShownView {};

Style Background(std::uint8_t index) {
    Style style;
    style.background = Color::Indexed(index);
    return style;
}

// ---------------------------------------------------------------- pixels

TEST_F(PaneViewTest, DrawsABackgroundOnTrailingSpacesAndOnATabsCells) {
    const StyleRun spaces[] = {{0, {}}, {2, Background(1)}};
    store.Append("ab   ", spaces);
    const StyleRun tab[] = {{0, {}}, {1, Background(4)}};
    store.Append("x\t", tab);
    view->Sync();
    const QImage image = Grab();
    const TerminalPalette colours(view->palette());
    for (std::size_t cell = 2; cell < 5; ++cell) {
        EXPECT_EQ(BackgroundOf(image, cell, 0), colours.Indexed(1)) << "cell " << cell;
    }
    EXPECT_EQ(BackgroundOf(image, 5, 0), colours.Base());
    for (std::size_t cell = 1; cell < 8; ++cell) {
        EXPECT_EQ(BackgroundOf(image, cell, 1), colours.Indexed(4)) << "tab cell " << cell;
    }
    EXPECT_EQ(BackgroundOf(image, 8, 1), colours.Base());
}

TEST_F(PaneViewTest, GivesAWideCharacterTwoCells) {
    const StyleRun runs[] = {{0, Background(2)}, {3, {}}};
    store.Append("\xe4\xb8\xad|", runs);  // a wide character on green, then a bar
    view->Sync();
    const QImage image = Grab();
    const TerminalPalette colours(view->palette());
    EXPECT_EQ(BackgroundOf(image, 0, 0), colours.Indexed(2));
    EXPECT_EQ(BackgroundOf(image, 1, 0), colours.Indexed(2));
    EXPECT_EQ(BackgroundOf(image, 2, 0), colours.Base());
    // The bar is drawn in cell 2: ink there, none in cell 3.
    const auto inkIn = [&](std::size_t cell) {
        int ink = 0;
        const int left = static_cast<int>(static_cast<double>(cell) * view->CellWidth());
        const int right = static_cast<int>(static_cast<double>(cell + 1) * view->CellWidth());
        for (int x = left + 1; x < right - 1; ++x) {
            for (int y = 2; y < view->CellHeight() - 2; ++y) {
                ink += PixelAt(image, QPointF(x, y)) != colours.Base() ? 1 : 0;
            }
        }
        return ink;
    };
    EXPECT_GT(inkIn(2), 0);
    EXPECT_EQ(inkIn(3), 0);
}

TEST_F(PaneViewTest, DrawsTheSixteenColoursByThePalettesRule) {
    std::vector<StyleRun> runs;
    std::string text;
    for (std::uint8_t index = 0; index < 16; ++index) {
        runs.push_back({text.size(), Background(index)});
        text += ' ';
    }
    store.Append(text, runs);
    view->Sync();
    const QImage image = Grab();
    const TerminalPalette colours(view->palette());
    for (std::uint8_t index = 0; index < 16; ++index) {
        EXPECT_EQ(BackgroundOf(image, index, 0), colours.Indexed(index)) << int{index};
    }
}

TEST_F(PaneViewTest, DrawsTheSelectionInTheHighlightColour) {
    store.Append("select me please");
    view->Sync();
    view->setFocus();
    view->SetSelection({0, 7}, {0, 9});
    const QImage image = Grab();
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(BackgroundOf(image, 7, 0), highlight);
    EXPECT_EQ(BackgroundOf(image, 8, 0), highlight);
    EXPECT_NE(BackgroundOf(image, 9, 0), highlight);
    EXPECT_NE(BackgroundOf(image, 6, 0), highlight);
}

TEST_F(PaneViewTest, DrawsAnErrorLineInTheErrorColourUnlessARunHasItsOwn) {
    Style red;
    red.foreground = Color::Rgb(0, 0, 200);
    const StyleRun runs[] = {{0, {}}, {6, red}};
    store.Append("\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88", runs, {}, kErrorLine);
    view->Sync();
    const QImage image = Grab();
    const QPoint inError = CellCentre(0, 0);
    const QPoint inOwn = CellCentre(2, 0);
    EXPECT_EQ(PixelAt(image, inError), TerminalPalette(view->palette()).Error());
    EXPECT_EQ(PixelAt(image, inOwn), QColor(0, 0, 200));
}

// The default text on a background of the program's own: black or white,
// whichever stands out more from it.
TEST_F(PaneViewTest, DrawsTheDefaultTextReadablyOnAProgramsBackground) {
    const std::uint8_t backgrounds[] = {11, 4, 231, 16, 250};
    std::vector<StyleRun> runs;
    std::string text;
    for (const std::uint8_t index : backgrounds) {
        runs.push_back({text.size(), Background(index)});
        text += "\xe2\x96\x88 ";  // a full block, then a space showing the background
    }
    store.Append(text, runs);
    view->Sync();
    const QImage image = Grab();
    const TerminalPalette colours(view->palette());
    for (std::size_t i = 0; i < std::size(backgrounds); ++i) {
        const QColor background = colours.Indexed(backgrounds[i]);
        ASSERT_EQ(BackgroundOf(image, 2 * i + 1, 0), background) << int{backgrounds[i]};
        const QColor drawn = PixelAt(image, CellCentre(2 * i, 0));
        const QColor other = drawn == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
        EXPECT_TRUE(drawn == QColor(Qt::black) || drawn == QColor(Qt::white))
            << int{backgrounds[i]} << ": " << drawn.name().toStdString();
        EXPECT_GE(TerminalPalette::Contrast(drawn, background),
                  TerminalPalette::Contrast(other, background))
            << int{backgrounds[i]};
    }
}

// Bold letters stay in their cells: a bold face that advances wider does not
// push the letters after it along.
TEST_F(PaneViewTest, DrawsBoldTextOnTheGrid) {
    Style bold;
    bold.bold = true;
    const std::string row = "MMMMWWWWiiii";
    store.Append(row);
    const StyleRun runs[] = {{0, bold}};
    store.Append(row, runs);
    view->Sync();
    const QImage image = Grab();
    const QColor base = TerminalPalette(view->palette()).Base();
    const double ratio = image.devicePixelRatio();
    // Where the ink of each cell of a row lies across, on average.
    const auto middles = [&](int line) {
        std::vector<double> out;
        for (std::size_t cell = 0; cell < row.size(); ++cell) {
            double sum = 0;
            int count = 0;
            const auto left =
                static_cast<int>(static_cast<double>(cell) * view->CellWidth() * ratio);
            const auto right =
                static_cast<int>(static_cast<double>(cell + 1) * view->CellWidth() * ratio);
            for (int y = static_cast<int>(line * view->CellHeight() * ratio);
                 y < static_cast<int>((line + 1) * view->CellHeight() * ratio); ++y) {
                for (int x = left; x < right; ++x) {
                    if (image.pixelColor(x, y) != base) {
                        sum += x;
                        ++count;
                    }
                }
            }
            out.push_back(count > 0 ? sum / count / ratio : -1);
        }
        return out;
    };
    const std::vector<double> plain = middles(0);
    const std::vector<double> heavy = middles(1);
    for (std::size_t cell = 0; cell < row.size(); ++cell) {
        ASSERT_GE(plain[cell], 0) << "no ink in cell " << cell;
        ASSERT_GE(heavy[cell], 0) << "no bold ink in cell " << cell;
        EXPECT_NEAR(heavy[cell], plain[cell], 1.5) << "cell " << cell;
    }
}

// Runs of background meet without a seam, across cells and rows; the same
// cases run again at a display scale of 1.25 (tests/CMakeLists.txt).
TEST_F(PaneViewTest, BackgroundsMeetWithoutSeams) {
    const StyleRun runs[] = {{0, Background(4)}};
    const std::string spaces(30, ' ');
    store.Append(spaces, runs);
    store.Append(spaces, runs);
    view->Sync();
    view->clearFocus();  // no caret drawn over them
    const QImage image = Grab();
    const QColor blue = TerminalPalette(view->palette()).Indexed(4);
    const double ratio = image.devicePixelRatio();
    const int right = static_cast<int>(30 * view->CellWidth() * ratio) - 1;
    const int bottom = static_cast<int>(2 * view->CellHeight() * ratio) - 1;
    int seams = 0;
    for (int y = 0; y < bottom; ++y) {
        for (int x = 0; x < right; ++x) {
            seams += image.pixelColor(x, y) != blue ? 1 : 0;
        }
    }
    EXPECT_EQ(seams, 0) << "at a scale of " << ratio;
}

struct Drawn {
    const char* name;
    Style style;
    // What the middle of a space's cell shows, and its bottom row of pixels.
    bool textColourFills;
    bool inkAtTheBottom;
};

class StylesDrawn : public ShownView, public ::testing::WithParamInterface<Drawn> {};

TEST_P(StylesDrawn, OnASpacesCell) {
    const StyleRun runs[] = {{0, GetParam().style}};
    store.Append("   ", runs);
    view->Sync();
    const QImage image = Grab();
    const TerminalPalette colours(view->palette());
    const QColor middle = PixelAt(image, CellCentre(1, 0));
    EXPECT_EQ(middle == colours.Text(), GetParam().textColourFills);
    int ink = 0;
    const double ratio = image.devicePixelRatio();
    for (int y = static_cast<int>((view->CellHeight() / 2 + 1) * ratio);
         y < static_cast<int>(view->CellHeight() * ratio); ++y) {
        for (int x = static_cast<int>(view->CellWidth() * ratio);
             x < static_cast<int>(2 * view->CellWidth() * ratio); ++x) {
            ink += image.pixelColor(x, y) != middle ? 1 : 0;
        }
    }
    EXPECT_EQ(ink > 0, GetParam().inkAtTheBottom);
}

Style Reversed() {
    Style style;
    style.reverse = true;
    return style;
}
Style Underlined() {
    Style style;
    style.underline = true;
    return style;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StylesDrawn,
    ::testing::Values(Drawn{"Plain", Style{}, false, false},
                      Drawn{"ReverseFillsWithTheText", Reversed(), true, false},
                      Drawn{"UnderlineRunsUnderSpaces", Underlined(), false, true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- size and wrapping

TEST_F(PaneViewTest, ReportsTheWholeCellsAndRowsItShows) {
    const QSize inside = Viewport()->size();
    EXPECT_EQ(view->Columns(), static_cast<int>(inside.width() / view->CellWidth()));
    EXPECT_EQ(view->Rows(), inside.height() / view->CellHeight());
    int told = 0;
    {
        PaneView::Hooks hooks;
        hooks.sizeChanged = [&] { ++told; };
        view->SetHooks(hooks);
    }
    view->resize(view->width() + static_cast<int>(view->CellWidth() * 3), view->height());
    Settle();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(view->Columns(), static_cast<int>(Viewport()->width() / view->CellWidth()));
}

TEST_F(PaneViewTest, WrapsAtTheColumnsItReportsAndCopiesAWrappedLineAsOne) {
    const int columns = view->Columns();
    const std::string line(static_cast<std::size_t>(columns) * 2 + 3, 'w');
    store.Append("first");
    store.Append(line);
    view->Sync();
    Settle();
    // The third row holds the wrapped line's last three cells.
    const std::optional<Position> at = view->PositionAt(CellCentre(1, 3));
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, (Position{1, static_cast<std::size_t>(columns * 2 + 1)}));
    view->SelectAll();
    view->Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "first\n" + line);
}

TEST_F(PaneViewTest, CountsRowsOnTheBarExactlyOnceWrappedAndAfterAWidthChange) {
    const int columns = view->Columns();
    for (int i = 0; i < 300; ++i) {
        store.Append(std::string(static_cast<std::size_t>(columns * (i % 3 + 1)), 'x'));
    }
    view->Sync();
    Settle();
    const auto rowsAt = [&](int width) {
        std::uint64_t rows = 0;
        for (int i = 0; i < 300; ++i) {
            rows += static_cast<std::uint64_t>((columns * (i % 3 + 1) + width - 1) / width);
        }
        return rows;
    };
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_EQ(static_cast<std::uint64_t>(bar->maximum()) + static_cast<std::uint64_t>(view->Rows()),
              rowsAt(columns));
    EXPECT_EQ(bar->value(), bar->maximum());  // following
    view->resize(view->width() - static_cast<int>(view->CellWidth() * 10), view->height());
    Settle();
    const int narrower = view->Columns();
    ASSERT_LT(narrower, columns);
    EXPECT_EQ(static_cast<std::uint64_t>(bar->maximum()) + static_cast<std::uint64_t>(view->Rows()),
              rowsAt(narrower));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view->Following());
}

TEST_F(PaneViewTest, LaysOutALongLineAgainWhenItsMiddleIsRewrittenAndItGrows) {
    // The same length after the rewrite, and the same first and last bytes:
    // only the store's word on the changed byte shows what moved.
    store.Append(std::string(20000, 'a'));
    view->Sync();
    Settle();
    store.Splice(0, 10000, 10300, [] {
        std::string wide;
        for (int i = 0; i < 100; ++i) {
            wide += "\xe4\xb8\xad";
        }
        return wide;
    }());
    store.Extend("tail");
    view->Sync();
    Settle();
    const std::string text(store.Text(0));
    const RowLayout whole(text, view->Columns());
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_EQ(static_cast<std::size_t>(bar->maximum()) + static_cast<std::size_t>(view->Rows()),
              whole.Rows());
    const std::optional<Position> last = view->PositionAt(CellCentre(0, view->Rows() - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, (Position{0, whole.RowStart(whole.Rows() - 1)}));
}

TEST_F(PaneViewTest, KnowsItsSizeResizedButNeverShown) {
    for (const QSize size : {QSize(420, 300), QSize(640, 155)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        Settle();
        LineStore other;
        other.Append("hidden");
        PaneView hidden(other);
        hidden.SetPaneFont(testing::TestFont());
        hidden.resize(size);
        ASSERT_FALSE(hidden.isVisible());
        EXPECT_EQ(hidden.Columns(), view->Columns());
        EXPECT_EQ(hidden.Rows(), view->Rows());
        // Resized again, still hidden: the new size, and the owner is told.
        int told = 0;
        PaneView::Hooks hooks;
        hooks.sizeChanged = [&] { ++told; };
        hidden.SetHooks(hooks);
        hidden.resize(size.width() + static_cast<int>(view->CellWidth() * 4), size.height() * 2);
        EXPECT_EQ(hidden.Columns(), view->Columns() + 4);
        EXPECT_GE(hidden.Rows(), view->Rows() * 2);
        EXPECT_EQ(told, 1);
        EXPECT_FALSE(hidden.isVisible());
    }
}

TEST_F(PaneViewTest, LeavesTheBarAloneWhileTheUserHoldsItsThumb) {
    AppendLines(500);
    Settle();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setSliderDown(true);
    bar->setValue(100);
    const int maximum = bar->maximum();
    AppendLines(200, "more ");
    Settle();
    EXPECT_EQ(bar->maximum(), maximum);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(view->TopLine(), 100u);
    bar->setSliderDown(false);
    Settle();
    EXPECT_EQ(bar->maximum(), maximum + 200);
    EXPECT_EQ(view->TopLine(), 100u);
}

TEST_F(PaneViewTest, RunsLinesOnWithAHorizontalBarWhenNotWrapping) {
    const std::string line(static_cast<std::size_t>(view->Columns()) * 3, 'h');
    store.Append(line);
    view->Sync();
    view->SetWrapLines(false);
    Settle();
    EXPECT_FALSE(view->WrapLines());
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    view->horizontalScrollBar()->setValue(view->Columns());
    Settle();
    const std::optional<Position> at = view->PositionAt(CellCentre(0, 0));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->byte, static_cast<std::size_t>(view->Columns()));
}

TEST_F(PaneViewTest, PaintsAHugeLineWithoutWalkingItFromItsStart) {
    // 8 MiB of mixed text, not wrapped and wrapped: the paint finds its rows.
    std::string line;
    while (line.size() < (std::size_t{8} << 20)) {
        line += "a\xe4\xb8\xad\t";
    }
    store.Append(line);
    view->Sync();
    view->SetWrapLines(false);
    Settle();  // the paint lays the line out, and the bar learns its width
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    Settle();
    const std::optional<Position> far = view->PositionAt(CellCentre(0, 0));
    ASSERT_TRUE(far);
    EXPECT_GT(far->byte, line.size() - 1000);
    view->SetWrapLines(true);
    Settle();
    EXPECT_TRUE(view->Following());
    const std::optional<Position> end = view->PositionAt(CellCentre(0, view->Rows() - 1));
    ASSERT_TRUE(end);
    EXPECT_GT(end->byte, line.size() - 1000);
}

// ---------------------------------------------------------------- scrolling and following

TEST_F(PaneViewTest, AWheelNotchMovesTheDesktopsLinesNeverMore) {
    AppendLines(1000);
    Settle();
    const LineNumber top = view->TopLine();
    QWheelEvent up(CellCentre(2, 2), Viewport()->mapToGlobal(CellCentre(2, 2)), QPoint(),
                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &up);
    EXPECT_EQ(view->TopLine(), top - static_cast<LineNumber>(QApplication::wheelScrollLines()));
    EXPECT_FALSE(view->Following());
    // Half notches add up to one.
    QWheelEvent half(CellCentre(2, 2), Viewport()->mapToGlobal(CellCentre(2, 2)), QPoint(),
                     QPoint(0, 60), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &half);
    EXPECT_EQ(view->TopLine(), top - static_cast<LineNumber>(QApplication::wheelScrollLines()));
    QApplication::sendEvent(Viewport(), &half);
    EXPECT_EQ(view->TopLine(), top - 2 * static_cast<LineNumber>(QApplication::wheelScrollLines()));
}

TEST_F(PaneViewTest, FollowsAtTheBottomAndHoldsStillScrolledUpAcrossTrims) {
    store.SetMaximumLines(2000);
    int told = 0;
    {
        PaneView::Hooks hooks;
        hooks.followingChanged = [&] { ++told; };
        view->SetHooks(hooks);
    }
    AppendLines(1000);
    Settle();
    EXPECT_TRUE(view->Following());
    EXPECT_EQ(view->TopLine(), 1000u - static_cast<LineNumber>(view->Rows()));
    view->ScrollRows(-300);
    EXPECT_FALSE(view->Following());
    const LineNumber held = view->TopLine();
    const int toldBefore = told;
    AppendLines(500, "new ");
    Settle();
    EXPECT_EQ(view->TopLine(), held);
    EXPECT_TRUE(view->HasUnseenText());
    EXPECT_GT(told, toldBefore);
    AppendLines(1200, "more ");  // trims past the held line
    Settle();
    EXPECT_EQ(view->TopLine(), store.First());
    view->Follow();
    Settle();
    EXPECT_TRUE(view->Following());
    EXPECT_FALSE(view->HasUnseenText());
    EXPECT_EQ(view->TopLine(), store.End() - static_cast<LineNumber>(view->Rows()));
}

TEST_F(PaneViewTest, ScrollsByWholeRowsAndPagesWithTheKeys) {
    AppendLines(200);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->TopLine(), 0u);
    EXPECT_EQ(view->Caret(), (Position{0, 0}));
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_EQ(view->TopLine(), static_cast<LineNumber>(view->Rows()));
    EXPECT_EQ(view->Caret().line, static_cast<LineNumber>(view->Rows()));
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(view->Following());
    EXPECT_EQ(view->Caret(), (Position{199, store.Text(199).size()}));
}

// ---------------------------------------------------------------- selection

TEST_F(PaneViewTest, SelectsByDragDoubleAndTripleClickAndShiftClick) {
    store.Append("alpha beta gamma");
    store.Append("second line");
    view->Sync();
    Settle();
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, CellCentre(0, 0) - QPoint(3, 0));
    QTest::mouseMove(Viewport(), CellCentre(4, 0) + QPoint(3, 0));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, CellCentre(4, 0) + QPoint(3, 0));
    EXPECT_EQ(view->SelectedText(), "alpha");
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, CellCentre(7, 0));
    EXPECT_EQ(view->SelectedText(), "beta");
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, CellCentre(8, 0));
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, CellCentre(8, 0));
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, CellCentre(8, 0));
    EXPECT_EQ(view->SelectedText(), "alpha beta gamma");
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    Click(CellCentre(0, 0) - QPoint(3, 0));
    Click(CellCentre(5, 1) + QPoint(3, 0), Qt::ShiftModifier);
    EXPECT_EQ(view->SelectedText(), "alpha beta gamma\nsecond");
}

TEST_F(PaneViewTest, SelectsWithTheKeyboardAndCopiesExactlyTheText) {
    store.Append("one \xe4\xb8\xad two");
    store.Append("three");
    view->Sync();
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    }
    EXPECT_EQ(view->SelectedText(), "one \xe4\xb8\xad");
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->SelectedText(), "one \xe4\xb8\xad two\nthree");
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "one \xe4\xb8\xad two\nthree");
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_FALSE(view->Selected());
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->SelectedText(), store.Text());
}

TEST_F(PaneViewTest, TypingChangesNothing) {
    store.Append("read only");
    view->Sync();
    view->setFocus();
    const std::uint64_t version = store.Version();
    QTest::keyClicks(view.get(), "typed");
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(store.Version(), version);
    EXPECT_EQ(store.Text(), "read only");
}

// Error lines go above the tail while the user holds a selection, the caret
// and a scroll position: each stays on its text, whichever side it is on.
struct HeldAcrossInserts {
    const char* name;
    Position from, to;  // the selection; the caret at `to`
    std::vector<LineNumber> above;
};

class HoldsItsTextAcrossInserts : public ShownView,
                                  public ::testing::WithParamInterface<HeldAcrossInserts> {};

TEST_P(HoldsItsTextAcrossInserts, SelectionCaretAndTopLine) {
    const HeldAcrossInserts& row = GetParam();
    AppendLines(60);
    Settle();
    view->ScrollRows(-5);
    ASSERT_FALSE(view->Following());
    view->SetSelection(row.from, row.to);
    const std::string selected = view->SelectedText();
    const std::string fromText(store.Text(row.from.line));
    const std::string toText(store.Text(row.to.line));
    const std::string topText(store.Text(view->TopLine()));
    const std::size_t topRow = view->TopRow();
    for (const LineNumber line : row.above) {
        store.InsertAbove(line, "error " + std::to_string(line));
    }
    view->Sync();
    Settle();
    const std::optional<PaneView::Selection> held = view->Selected();
    ASSERT_TRUE(held);
    EXPECT_EQ(store.Text(held->from.line), fromText);
    EXPECT_EQ(held->from.byte, row.from.byte);
    EXPECT_EQ(store.Text(held->to.line), toText);
    EXPECT_EQ(held->to.byte, row.to.byte);
    EXPECT_EQ(view->Caret(), held->to);
    EXPECT_EQ(store.Text(view->TopLine()), topText);
    EXPECT_EQ(view->TopRow(), topRow);
    // What lies between the ends now includes the lines put between them.
    const std::string now = view->SelectedText();
    EXPECT_EQ(now.substr(0, selected.find('\n')), selected.substr(0, selected.find('\n')));
    EXPECT_EQ(now.substr(now.rfind('\n') + 1), selected.substr(selected.rfind('\n') + 1));
    // The keyboard goes on from where the caret is on its text.
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(store.Text(view->Caret().line), toText);
    EXPECT_EQ(view->Caret().byte, row.to.byte + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HoldsItsTextAcrossInserts,
    ::testing::Values(HeldAcrossInserts{"BothEndsInTheTail", {52, 1}, {58, 3}, {50, 55}},
                      HeldAcrossInserts{"OneEndAboveOneInTheTail", {40, 2}, {57, 4}, {50, 56}},
                      HeldAcrossInserts{"BothEndsAbove", {38, 0}, {44, 5}, {50}},
                      HeldAcrossInserts{
                          "OnTheLineInsertedAboveTwice", {50, 0}, {50, 5}, {50, 50, 51}},
                      HeldAcrossInserts{"AboveTheTopLine", {45, 1}, {59, 2}, {30, 31}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PaneViewTest, ClipsOrClearsASelectionWhoseLinesAreTrimmed) {
    AppendLines(10);
    view->SetSelection({2, 1}, {6, 2});
    store.SetMaximumLines(6);  // keeps 4..9
    view->Sync();
    ASSERT_TRUE(view->Selected());
    EXPECT_EQ(view->Selected()->from, (Position{4, 0}));
    EXPECT_EQ(view->Selected()->to, (Position{6, 2}));
    store.SetMaximumLines(2);  // keeps 8..9
    view->Sync();
    EXPECT_FALSE(view->Selected());
}

TEST_F(PaneViewTest, StartsAfreshWhenTheStoreIsCleared) {
    AppendLines(300);
    view->SetSelection({10, 0}, {20, 2});
    view->ScrollRows(-100);
    store.Clear();
    store.Append("after");
    view->Sync();
    Settle();
    EXPECT_FALSE(view->Selected());
    EXPECT_EQ(view->TopLine(), store.First());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
    view->SelectAll();
    EXPECT_EQ(view->SelectedText(), "after");
}

// ---------------------------------------------------------------- links, menu, zoom

TEST_F(PaneViewTest, ActivatesALinkOnCtrlClickAndEnterButNeverOnATrimmedOne) {
    const LinkId id = store.InternLink("https://example.org/a");
    const LinkSpan links[] = {{4, 8, id}};
    store.Append("see here now", {}, links);
    view->Sync();
    Settle();
    std::vector<std::string> activated;
    {
        PaneView::Hooks hooks;
        hooks.linkActivated = [&](const std::string& target) { activated.push_back(target); };
        view->SetHooks(hooks);
    }
    ASSERT_TRUE(view->LinkAt(CellCentre(5, 0)));
    EXPECT_FALSE(view->LinkAt(CellCentre(1, 0)));
    Click(CellCentre(5, 0));  // no Ctrl: only places the caret
    EXPECT_TRUE(activated.empty());
    Click(CellCentre(5, 0), Qt::ControlModifier);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], "https://example.org/a");
    view->setFocus();
    view->SetCaret({0, 5});
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(activated.size(), 2u);
    // Its line trimmed, the caret lands on another line that has a link at
    // the same byte: Enter must not take it.
    const LinkId other = store.InternLink("https://example.org/b");
    const LinkSpan otherLinks[] = {{0, 8, other}};
    store.Append("elsewhere", {}, otherLinks);
    store.SetMaximumLines(1);
    view->Sync();
    EXPECT_FALSE(view->CaretPlaced());
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(activated.size(), 2u);
}

TEST_F(PaneViewTest, ShowsThePointingHandOverALink) {
    const LinkId id = store.InternLink("https://example.org/");
    const LinkSpan links[] = {{0, 4, id}};
    store.Append("link text", {}, links);
    view->Sync();
    Settle();
    QTest::mouseMove(Viewport(), CellCentre(1, 0));
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(Viewport(), CellCentre(7, 0));
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(PaneViewTest, RefusesPositionsOutsideTheKeptTextAndChangesNothing) {
    AppendLines(10);
    store.SetMaximumLines(5);  // keeps 5..9
    view->Sync();
    view->SetSelection({6, 1}, {7, 2});
    const LineNumber top = view->TopLine();
    struct Case {
        const char* name;
        Position position;
        const char* says;
    };
    const Case cases[] = {
        {"TrimmedLine", {2, 0}, "line 2 is not kept; the store keeps lines 5 to 10"},
        {"LinePastTheEnd", {10, 0}, "line 10 is not kept"},
        {"BytePastTheEnd", {6, 99}, "line 6 has 6 bytes; byte 99 lies past its end"}};
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        const std::vector<std::function<void()>> calls{
            [&] { view->SetCaret(bad.position); },
            [&] {
                view->SetSelection({6, 0}, bad.position);
            },
            [&] { view->ShowPosition(bad.position); },
            [&] {
                view->SetCurrentHighlight(PaneView::Selection{{6, 0}, bad.position});
            }};
        for (const auto& call : calls) {
            try {
                call();
                ADD_FAILURE() << "took it";
            } catch (const platform::ArgumentOutOfRangeException& error) {
                EXPECT_EQ(error.ParamName(), "position");
                EXPECT_NE(std::string(error.what()).find(bad.says), std::string::npos)
                    << error.what();
            }
            ASSERT_TRUE(view->Selected());
            EXPECT_EQ(view->Selected()->from, (Position{6, 1}));
            EXPECT_EQ(view->Selected()->to, (Position{7, 2}));
            EXPECT_EQ(view->TopLine(), top);
        }
    }
}

TEST_F(PaneViewTest, AsksForFoundLinksAndHighlightsOnlyForVisibleText) {
    AppendLines(5000);
    Settle();
    std::vector<LineNumber> asked;
    view->SetHighlights([&](LineNumber line, std::size_t, std::size_t) {
        asked.push_back(line);
        return std::vector<PaneView::ByteRange>{{0, 4}};
    });
    view->SetFoundLinks([&](LineNumber line, std::string_view, std::size_t, std::size_t) {
        asked.push_back(line);
        return std::vector<PaneView::FoundLink>{{0, 4, "file:a.c"}};
    });
    Settle();
    ASSERT_FALSE(asked.empty());
    for (const LineNumber line : asked) {
        EXPECT_GE(line, view->TopLine());
        EXPECT_LE(line, view->TopLine() + static_cast<LineNumber>(view->Rows()) + 1);
    }
    const QImage image = Grab();
    EXPECT_EQ(BackgroundOf(image, 1, 0), QColor(255, 226, 102));
    ASSERT_TRUE(view->LinkAt(CellCentre(1, 0)));
    EXPECT_EQ(view->LinkAt(CellCentre(1, 0))->target, "file:a.c");
}

TEST_F(PaneViewTest, AsksForFoundLinksOnlyAroundTheVisiblePartOfALongLine) {
    std::string line;
    while (line.size() < 100000) {
        line += "word ";
    }
    store.Append(line);
    view->Sync();
    std::size_t asked = 0;  // bytes of the line asked about, summed
    view->SetFoundLinks([&](LineNumber, std::string_view text, std::size_t from, std::size_t to) {
        EXPECT_LE(from, to);
        EXPECT_LE(to, text.size());
        asked += to - from;
        return std::vector<PaneView::FoundLink>{};
    });
    Settle();
    // The cells in view, not the line.
    const auto shown = static_cast<std::size_t>(view->Rows() * view->Columns());
    EXPECT_GT(asked, 0U);
    EXPECT_LE(asked, 2 * shown);
    asked = 0;
    view->SetWrapLines(false);
    Settle();
    EXPECT_GT(asked, 0U);
    EXPECT_LE(asked, 2 * shown);
}

TEST_F(PaneViewTest, AsksTheOwnerForTheContextMenu) {
    store.Append("menu");
    view->Sync();
    std::optional<QPoint> asked;
    {
        PaneView::Hooks hooks;
        hooks.contextMenu = [&](QPoint at) { asked = at; };
        view->SetHooks(hooks);
    }
    QContextMenuEvent event(QContextMenuEvent::Mouse, CellCentre(1, 0),
                            Viewport()->mapToGlobal(CellCentre(1, 0)));
    QApplication::sendEvent(Viewport(), &event);
    ASSERT_TRUE(asked);
    EXPECT_EQ(*asked, Viewport()->mapToGlobal(CellCentre(1, 0)));
}

TEST_F(PaneViewTest, ZoomsWithCtrlKeysAndWheelWithinItsRange) {
    view->setFocus();
    const double width = view->CellWidth();
    QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(view->Zoom(), 1);
    EXPECT_GT(view->CellWidth(), width);
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(view->Zoom(), -1);
    QTest::keyClick(view.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(view->Zoom(), 0);
    QWheelEvent wheel(CellCentre(1, 1), Viewport()->mapToGlobal(CellCentre(1, 1)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &wheel);
    EXPECT_EQ(view->Zoom(), 1);
    view->SetZoom(PaneView::kMostZoom);
    QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(view->Zoom(), PaneView::kMostZoom);
}

TEST_F(PaneViewTest, RefusesAZoomOutOfRangeAndKeepsItsOwn) {
    view->SetZoom(2);
    for (const int steps : {PaneView::kLeastZoom - 1, PaneView::kMostZoom + 1}) {
        try {
            view->SetZoom(steps);
            ADD_FAILURE() << "took " << steps;
        } catch (const platform::ArgumentOutOfRangeException& error) {
            EXPECT_EQ(error.ParamName(), "steps");
            EXPECT_NE(
                std::string(error.what()).find(std::to_string(steps) + " steps are out of range"),
                std::string::npos)
                << error.what();
        }
        EXPECT_EQ(view->Zoom(), 2);
    }
}

TEST_F(PaneViewTest, LeavesTabToTheFocusChain) {
    QWidget window;
    auto* before = new QWidget(&window);
    before->setFocusPolicy(Qt::StrongFocus);
    auto* pane = new PaneView(store, &window);
    auto* after = new QWidget(&window);
    after->setFocusPolicy(Qt::StrongFocus);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
}

}  // namespace
}  // namespace IoPane::pane
