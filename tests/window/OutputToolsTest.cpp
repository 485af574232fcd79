// SPDX-License-Identifier: MIT
// Working with the output through the window, as a user does, with real keys
// and clicks: find, the pane's menu, save, links, following, wrap and zoom.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/ContextMenu.h"
#include "platform/forms/FindBar.h"
#include "platform/forms/Label.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/internal/DialogCalls.h"
#include "platform/forms/internal/TextSearch.h"
#include "platform/io/IOException.h"
#include "platform/io/internal/SaveCalls.h"
#include "support/Keys.h"
#include "support/NamedRows.h"
#include "support/PaneSteps.h"
#include "support/Pump.h"
#include "window/ShownPaneTest.h"
#include "window/internal/StorePane.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
namespace forms = platform::forms;
using forms::FindOptions;

class OutputToolsTest : public testing::ShownPaneTest {
protected:
    void SetUp() override {
        ShownPaneTest::SetUp();
        QApplication::setActiveWindow(pane->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane->Widget()));
    }

    // The pane's widget, a scroll area whose viewport draws the lines.
    QAbstractScrollArea* PaneWidget() {
        auto* area = qobject_cast<QAbstractScrollArea*>(Access().Pane().Widget());
        EXPECT_NE(area, nullptr) << "the pane is no scroll area";
        return area;
    }
    QWidget* View() { return PaneWidget()->viewport(); }
    forms::FindBar& Bar() { return Access().Tools().Bar(); }
    QLineEdit* SearchBox() { return static_cast<QLineEdit*>(Bar().SearchBox().Widget()); }
    forms::RichTextBox& Pane() { return Access().Pane(); }
    StorePane& Surface() {
        auto* surface = dynamic_cast<StorePane*>(Pane().Surface());
        if (surface == nullptr) {
            throw std::logic_error("the pane is not drawn from a line store");
        }
        return *surface;
    }
    QAccessibleTextInterface* Accessible() {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(PaneWidget());
        EXPECT_NE(accessible, nullptr);
        EXPECT_NE(accessible->textInterface(), nullptr);
        return accessible->textInterface();
    }

    // Lines through the pipe, shown as the mode shows them: live, or one per Enter.
    void Show(const std::vector<std::string>& lines, bool live) {
        testing::PaneSteps steps(*pane);
        if (live) {
            steps.Run("live:on");
        }
        auto out = pane->getOS();
        if (!live) {
            PressEnter();  // "test inside"
        }
        for (const std::string& line : lines) {
            out->WriteLine(line);
            out->Flush();
            if (!live) {
                PressEnter();
            }
        }
        testing::PaneSteps::Settle();
    }

    void Paint() {
        // Live output draws at most once a frame: wait for the frame to be drawn.
        EXPECT_TRUE(testing::PumpUntil([this] { return View()->updatesEnabled(); }));
        View()->repaint();
        QCoreApplication::processEvents();
    }

    bool FindDone() {
        return testing::PumpUntil([this] { return Pane().GetFindStatus().complete; });
    }

    std::string Selected() {
        Pane().Copy();
        return QGuiApplication::clipboard()->text().toStdString();
    }

    // The matches drawn highlighted, read from the pixels where the pane
    // says each character is drawn: each stretch of neighbouring characters
    // filled in one colour other than the base (a cell's fill is the colour
    // most of its edge shows, which a glyph inside it does not change). The
    // selection's colour counts only while the selection is the current
    // match, which it covers.
    int Highlights() {
        Paint();
        const QImage image = View()->grab().toImage();
        QAccessibleTextInterface* text = Accessible();
        const QString shown = text->text(0, text->characterCount());
        const qreal ratio = image.devicePixelRatio();
        const QRgb base = Base(image);
        const QPalette::ColorGroup group =
            PaneWidget()->hasFocus() ? QPalette::Active : QPalette::Inactive;
        const QRgb selection = PaneWidget()->palette().color(group, QPalette::Highlight).rgb();
        const bool selectionIsAMatch = Pane().GetFindStatus().current > 0;
        int count = 0;
        bool running = false;  // a stretch goes on, filled in `run`
        QRgb run = base;
        QRect last;
        // The characters from the view's top left to its bottom right.
        const QRect inside = View()->rect().adjusted(1, 1, -2, -2);
        const int first = std::max(0, text->offsetAtPoint(View()->mapToGlobal(inside.topLeft())));
        const int end = text->offsetAtPoint(View()->mapToGlobal(inside.bottomRight()));
        const int stop = end < 0 ? static_cast<int>(shown.size())
                                 : std::min(static_cast<int>(shown.size()), end + 1);
        for (int offset = first; offset < stop; ++offset) {
            const QRect global = text->characterRect(offset);
            if (shown[offset] == '\n' || global.isEmpty()) {
                running = false;
                continue;
            }
            const QRect cell(View()->mapFromGlobal(global.topLeft()) * ratio,
                             global.size() * ratio);
            QHash<QRgb, int> edge;
            for (int x = cell.left(); x <= cell.right(); ++x) {
                ++edge[image.pixel(x, cell.top())];
                ++edge[image.pixel(x, cell.bottom())];
            }
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                ++edge[image.pixel(cell.left(), y)];
                ++edge[image.pixel(cell.right(), y)];
            }
            const QRgb fill = std::max_element(edge.begin(), edge.end()).key();
            const bool next = running && run == fill && cell.top() == last.top() &&
                              std::abs(cell.left() - last.right() - 1) <= 1;
            if (!next && fill != base && (fill != selection || selectionIsAMatch)) {
                ++count;
            }
            running = true;
            run = fill;
            last = cell;
        }
        return count;
    }

    // The colour most of the pane's bottom row shows: its base.
    static QRgb Base(const QImage& image) {
        QHash<QRgb, int> seen;
        for (int x = 0; x < image.width(); ++x) {
            ++seen[image.pixel(x, image.height() - 1)];
        }
        return std::max_element(seen.begin(), seen.end()).key();
    }

    // Whether `piece` is drawn underlined: a line of pixels runs unbroken
    // under all its characters, which glyphs alone never make.
    bool Underlined(const QString& piece) {
        Paint();
        QAccessibleTextInterface* text = Accessible();
        const int offset = static_cast<int>(text->text(0, text->characterCount()).indexOf(piece));
        if (offset < 0) {
            ADD_FAILURE() << piece.toStdString() << " is not in the pane";
            return false;
        }
        const QRect first = text->characterRect(offset);
        const QRect last = text->characterRect(offset + static_cast<int>(piece.size()) - 1);
        if (first.isEmpty() || last.top() != first.top()) {
            ADD_FAILURE() << piece.toStdString() << " is not shown on one row";
            return false;
        }
        const QImage image = View()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRgb base = Base(image);
        const QPoint from = View()->mapFromGlobal(first.topLeft()) * ratio;
        const int right = static_cast<int>(View()->mapFromGlobal(last.topRight()).x() * ratio);
        for (int y = from.y(); y < from.y() + static_cast<int>(first.height() * ratio); ++y) {
            bool unbroken = true;
            for (int x = from.x(); x < right && unbroken; ++x) {
                unbroken = image.pixel(x, y) != base;
            }
            if (unbroken) {
                return true;
            }
        }
        return false;
    }

    // The middle of the first character of `piece`, where the pane draws it.
    QPoint PointOf(const QString& piece) {
        QAccessibleTextInterface* text = Accessible();
        const int offset = static_cast<int>(text->text(0, text->characterCount()).indexOf(piece));
        EXPECT_GE(offset, 0) << piece.toStdString() << " is not in the pane";
        const QRect cell = text->characterRect(offset);
        EXPECT_FALSE(cell.isEmpty()) << piece.toStdString() << " is not shown";
        return View()->mapFromGlobal(cell.center());
    }

    // Opens the pane's menu from the keyboard and chooses an item by its keys.
    QMenu* OpenMenuByKeyboard() {
        Access().Pane().Focus();
        QTest::keyClick(PaneWidget(), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = static_cast<QMenu*>(Access().Tools().Menu().Widget());
        EXPECT_TRUE(menu->isVisible());
        return menu;
    }
    void Choose(QMenu* menu, const QString& text) {
        for (int guard = 0; guard < 30; ++guard) {
            if (menu->activeAction() != nullptr &&
                menu->activeAction()->text().remove('&') == text) {
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
            QTest::keyClick(menu, Qt::Key_Down);
        }
        ADD_FAILURE() << "no item " << text.toStdString();
    }
    // The mouse moving over the view with no button down.
    void Hover(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, View()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(View(), &move);
    }
    QStringList VisibleItems(QMenu* menu) {
        QStringList items;
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator()) {
                items << action->text().remove('&');
            }
        }
        return items;
    }
};

TEST_F(OutputToolsTest, ClosedAndUnusedNothingOfItShows) {
    Show({"some output", "https://example.com/x"}, true);
    Paint();
    EXPECT_FALSE(Bar().IsOpen());
    EXPECT_FALSE(Access().Tools().FollowButton().Shown());
    EXPECT_EQ(View()->height(), PaneWidget()->height() - 2 * PaneWidget()->frameWidth() -
                                    (PaneWidget()->horizontalScrollBar()->isVisible()
                                         ? PaneWidget()->horizontalScrollBar()->height()
                                         : 0));
    EXPECT_EQ(Pane().GetFindStatus(), forms::RichTextBox::FindStatus{});
}

struct OpenCase {
    std::string name;
    bool fromPane;
};

class FindOpens : public OutputToolsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(FindOpens, WithCtrlFAndEscapeGivesTheKeyboardBack) {
    Show({"alpha", "beta"}, false);
    QWidget* from = GetParam().fromPane ? static_cast<QWidget*>(PaneWidget()) : Box();
    from->setFocus();
    const QRect paneBefore = PaneWidget()->geometry();
    const int viewBefore = View()->height();
    QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Bar().IsOpen());
    EXPECT_EQ(QApplication::focusWidget(), SearchBox());
    EXPECT_EQ(PaneWidget()->geometry(), paneBefore) << "the pane keeps the designed layout";
    EXPECT_LT(View()->height(), viewBefore) << "the view keeps room for the bar";
    const QRect bar = Bar().Widget()->geometry();
    EXPECT_GE(bar.top(), paneBefore.top());
    EXPECT_LE(bar.bottom(), paneBefore.bottom()) << "the bar is over the bottom of the pane";
    QTest::keyClick(SearchBox(), Qt::Key_Escape);
    EXPECT_FALSE(Bar().IsOpen());
    EXPECT_EQ(QApplication::focusWidget(), from);
    EXPECT_EQ(View()->height(), viewBefore);
}

INSTANTIATE_TEST_SUITE_P(From, FindOpens,
                         ::testing::Values(OpenCase{"the_box", false}, OpenCase{"the_pane", true}),
                         ::IoPane::testing::RowName());

TEST_F(OutputToolsTest, TypingFindsAsItGoesAndTheKeysStepRoundTheEnds) {
    Show({"a needle", "hay", "another needle", "hay"}, true);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    testing::TypeText(SearchBox(), "needle");
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Bar().Status(), "1 of 2");
    EXPECT_EQ(Selected(), "needle");
    EXPECT_EQ(Highlights(), 2) << "every match in view is drawn";
    const std::vector<std::pair<std::pair<Qt::Key, Qt::KeyboardModifiers>, std::string>> steps = {
        {{Qt::Key_Return, Qt::NoModifier}, "2 of 2"},
        {{Qt::Key_F3, Qt::NoModifier}, "1 of 2"},     // round past the end
        {{Qt::Key_F3, Qt::ShiftModifier}, "2 of 2"},  // round past the start
        {{Qt::Key_Return, Qt::ShiftModifier}, "1 of 2"},
    };
    for (const auto& [key, status] : steps) {
        QTest::keyClick(SearchBox(), key.first, key.second);
        EXPECT_EQ(Bar().Status(), status);
        EXPECT_EQ(Selected(), "needle");
    }
    testing::TypeText(SearchBox(), "x");
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Bar().Status(), "No matches");
    EXPECT_EQ(Highlights(), 0);
}

// The pane's find against a plain search of Text(), line by line, with
// QRegularExpression doing what each option means.
std::size_t ReferenceCount(const std::string& text, const std::string& pattern,
                           FindOptions options) {
    QString expression = options.regularExpression
                             ? QString::fromStdString(pattern)
                             : QRegularExpression::escape(QString::fromStdString(pattern));
    if (options.wholeWord) {
        expression = "(?<![\\p{L}\\p{N}_])(?:" + expression + ")(?![\\p{L}\\p{N}_])";
    }
    const QRegularExpression regex(expression, options.matchCase
                                                   ? QRegularExpression::NoPatternOption
                                                   : QRegularExpression::CaseInsensitiveOption);
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto matches = regex.globalMatch(QString::fromStdString(line));
        while (matches.hasNext()) {
            matches.next();
            ++count;
        }
    }
    return count;
}

struct OptionsCase {
    std::string name;
    std::string pattern;
    FindOptions options;
};

class FindOptionsMatch : public OutputToolsTest,
                         public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(FindOptionsMatch, WhatAPlainSearchOfTheTextFinds) {
    const OptionsCase& c = GetParam();
    Show({"Error: disk full", "error in item 12345", "errors: 3", "ERROR at 00042",
          "terror_error error", "Éclair éclair", "line 5", "no match here"},
         true);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    Bar().SetOptions(c.options);
    testing::TypeText(SearchBox(), QString::fromStdString(c.pattern));
    ASSERT_TRUE(FindDone());
    const std::size_t expected = ReferenceCount(PaneText(), c.pattern, c.options);
    EXPECT_EQ(Pane().GetFindStatus().matches, expected);
    EXPECT_EQ(static_cast<std::size_t>(Highlights()), expected) << "all lines are in view";
    EXPECT_EQ(Bar().Status(), expected == 0 ? "No matches" : "1 of " + std::to_string(expected));
}

constexpr FindOptions kCase{.matchCase = true};
constexpr FindOptions kWord{.wholeWord = true};
constexpr FindOptions kRegex{.regularExpression = true};

INSTANTIATE_TEST_SUITE_P(
    Options, FindOptionsMatch,
    ::testing::Values(OptionsCase{"any_case", "error", {}},
                      OptionsCase{"match_case", "error", kCase},
                      OptionsCase{"whole_word", "error", kWord},
                      OptionsCase{"whole_word_and_case", "Error", {true, true, false}},
                      OptionsCase{"non_ascii_any_case", "éclair", {}},
                      OptionsCase{"regex_digits", "\\b[0-9]{5}\\b", kRegex},
                      OptionsCase{"regex_anchors_see_a_line", "^line 5$", kRegex},
                      OptionsCase{"regex_any_case", "^error", kRegex},
                      OptionsCase{"regex_whole_word", "err\\w*", {false, true, true}},
                      OptionsCase{"nothing", "absent", {}}),
    ::IoPane::testing::RowName());

TEST_F(OutputToolsTest, AnInvalidPatternSaysSoAndFindsNothing) {
    Show({"a (bracket", "more"}, true);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    Bar().SetOptions(kRegex);
    testing::TypeText(SearchBox(), "(");
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Bar().Status().rfind("Invalid pattern", 0), 0U) << Bar().Status();
    EXPECT_EQ(Highlights(), 0);
    QTest::keyClick(SearchBox(), Qt::Key_Return);
    EXPECT_FALSE(Pane().HasSelection());
    EXPECT_FALSE(pane->findNext("(", kRegex));
}

// What a linear-time engine does not take, through the bar and from code:
// the bar says so and nothing is found or selected.
struct UnsupportedCase {
    std::string name;
    std::string pattern;
    std::string status;
};

class FindUnsupported : public OutputToolsTest,
                        public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(FindUnsupported, SaysWhatIsNotSupportedAndFindNextFails) {
    Show({"a line 5", "line 50"}, true);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    Bar().SetOptions(kRegex);
    testing::TypeText(SearchBox(), QString::fromStdString(GetParam().pattern));
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Bar().Status(), GetParam().status);
    EXPECT_EQ(Pane().GetFindStatus().matches, 0U);
    EXPECT_EQ(Highlights(), 0);
    QTest::keyClick(SearchBox(), Qt::Key_Return);
    EXPECT_FALSE(Pane().HasSelection());
    EXPECT_FALSE(pane->findNext(GetParam().pattern, kRegex));
    EXPECT_FALSE(pane->findPrevious(GetParam().pattern, kRegex));
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, FindUnsupported,
    ::testing::Values(
        UnsupportedCase{"lookbehind", "(?<=line )5",
                        "Invalid pattern: look-around such as (?=\u2026) is not supported at "
                        "offset 0"},
        UnsupportedCase{"a_back_reference", "(5)\\1",
                        "Invalid pattern: back-references such as \\1 are not supported at "
                        "offset 3"},
        UnsupportedCase{"a_possessive_quantifier", "line \\d++",
                        "Invalid pattern: possessive quantifiers such as a++ are not supported "
                        "at offset 7"}),
    ::IoPane::testing::RowName());

// Ten thousand lines over which a backtracking engine takes about a minute a
// pattern: every match is counted and the steps reach them.
TEST_F(OutputToolsTest, ACatastrophicPatternIsCountedWholeAndStepsToItsMatches) {
    std::vector<std::string> lines;
    for (int i = 0; i < 10000; ++i) {
        lines.push_back(std::string(30, 'a') + (i % 2 == 0 ? "!" : ""));
    }
    Show(lines, true);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    Bar().SetOptions(kRegex);
    testing::TypeText(SearchBox(), "(a+)+$");
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Pane().GetFindStatus().matches, 5000U);
    EXPECT_TRUE(pane->findNext("(.*a){20}", kRegex));
    EXPECT_EQ(Selected(), std::string(30, 'a'));
    EXPECT_TRUE(pane->findPrevious("(a+)+$", kRegex));
    EXPECT_EQ(Selected(), std::string(30, 'a'));
}

// The bar in a window 758 pixels wide, where the search box once had 55 of them.
class FindBarLayout : public OutputToolsTest {
protected:
    void SetUp() override {
        OutputToolsTest::SetUp();
        pane->Widget()->resize(Width(), 400);
        ASSERT_TRUE(testing::PumpUntil([this] { return pane->Widget()->width() == Width(); }));
        Show({"a line", "another line"}, true);
        QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(Bar().IsOpen());
        QCoreApplication::processEvents();
    }
    virtual int Width() const { return 758; }
    QWidget* BarWidget() { return Bar().Widget(); }
    QLabel* StatusLabel() { return static_cast<QLabel*>(Bar().StatusLabel().Widget()); }
    // The bar's other parts, which the status must not lie under.
    std::vector<QWidget*> OtherParts() {
        return {SearchBox(),
                Bar().MatchCaseBox().Widget(),
                Bar().WholeWordBox().Widget(),
                Bar().RegularExpressionBox().Widget(),
                Bar().PreviousButton().Widget(),
                Bar().NextButton().Widget(),
                Bar().CloseButton().Widget()};
    }
};

TEST_F(FindBarLayout, TheSearchBoxTakesMostOfItsRowsFreeWidth) {
    QWidget* box = SearchBox();
    // The width of the box's row that the other parts in it leave.
    int others = 0;
    int parts = 0;
    for (QWidget* part : OtherParts()) {
        if (part != box && part->isVisible() && part->geometry().top() < box->geometry().bottom() &&
            part->geometry().bottom() > box->geometry().top()) {
            others += part->width();
            ++parts;
        }
    }
    const int free = BarWidget()->contentsRect().width() - others;
    EXPECT_GE(box->width(), free * 9 / 10) << "free " << free << " beside " << parts << " parts";
    EXPECT_GE(box->width(), 20 * box->fontMetrics().averageCharWidth());
    EXPECT_GE(box->width(), BarWidget()->width() / 2);
}

TEST_F(FindBarLayout, AnInvalidPatternsMessageShowsWholeAndTheBarKeepsItsHeight) {
    Bar().SetOptions(kRegex);
    QCoreApplication::processEvents();
    const int height = BarWidget()->height();
    testing::TypeText(SearchBox(), "(");
    ASSERT_TRUE(FindDone());
    QCoreApplication::processEvents();
    const QString status = QString::fromStdString(Bar().Status());
    ASSERT_TRUE(status.startsWith("Invalid pattern: missing closing parenthesis"))
        << Bar().Status();
    QLabel* label = StatusLabel();
    EXPECT_EQ(label->text(), status) << "shown whole";
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(status));
    EXPECT_TRUE(BarWidget()->rect().contains(label->geometry()));
    for (QWidget* part : OtherParts()) {
        EXPECT_FALSE(label->geometry().intersects(part->geometry()))
            << part->accessibleName().toStdString();
    }
    EXPECT_EQ(BarWidget()->height(), height);
    EXPECT_EQ(QApplication::focusWidget(), SearchBox());
}

// From the window's designed width to a wide one: a message too long for its
// place is elided, whole in its tooltip, and lies under no other part.
class FindBarWidths : public FindBarLayout, public ::testing::WithParamInterface<int> {
protected:
    int Width() const override { return GetParam(); }
};

TEST_P(FindBarWidths, ALongMessageLiesUnderNoOtherPartAndKeepsTheHeight) {
    Bar().SetOptions(kRegex);
    QCoreApplication::processEvents();
    const int height = BarWidget()->height();
    testing::TypeText(SearchBox(), "a++");
    ASSERT_TRUE(FindDone());
    QCoreApplication::processEvents();
    const QString status = QString::fromStdString(Bar().Status());
    ASSERT_TRUE(status.startsWith("Invalid pattern: possessive")) << Bar().Status();
    QLabel* label = StatusLabel();
    if (label->text() != status) {
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), status);
    }
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_TRUE(BarWidget()->rect().contains(label->geometry()));
    for (QWidget* part : OtherParts()) {
        EXPECT_FALSE(label->geometry().intersects(part->geometry()))
            << part->accessibleName().toStdString();
        EXPECT_TRUE(BarWidget()->rect().contains(part->geometry()))
            << part->accessibleName().toStdString();
    }
    EXPECT_EQ(BarWidget()->height(), height);
}

INSTANTIATE_TEST_SUITE_P(Widths, FindBarWidths, ::testing::Values(423, 758, 1150));

TEST_F(OutputToolsTest, LiveOutputUpdatesTheMatchesWithoutMovingTheView) {
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        lines.push_back(i % 10 == 0 ? "needle " + std::to_string(i) : "hay " + std::to_string(i));
    }
    Show(lines, true);
    // The user reads further up, then looks for a word.
    PaneWidget()->setFocus();
    QTest::keyClick(PaneWidget(), Qt::Key_Home, Qt::ControlModifier);
    ASSERT_FALSE(Pane().Following());
    QTest::keyClick(PaneWidget(), Qt::Key_F, Qt::ControlModifier);
    testing::TypeText(SearchBox(), "needle");
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Bar().Status(), "1 of 30");
    // The line shown at the top, as a screen reader finds it there.
    const auto top = [this] {
        QAccessibleTextInterface* text = Accessible();
        const int offset = text->offsetAtPoint(View()->mapToGlobal(QPoint(1, 1)));
        int start = 0;
        int end = 0;
        return text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end).toStdString();
    };
    const std::string topBefore = top();
    const int view = PaneWidget()->verticalScrollBar()->value();

    testing::PaneSteps steps(*pane);
    for (const char* step :
         {"getOS", "line:needle new", "line:hay", "line:needle newer", "flush", "settle"}) {
        steps.Run(step);
    }
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Pane().GetFindStatus().matches, 32U);
    EXPECT_EQ(Bar().Status(), "1 of 32");
    // The line in progress is searched again as it changes.
    for (const char* step : {"write:nee", "flush", "settle", "write:dle", "flush", "settle"}) {
        steps.Run(step);
    }
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Pane().GetFindStatus().matches, 33U);
    EXPECT_EQ(Bar().Status(), "1 of 33");
    EXPECT_EQ(top(), topBefore);
    EXPECT_EQ(PaneWidget()->verticalScrollBar()->value(), view);
    // Trimmed lines take their matches with them.
    pane->setMaximumLines(100);
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Pane().GetFindStatus().matches, ReferenceCount(PaneText(), "needle", {}));
    EXPECT_EQ(Pane().GetFindStatus().current, 0U) << "the current match was trimmed";
    EXPECT_FALSE(Pane().Following()) << "nothing of it moved the view";
}

// A line longer than the search takes whole is searched around what is
// shown: each needle in view is drawn highlighted, one stretch for each row
// of it.
TEST_F(OutputToolsTest, TheMatchesInViewOfAVeryLongLineAreDrawn) {
    std::string line;
    while (line.size() < 2 * forms::TextSearch::kLongLineBytes) {
        line += "needle" + std::string(44, '.');
    }
    Pane().SetText(line + "\n");
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    testing::TypeText(SearchBox(), "needle");
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Pane().GetFindStatus().matches, line.size() / 50);
    Paint();
    QAccessibleTextInterface* text = Accessible();
    const QString shown = text->text(0, text->characterCount());
    const QRect inside = View()->rect().adjusted(1, 1, -2, -2);
    const int first = text->offsetAtPoint(View()->mapToGlobal(inside.topLeft()));
    const int last = text->offsetAtPoint(View()->mapToGlobal(inside.bottomRight()));
    ASSERT_GT(first, 1000000) << "the view shows the line's end";
    int rows = 0;
    for (auto at = shown.indexOf("needle", first - 5); at >= 0 && at <= last;
         at = shown.indexOf("needle", at + 1)) {
        QSet<int> tops;
        for (auto c = std::max<qsizetype>(at, first); c < at + 6 && c <= last; ++c) {
            tops.insert(text->characterRect(static_cast<int>(c)).top());
        }
        rows += static_cast<int>(tops.size());
    }
    ASSERT_GT(rows, 2);
    EXPECT_EQ(Highlights(), rows);
}

// A pane too large to count in one go: the bar says what is counted so far
// while the count goes on between events, then the whole count.
TEST_F(OutputToolsTest, ALargePaneIsCountedBetweenEventsAndTheBarSaysSo) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += (i % 5 == 0 ? "needle " : "hay ") + std::to_string(i) + std::string(40, '.') + "\n";
    }
    Pane().SetText(text);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    testing::TypeText(SearchBox(), "needle");
    EXPECT_TRUE(Bar().Status().ends_with(" so far")) << Bar().Status();
    EXPECT_LT(Pane().GetFindStatus().matches, 4000U);
    ASSERT_TRUE(testing::PumpUntil([this] { return !Bar().Status().ends_with(" so far"); }));
    EXPECT_EQ(Pane().GetFindStatus().matches, 4000U);
    // The needle chosen is the first at or after the line shown at the top.
    QAccessibleTextInterface* shown = Accessible();
    int start = 0;
    int end = 0;
    const QString top = shown->textAtOffset(shown->offsetAtPoint(View()->mapToGlobal(QPoint(1, 1))),
                                            QAccessible::LineBoundary, &start, &end);
    const int line = top.section(' ', 1, 1).section('.', 0, 0).toInt();
    const int needle = (line + 4) / 5;
    EXPECT_EQ(Bar().Status(), std::to_string(needle + 1) + " of 4000") << top.toStdString();
    EXPECT_EQ(Selected(), "needle");
}

// The one match of a large pane lies above the view: the search as typed
// goes round to it between events, and shows it when it gets there.
TEST_F(OutputToolsTest, TypingGoesRoundALargePaneBetweenEventsToItsOnlyMatch) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += (i == 10000 ? "needle " : "hay ") + std::to_string(i) + std::string(40, '.') + "\n";
    }
    Pane().SetText(text);
    ASSERT_TRUE(Pane().Following());
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    testing::TypeText(SearchBox(), "needle");
    EXPECT_FALSE(Pane().HasSelection()) << "not found yet";
    EXPECT_FALSE(Pane().GetFindStatus().complete);
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Bar().Status(), "1 of 1");
    EXPECT_EQ(Selected(), "needle");
    EXPECT_FALSE(Pane().Following()) << "the match is shown, far up";
    EXPECT_FALSE(Accessible()->characterRect(static_cast<int>(text.find("needle"))).isEmpty());
    // A pattern found nowhere goes round the whole pane, then lets the
    // selection it made go.
    testing::TypeText(SearchBox(), "x");
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(Bar().Status(), "No matches");
    EXPECT_FALSE(Pane().HasSelection());
}

TEST_F(OutputToolsTest, TheViewTheUserReadsStaysWhileOutputArrives) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
        lines.push_back("needle " + std::to_string(i));
    }
    Show(lines, true);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    testing::TypeText(SearchBox(), "needle 5");
    ASSERT_TRUE(FindDone());
    QTest::keyClick(SearchBox(), Qt::Key_Return);
    ASSERT_FALSE(Pane().Following()) << "showing a match up the pane stops following";
    const int view = PaneWidget()->verticalScrollBar()->value();
    const std::string selected = Selected();
    testing::PaneSteps steps(*pane);
    for (const char* step : {"getOS", "line:needle 5 again", "flush", "settle"}) {
        steps.Run(step);
    }
    ASSERT_TRUE(FindDone());
    EXPECT_EQ(PaneWidget()->verticalScrollBar()->value(), view);
    EXPECT_EQ(Selected(), selected);
    EXPECT_EQ(Pane().GetFindStatus().matches, ReferenceCount(PaneText(), "needle 5", {}));
    EXPECT_TRUE(Access().Tools().FollowButton().Shown());
}

struct CodeFindCase {
    std::string name;
    std::string text;
    FindOptions options;
    bool forward;
    bool found;
    std::string selected;
    bool follows;  // afterwards: the match is in the last lines, or none was found
};

class FindFromCode : public OutputToolsTest, public ::testing::WithParamInterface<CodeFindCase> {};

TEST_P(FindFromCode, SelectsAndShowsTheMatchAsNextDoes) {
    const CodeFindCase& c = GetParam();
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "Enter");
        pane = std::make_unique<IoPane>();
        pane->Show();
        std::vector<std::string> lines;
        for (int i = 0; i < 40; ++i) {
            lines.push_back("line " + std::to_string(i));
        }
        Show(lines, live);
        const bool found =
            c.forward ? pane->findNext(c.text, c.options) : pane->findPrevious(c.text, c.options);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(Pane().HasSelection() ? Selected() : "", c.selected);
        EXPECT_EQ(Pane().Following(), c.follows) << "showing a match up the pane stops following";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FindFromCode,
    ::testing::Values(
        CodeFindCase{"next", "line 3", {}, true, true, "line 3", false},
        // From the caret at the start: round to the last, in "line 39".
        CodeFindCase{"previous_goes_round_to_the_last", "line 3", {}, false, true, "line 3", true},
        CodeFindCase{"anchors_see_one_line", "^line 5$", kRegex, true, true, "line 5", false},
        CodeFindCase{"absent", "needle", {}, true, false, "", true},
        CodeFindCase{"empty", "", {}, true, false, "", true},
        CodeFindCase{"invalid", "(", kRegex, true, false, "", true}),
    ::IoPane::testing::RowName());

TEST_F(OutputToolsTest, ATripleClickSelectsOneLineInBothModes) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "Enter");
        pane = std::make_unique<IoPane>();
        pane->Show();
        std::vector<std::string> lines;
        for (int i = 0; i < 12; ++i) {
            lines.push_back("line " + std::to_string(i));
        }
        Show(lines, live);
        Pane().Follow();
        Paint();
        const QPoint at = PointOf("line 5");
        QTest::mouseDClick(View(), Qt::LeftButton, {}, at);
        QTest::mouseClick(View(), Qt::LeftButton, {}, at);
        EXPECT_EQ(Selected(), "line 5");
    }
}

struct ClearCase {
    std::string name;
    bool live;
};

class ClearFromTheMenu : public OutputToolsTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearFromTheMenu, EmptiesThePaneAndTheLimitCountsFromThere) {
    const bool live = GetParam().live;
    pane->setMaximumLines(200);
    std::vector<std::string> lines;
    for (int i = 0; i < 150; ++i) {
        lines.push_back("before " + std::to_string(i));
    }
    Show(lines, live);
    Choose(OpenMenuByKeyboard(), "Clear");
    EXPECT_EQ(PaneText(), "");
    std::vector<std::string> after;
    for (int i = 0; i < 100; ++i) {
        after.push_back("after " + std::to_string(i));
    }
    auto out = pane->getOS();  // writes "test inside" first
    for (const std::string& line : after) {
        out->WriteLine(line);
        out->Flush();
        if (!live) {
            PressEnter();
        }
    }
    testing::PaneSteps::Settle();
    // Every line since the clear is kept (live output shows "test inside" too).
    EXPECT_EQ(Pane().LineCount(), live ? 101 : 100);
    EXPECT_EQ(PaneText().find("before"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, ClearFromTheMenu,
                         ::testing::Values(ClearCase{"enter", false}, ClearCase{"live", true}),
                         ::IoPane::testing::RowName());

TEST_F(OutputToolsTest, TheMenuHasEveryCommandAndTheLinkOnesOverALink) {
    Show({"plain text here", "see https://example.com/doc for more"}, true);
    QMenu* menu = OpenMenuByKeyboard();
    EXPECT_EQ(VisibleItems(menu),
              (QStringList{"Copy", "Select All", "Find\u2026", "Clear", "Save Output As\u2026",
                           "Wrap Lines", "Zoom In", "Zoom Out", "Reset Zoom"}));
    QTest::keyClick(menu, Qt::Key_Escape);
    // Over the link, by a right-click.
    Pane().Follow();
    Paint();
    const QPoint at = PointOf("example.com");
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, View()->mapToGlobal(at));
    QApplication::sendEvent(View(), &event);
    EXPECT_EQ(VisibleItems(menu).mid(9), (QStringList{"Copy Link", "Open Link"}));
    std::vector<std::string> activated;
    pane->linkActivated +=
        [&](forms::Control&, forms::LinkActivatedEventArgs& e) { activated.push_back(e.Target()); };
    Choose(menu, "Copy Link");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.com/doc");
    QApplication::sendEvent(View(), &event);
    Choose(menu, "Open Link");
    EXPECT_EQ(activated, (std::vector<std::string>{"https://example.com/doc"}));
}

TEST_F(OutputToolsTest, WrapLinesIsOnUntilUnticked) {
    Show({std::string(400, 'w')}, true);
    QMenu* menu = OpenMenuByKeyboard();
    QAction* wrap = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().remove('&') == "Wrap Lines") {
            wrap = action;
        }
    }
    ASSERT_NE(wrap, nullptr);
    EXPECT_TRUE(wrap->isCheckable());
    EXPECT_TRUE(wrap->isChecked());
    // Where the long line starts, drawn at the view's left edge.
    QAccessibleTextInterface* text = Accessible();
    const int start = static_cast<int>(text->text(0, text->characterCount()).indexOf('w'));
    ASSERT_GE(start, 0);
    Choose(menu, "Wrap Lines");
    EXPECT_FALSE(Pane().WordWrap());
    QScrollBar* sideways = PaneWidget()->horizontalScrollBar();
    EXPECT_TRUE(sideways->maximum() > 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sideways->isVisible());
    // The bar's page step, as a click beside its thumb: the line moves left.
    const QRect before = text->characterRect(start);
    ASSERT_FALSE(before.isEmpty());
    sideways->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_GT(sideways->value(), 0);
    Paint();
    EXPECT_TRUE(text->characterRect(start).isEmpty()) << "its start is out of view";
    EXPECT_EQ(text->offsetAtPoint(QPoint(before.left() + 1, before.center().y())),
              start + sideways->value());
    Choose(OpenMenuByKeyboard(), "Wrap Lines");
    EXPECT_TRUE(Pane().WordWrap());
}

struct ZoomCase {
    std::string name;
    bool inBox;
    Qt::Key key;
    int zoom;  // after one press from zoom 2
};

class ZoomKeys : public OutputToolsTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomKeys, WorkInTheBoxAndThePane) {
    const ZoomCase& c = GetParam();
    Pane().SetZoom(2);
    QWidget* target = c.inBox ? static_cast<QWidget*>(Box()) : PaneWidget();
    target->setFocus();
    QTest::keyClick(target, c.key, Qt::ControlModifier);
    EXPECT_EQ(Pane().Zoom(), c.zoom);
    // Without Ctrl the box types them.
    testing::TypeText(Box(), "=-0");
    EXPECT_EQ(Box()->text(), "=-0");
}

INSTANTIATE_TEST_SUITE_P(Keys, ZoomKeys,
                         ::testing::Values(ZoomCase{"in_in_the_box", true, Qt::Key_Equal, 3},
                                           ZoomCase{"out_in_the_box", true, Qt::Key_Minus, 1},
                                           ZoomCase{"reset_in_the_box", true, Qt::Key_0, 0},
                                           ZoomCase{"in_in_the_pane", false, Qt::Key_Equal, 3},
                                           ZoomCase{"out_in_the_pane", false, Qt::Key_Minus, 1},
                                           ZoomCase{"reset_in_the_pane", false, Qt::Key_0, 0}),
                         ::IoPane::testing::RowName());

TEST_F(OutputToolsTest, TheMenuZooms) {
    Choose(OpenMenuByKeyboard(), "Zoom In");
    EXPECT_EQ(Pane().Zoom(), 1);
    Choose(OpenMenuByKeyboard(), "Zoom Out");
    Choose(OpenMenuByKeyboard(), "Zoom Out");
    EXPECT_EQ(Pane().Zoom(), -1);
    Choose(OpenMenuByKeyboard(), "Reset Zoom");
    EXPECT_EQ(Pane().Zoom(), 0);
}

// Saving files through calls that fail where a test says.
class FailingSave : public platform::io::SaveCalls {
public:
    enum class Fail { None, Create, Write };
    explicit FailingSave(Fail fail, std::errc error) : fail_(fail), error_(error) {}

    std::error_code CreateNew(const std::filesystem::path& path, std::FILE*& file) override {
        if (fail_ == Fail::Create) {
            return std::make_error_code(error_);
        }
        return System().CreateNew(path, file);
    }
    std::error_code Write(std::FILE* file, const char* data, std::size_t size) override {
        if (fail_ == Fail::Write) {
            return std::make_error_code(error_);
        }
        return System().Write(file, data, size);
    }
    std::error_code Flush(std::FILE* file) override { return System().Flush(file); }
    std::error_code Close(std::FILE* file) override { return System().Close(file); }
    std::error_code Rename(const std::filesystem::path& from,
                           const std::filesystem::path& to) override {
        return System().Rename(from, to);
    }
    std::error_code Remove(const std::filesystem::path& path) override {
        return System().Remove(path);
    }

private:
    Fail fail_;
    std::errc error_;
};

std::filesystem::path FreshFolder(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("iopane-save-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(OutputToolsTest, SaveOutputWritesThePanesTextAndChangesNothing) {
    Show({"first", "sec\xC3\xB6nd", "third"}, true);
    testing::PaneSteps steps(*pane);
    for (const char* step : {"getOS", "write:open line", "flush", "settle"}) {
        steps.Run(step);
    }
    const auto folder = FreshFolder("ok");
    const std::string before = PaneText();
    pane->saveOutput((folder / "out.txt").string());
    EXPECT_EQ(Contents(folder / "out.txt"), before);
    EXPECT_EQ(PaneText(), before);
    std::filesystem::remove_all(folder);
}

struct SaveFailureCase {
    std::string name;
    FailingSave::Fail fail;
    std::errc error;
    bool missingFolder;
    std::string reason;  // in the message
};

class SaveFails : public OutputToolsTest, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFails, NamingThePathAndTheReasonLeavingNothingBehind) {
    const SaveFailureCase& c = GetParam();
    Show({"some output"}, true);
    const auto folder = FreshFolder(c.name);
    const auto target = c.missingFolder ? folder / "missing" / "out.txt" : folder / "out.txt";
    FailingSave calls(c.fail, c.error);
    Access().SetSaveCalls(&calls);
    const std::string before = PaneText();
    try {
        pane->saveOutput(target.string());
        ADD_FAILURE() << "saved";
    } catch (const platform::io::IOException& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(target.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    Access().SetSaveCalls(nullptr);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no temporary file is left";
    EXPECT_EQ(PaneText(), before);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SaveFails,
    ::testing::Values(SaveFailureCase{"a_folder_that_does_not_exist", FailingSave::Fail::None,
                                      std::errc{}, true, "No such file or directory"},
                      SaveFailureCase{"the_disk_full", FailingSave::Fail::Write,
                                      std::errc::no_space_on_device, false,
                                      "No space left on device"},
                      SaveFailureCase{"no_permission", FailingSave::Fail::Create,
                                      std::errc::permission_denied, false, "Permission denied"}),
    ::IoPane::testing::RowName());

TEST_F(OutputToolsTest, AnEmptyPathIsRefused) {
    EXPECT_THROW(pane->saveOutput(""), platform::ArgumentException);
}

TEST_F(OutputToolsTest, SaveOutputRefusesAFifoAndLeavesItOne) {
    Show({"some output"}, true);
    const auto folder = FreshFolder("fifo");
    const auto target = folder / "fifo";
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    const std::string before = PaneText();
    try {
        pane->saveOutput(target.string());
        ADD_FAILURE() << "saved";
    } catch (const platform::io::IOException& e) {
        EXPECT_EQ(std::string(e.what()), "could not save the output to " + target.string() +
                                             ": it is not a regular file (a FIFO)");
    }
    EXPECT_EQ(std::filesystem::symlink_status(target).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    EXPECT_EQ(PaneText(), before);
    std::filesystem::remove_all(folder);
}

// Dialogs answered by the test.
class AnsweredDialogs : public forms::DialogCalls {
public:
    std::optional<std::string> AskSaveFileName(QWidget* parent, const std::string& title,
                                               const std::string&, const std::string&) override {
        asked.push_back(title);
        parents.push_back(parent);
        return answer;
    }
    void ShowMessage(QWidget*, forms::MessageBoxIcon icon, const std::string& caption,
                     const std::string& text) override {
        messages.push_back({icon, caption, text});
    }

    struct Message {
        forms::MessageBoxIcon icon;
        std::string caption;
        std::string text;
    };
    std::optional<std::string> answer;
    std::vector<std::string> asked;
    std::vector<QWidget*> parents;
    std::vector<Message> messages;
};

TEST_F(OutputToolsTest, SaveOutputAsAsksForAFileAndTellsAFailureInAMessageBox) {
    Show({"saved from the menu"}, true);
    AnsweredDialogs dialogs;
    forms::SetDialogCalls(&dialogs);
    const auto folder = FreshFolder("menu");
    const std::vector<std::pair<std::optional<std::string>, bool>> answers = {
        {std::nullopt, false},                               // cancelled
        {(folder / "out.txt").string(), false},              // saved
        {(folder / "missing" / "out.txt").string(), true}};  // fails
    for (const auto& [answer, fails] : answers) {
        dialogs.answer = answer;
        Choose(OpenMenuByKeyboard(), "Save Output As\u2026");
        EXPECT_EQ(dialogs.messages.size(), fails ? 1U : 0U);
    }
    forms::SetDialogCalls(nullptr);
    EXPECT_EQ(dialogs.asked.size(), 3U);
    EXPECT_EQ(dialogs.parents.front(), pane->Widget());
    EXPECT_EQ(Contents(folder / "out.txt"), PaneText());
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].icon, forms::MessageBoxIcon::Error);
    EXPECT_NE(dialogs.messages[0].text.find((folder / "missing" / "out.txt").string()),
              std::string::npos);
    std::filesystem::remove_all(folder);
}

struct LinkCase {
    std::string name;
    std::string line;
    std::string under;  // where the click lands
    forms::Link link;
};

class LinksActivate : public OutputToolsTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinksActivate, ByCtrlClickAndByEnterAndOpenNothing) {
    const LinkCase& c = GetParam();
    Show({"before", c.line, "after"}, true);
    Paint();
    std::vector<forms::Link> activated;
    pane->linkActivated += [&](forms::Control& sender, forms::LinkActivatedEventArgs& e) {
        EXPECT_EQ(&sender, pane.get());
        activated.push_back(e.GetLink());
    };
    const QPoint at = PointOf(QString::fromStdString(c.under));
    // Drawn as a link: underlined, the pointing hand over it.
    EXPECT_TRUE(Underlined(QString::fromStdString(c.under)));
    EXPECT_FALSE(Underlined("before"));
    Hover(at);
    EXPECT_EQ(View()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(activated.empty()) << "a plain click only places the caret";
    QTest::mouseClick(View(), Qt::LeftButton, Qt::ControlModifier, at);
    ASSERT_EQ(activated.size(), 1U);
    EXPECT_EQ(activated[0], c.link);
    PaneWidget()->setFocus();
    QTest::keyClick(PaneWidget(), Qt::Key_Return);
    ASSERT_EQ(activated.size(), 2U);
    EXPECT_EQ(activated[1], c.link);
    Hover(PointOf("before"));
    EXPECT_EQ(View()->cursor().shape(), Qt::IBeamCursor);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LinksActivate,
    ::testing::Values(LinkCase{"a_url",
                               "see https://example.com/a?b=1.",
                               "example",
                               {forms::Link::Kind::Url, "https://example.com/a?b=1", 0, 0}},
                      LinkCase{"a_place_with_a_column",
                               "src/a.cpp:12:3: error: x",
                               "a.cpp",
                               {forms::Link::Kind::FilePlace, "src/a.cpp", 12, 3}},
                      LinkCase{"a_place_without",
                               "  at ./run.py:7",
                               "run.py",
                               {forms::Link::Kind::FilePlace, "./run.py", 7, 0}}),
    ::IoPane::testing::RowName());

TEST_F(OutputToolsTest, ALongLineWithoutALinkIsLookedAtOnlyAroundTheView) {
    std::string line;
    while (line.size() < 100000) {
        line += "word ";
    }
    Show({line}, true);
    Paint();
    const std::size_t afterPaint = Surface().LinkCharactersExamined();
    EXPECT_GT(afterPaint, 0U);
    EXPECT_LT(afterPaint, 30000U) << "the view and a link's length either side, not the line";
    Hover(QPoint(20, 20));
    const std::size_t hover = Surface().LinkCharactersExamined() - afterPaint;
    EXPECT_LT(hover, 10000U);
    Pane().SetWordWrap(false);
    Paint();
    EXPECT_LT(Surface().LinkCharactersExamined() - afterPaint - hover, 30000U);
}

TEST_F(OutputToolsTest, NewOutputBelowAppearsIsReachableAndFollows) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    Show(lines, true);
    forms::Button& follow = Access().Tools().FollowButton();
    PaneWidget()->setFocus();
    QTest::keyClick(PaneWidget(), Qt::Key_Home, Qt::ControlModifier);
    ASSERT_FALSE(Pane().Following());
    EXPECT_FALSE(follow.Shown()) << "nothing new yet";
    testing::PaneSteps steps(*pane);
    for (const char* step : {"getOS", "line:new", "flush", "settle"}) {
        steps.Run(step);
    }
    ASSERT_TRUE(follow.Shown());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(follow.Widget());
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "New output below: go to the end");
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(pane->Widget());
    EXPECT_GE(window->indexOfChild(button), 0) << "read with the window while shown";
    EXPECT_TRUE(PaneWidget()->geometry().contains(follow.Widget()->geometry()))
        << "at the bottom edge of the pane";
    // Tab from the pane reaches it; Space follows.
    QTest::keyClick(PaneWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), follow.Widget());
    QTest::keyClick(follow.Widget(), Qt::Key_Space);
    EXPECT_TRUE(Pane().Following());
    EXPECT_FALSE(follow.Shown());
    EXPECT_EQ(QApplication::focusWidget(), PaneWidget());
    // A click, and Ctrl+End, follow as well.
    for (const bool byKey : {false, true}) {
        QTest::keyClick(PaneWidget(), Qt::Key_Home, Qt::ControlModifier);
        steps.Run("line:more");
        steps.Run("flush");
        steps.Run("settle");
        ASSERT_TRUE(follow.Shown());
        if (byKey) {
            QTest::keyClick(PaneWidget(), Qt::Key_End, Qt::ControlModifier);
        } else {
            QTest::mouseClick(follow.Widget(), Qt::LeftButton);
        }
        EXPECT_TRUE(Pane().Following());
        EXPECT_FALSE(follow.Shown());
    }
}

TEST_F(OutputToolsTest, EveryPartOfTheBarIsNamedAndOnTheTabPath) {
    Show({"a needle"}, true);
    QTest::keyClick(Box(), Qt::Key_F, Qt::ControlModifier);
    struct Part {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    const std::vector<Part> parts = {
        {SearchBox(), QAccessible::EditableText, "Find"},
        {Bar().MatchCaseBox().Widget(), QAccessible::CheckBox, "Match case"},
        {Bar().WholeWordBox().Widget(), QAccessible::CheckBox, "Whole word"},
        {Bar().RegularExpressionBox().Widget(), QAccessible::CheckBox, "Regular expression"},
        {Bar().PreviousButton().Widget(), QAccessible::Button, "Previous"},
        {Bar().NextButton().Widget(), QAccessible::Button, "Next"},
        {Bar().CloseButton().Widget(), QAccessible::Button, "Close find bar"},
    };
    for (const Part& part : parts) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(part.widget);
        EXPECT_EQ(read->role(), part.role) << part.name.toStdString();
        EXPECT_EQ(read->text(QAccessible::Name), part.name);
    }
    testing::TypeText(SearchBox(), "needle");
    ASSERT_TRUE(FindDone());
    QAccessibleInterface* status =
        QAccessible::queryAccessibleInterface(Bar().StatusLabel().Widget());
    EXPECT_EQ(status->text(QAccessible::Name), "1 of 1");
    // Tab goes through every part, then on to the box; Shift+Tab comes back.
    std::vector<QWidget*> visited;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        visited.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    std::vector<QWidget*> names;
    for (const Part& part : parts) {
        names.push_back(part.widget);
    }
    std::sort(visited.begin(), visited.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(visited, names) << "every part is a Tab stop";
    EXPECT_EQ(QApplication::focusWidget(), Box());
    QTest::keyClick(Box(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(Bar().Widget()->isAncestorOf(QApplication::focusWidget()));
    // Read with the window while open, and not once closed.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(pane->Widget());
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Bar().Widget());
    EXPECT_GE(window->indexOfChild(bar), 0);
    Access().Tools().CloseFind();
    EXPECT_EQ(window->childCount(), 4);
}

}  // namespace
}  // namespace IoPane
