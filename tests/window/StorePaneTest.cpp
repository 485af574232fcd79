// SPDX-License-Identifier: MIT
// The window's pane drawn from a line store, through the control that hosts
// it: what the control's calls leave in the store and on screen, links, find
// and the room kept above the find bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pane/LineStore.h"
#include "pane/PaneView.h"
#include "platform/ArgumentException.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/TextSurface.h"
#include "support/NamedRows.h"
#include "support/Pump.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/PaneReading.h"
#include "window/internal/StorePane.h"

namespace IoPane {
namespace {

using platform::forms::RichTextBox;
using platform::forms::TextStyle;
using TextRun = RichTextBox::TextRun;
using namespace std::chrono_literals;
// Rows print by their names, not as raw bytes (which valgrind sees as unset padding).
using ::IoPane::testing::PrintTo;

// Steps done on a pane, in order.
using Step = std::function<void(RichTextBox&)>;

Step Replace(std::size_t length, std::vector<std::string> texts, TextStyle style = {}) {
    return [=](RichTextBox& box) {
        std::vector<TextRun> runs;
        for (const std::string& text : texts) {
            runs.push_back(TextRun{text, style, {}});
        }
        box.ReplaceEnd(length, runs);
    };
}
Step Above(std::string text, TextStyle style = TextStyle::Error) {
    return [=](RichTextBox& box) {
        const TextRun run{text, style, {}};
        box.InsertAboveLastLine(std::span(&run, 1));
    };
}
Step Set(std::string text) {
    return [=](RichTextBox& box) { box.SetText(text); };
}
Step Limit(int lines) {
    return [=](RichTextBox& box) { box.SetMaximumLines(lines); };
}
Step Changes(std::vector<Step> steps) {
    return [=](RichTextBox& box) {
        box.BeginChanges();
        for (const Step& step : steps) {
            step(box);
        }
        box.EndChanges();
    };
}

TextStyle Bold() {
    TextStyle style;
    style.bold = true;
    return style;
}

struct EditCase {
    std::string name;
    std::vector<Step> steps;
    std::string text;  // what the pane reads back
    int lines;         // and the lines it counts
};

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, LeaveTheTextAndLineCount) {
    RichTextBox store(std::make_unique<StorePane>());
    ASSERT_NE(store.Surface(), nullptr);
    for (const Step& step : GetParam().steps) {
        step(store);
    }
    EXPECT_EQ(store.Text(), GetParam().text);
    EXPECT_EQ(store.LineCount(), GetParam().lines);
    EXPECT_EQ(testing::ShownText(store.Widget()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Edits,
    ::testing::Values(
        EditCase{"appends_within_and_across_lines",
                 {Replace(0, {"ab", "c\nd"}), Replace(0, {"e\n"}), Replace(0, {"f"})},
                 "abc\nde\nf",
                 3},
        EditCase{
            "replaces_the_end_inside_a_line", {Set("one\ntwo"), Replace(2, {"en"})}, "one\nten", 2},
        EditCase{"replaces_the_end_across_line_feeds",
                 {Set("one\ntwo\nthree"), Replace(8, {"-\n", "x"})},
                 "one\nt-\nx",
                 3},
        EditCase{"replaces_everything", {Set("one\ntwo\n"), Replace(8, {"new"})}, "new", 1},
        EditCase{
            "replaces_just_a_line_feed", {Set("one\n"), Replace(1, {" more\n"})}, "one more\n", 1},
        EditCase{"inserts_errors_above_the_line_in_progress",
                 {Set("done\nhalf"), Above("bad\nworse\n"), Replace(0, {" way\n"})},
                 "done\nbad\nworse\nhalf way\n",
                 4},
        EditCase{"inserts_errors_into_an_empty_pane", {Above("bad\n")}, "bad\n", 1},
        EditCase{"inserts_errors_after_a_whole_line", {Set("a\n"), Above("bad\n")}, "a\nbad\n", 2},
        EditCase{"trims_to_the_limit_counting_an_open_line_as_one",
                 {Limit(2), Replace(0, {"1\n2\n3\n"}), Replace(0, {"4"})},
                 "3\n4",
                 2},
        EditCase{"trims_at_once_when_the_limit_goes_down",
                 {Set("1\n2\n3\n4\n"), Limit(3)},
                 "2\n3\n4\n",
                 3},
        EditCase{"trims_what_errors_add", {Limit(2), Set("a\nb"), Above("e1\ne2\n")}, "e2\nb", 2},
        EditCase{"keeps_styles_and_links_of_what_is_kept",
                 {Replace(0, {"plain "}, Bold()), Replace(0, {"tail\n"}), Replace(3, {"x\n"})},
                 "plain tax\n",
                 1},
        EditCase{"gathers_changes_into_one",
                 {Changes({Set("a\nb"), Replace(1, {"c\n"}), Above("e\n")})},
                 "a\nc\ne\n",
                 3},
        EditCase{"keeps_the_bytes_as_given",
                 {Set("a\tb\r\n\x01"
                      "c")},
                 "a\tb\r\n\x01"
                 "c",
                 2},
        EditCase{"trims_by_line_feeds_not_line_separators",
                 {Limit(2), Set("a\xE2\x80\xA8"
                                "b\nc\xE2\x80\xA8"
                                "d\ne")},
                 "c\xE2\x80\xA8"
                 "d\ne",
                 2},
        EditCase{"clears", {Set("a\nb"), Set("")}, "", 0}),
    testing::RowName{});

TEST(StorePane, RefusesBadEditsAndChangesNothing) {
    RichTextBox store(std::make_unique<StorePane>());
    store.SetText("one\ntwo");
    const std::vector<TextRun> runs{TextRun{"x"}};
    try {
        store.ReplaceEnd(8, runs);
        ADD_FAILURE() << "replacing more than the text was taken";
    } catch (const platform::ArgumentOutOfRangeException& e) {
        EXPECT_NE(std::string(e.what()).find("cannot replace the last 8 bytes of a text of 7"),
                  std::string::npos)
            << e.what();
    }
    const TextRun open{"no line end"};
    EXPECT_THROW(store.InsertAboveLastLine(std::span(&open, 1)), platform::ArgumentException);
    EXPECT_THROW(store.SetMaximumLines(-1), platform::ArgumentOutOfRangeException);
    EXPECT_EQ(store.Text(), "one\ntwo");
    EXPECT_EQ(store.LineCount(), 2);
}

TEST(StorePane, KeepsIllFormedTextAsTheReplacementCharacter) {
    RichTextBox store(std::make_unique<StorePane>());
    store.SetText(
        "a\xff"
        "b\n\xe2\x82");
    store.ReplaceEnd(0, std::vector<TextRun>{TextRun{"\xc3(", {}, {}}});
    EXPECT_EQ(store.Text(),
              "a\uFFFD"
              "b\n\uFFFD\uFFFD(");
    EXPECT_EQ(store.LineCount(), 2);
}

TEST(StorePane, RefusesAControlWithoutASurface) {
    try {
        RichTextBox box{std::unique_ptr<platform::forms::TextSurface>()};
        ADD_FAILURE() << "a control without a surface was made";
    } catch (const platform::ArgumentException& e) {
        EXPECT_NE(std::string(e.what()).find("a surface must be given"), std::string::npos)
            << e.what();
    }
}

TEST(StorePane, KeepsErrorLinesFlaggedAndStylesAsRunsInTheStore) {
    auto surface = std::make_unique<StorePane>();
    StorePane& pane = *surface;
    RichTextBox store(std::move(surface));
    const TextRun styled[] = {TextRun{"a "}, TextRun{"bold", Bold()},
                              TextRun{" link\n", {}, "https://example.org/"}};
    store.ReplaceEnd(0, styled);
    store.ReplaceEnd(0, std::vector<TextRun>{TextRun{"open"}});
    store.InsertAboveLastLine(std::vector<TextRun>{TextRun{"failed\n", TextStyle::Error}});
    const pane::LineStore& lines = pane.Store();
    ASSERT_EQ(lines.Count(), 3U);
    const pane::LineNumber first = lines.First();
    EXPECT_EQ(lines.Flags(first) & pane::kErrorLine, 0);
    EXPECT_EQ(lines.Text(first + 1), "failed");
    EXPECT_NE(lines.Flags(first + 1) & pane::kErrorLine, 0);
    EXPECT_EQ(lines.Text(first + 2), "open");
    const auto runs = lines.StylesIn(first, 2, 6);
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(runs.front().style.bold);
    const auto links = lines.LinksIn(first, 0, lines.Text(first).size());
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(links[0].start, 6U);
    EXPECT_EQ(lines.LinkTarget(links[0].link), "https://example.org/");
}

TEST(StorePane, IsTheWindowsPaneAndShowsTheHandedOverLines) {
    IoPane window;
    window.Show();
    IoPaneTestAccess access(window);
    QWidget* widget = access.Pane().Widget();
    auto* view = dynamic_cast<pane::PaneView*>(widget);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<StorePane*>(access.Pane().Surface()), nullptr);
    auto out = window.getOS();
    out->WriteLine("ünïcödé ✓");
    out->Flush();
    auto* box = access.Box().Widget();
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(access.Pane().Text(), "test inside\nünïcödé ✓\n");
    EXPECT_EQ(testing::ShownText(widget), "test inside\nünïcödé ✓\n");
    // The rows and columns reported are the view's.
    int rows = 0;
    int columns = 0;
    window.setTerminalSizeHandler([&](int r, int c) {
        rows = r;
        columns = c;
    });
    EXPECT_EQ(rows, view->Rows());
    EXPECT_EQ(columns, view->Columns());
    EXPECT_GT(rows, 1);
    EXPECT_GT(columns, 1);
}

// A link found in the text and a program's own link, as the pane and a click give them.
struct LinkCase {
    std::string name;
    std::string before;  // the text in front of the link on its line
    std::vector<TextRun> runs;
    platform::forms::Link link;
};

class LinksOnTheStorePane : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinksOnTheStorePane, AreFoundWhereDrawnAndActivatedByCtrlClick) {
    IoPane window;
    window.Show();
    IoPaneTestAccess access(window);
    auto* view = dynamic_cast<pane::PaneView*>(access.Pane().Widget());
    ASSERT_NE(view, nullptr);
    access.Pane().ReplaceEnd(0, GetParam().runs);
    QCoreApplication::processEvents();
    const pane::LineStore& store = view->Store();
    const pane::Position at{store.First(), GetParam().before.size() + 1};
    const QRect cell = view->CellRect(at);
    ASSERT_FALSE(cell.isEmpty());
    const QPoint inPane = view->viewport()->mapTo(view, cell.center());
    EXPECT_EQ(access.Pane().LinkAt(platform::forms::Point{inPane.x(), inPane.y()}),
              std::optional(GetParam().link));
    const QPoint before =
        view->viewport()->mapTo(view, view->CellRect({store.First(), 0}).center());
    if (!GetParam().before.empty()) {
        EXPECT_EQ(access.Pane().LinkAt(platform::forms::Point{before.x(), before.y()}),
                  std::nullopt);
    }
    std::vector<platform::forms::Link> activated;
    window.linkActivated +=
        [&](platform::forms::Control&, platform::forms::LinkActivatedEventArgs& e) {
            activated.push_back(e.GetLink());
        };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    EXPECT_EQ(activated, std::vector{GetParam().link});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinksOnTheStorePane,
    ::testing::Values(LinkCase{"a_url_in_the_text",
                               "see ",
                               {TextRun{"see https://example.org/x now\n", {}, {}}},
                               {platform::forms::Link::Kind::Url, "https://example.org/x", 0, 0}},
                      LinkCase{"a_place_in_a_file",
                               "",
                               {TextRun{"src/a.c:12:3: error\n", {}, {}}},
                               {platform::forms::Link::Kind::FilePlace, "src/a.c", 12, 3}},
                      LinkCase{
                          "a_programs_own_link",
                          "go ",
                          {TextRun{"go ", {}, {}}, TextRun{"here", {}, "https://example.org/own"},
                           TextRun{"\n", {}, {}}},
                          {platform::forms::Link::Kind::Url, "https://example.org/own", 0, 0}}),
    testing::RowName{});

TEST(StorePane, CopiesExactlyItsTextWhateverTheLinesHold) {
    IoPane window;
    window.Show();
    IoPaneTestAccess access(window);
    auto* view = dynamic_cast<pane::PaneView*>(access.Pane().Widget());
    ASSERT_NE(view, nullptr);
    // A line separator inside a line, a line far longer than a screen, a
    // character beyond the BMP, a carriage return kept as a byte.
    const std::string longLine(15000, 'x');
    const std::string text =
        "one\ntwo \xE2\x80\xA8 separated\r\n" + longLine + "\n\xF0\x9F\x98\x80 end";
    access.Pane().SetText(text);
    QCoreApplication::processEvents();
    const auto copied = [&] {
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text().toStdString();
    };
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(copied(), text);
    const pane::LineNumber first = view->Store().First();
    // From inside the line with the separator to the end; from the start
    // into the middle of the long line.
    view->SetSelection({first + 1, 2}, {first + 3, 8});
    EXPECT_EQ(copied(), text.substr(text.find("two") + 2));
    view->SetSelection({first, 0}, {first + 2, 9000});
    EXPECT_EQ(copied(), text.substr(0, text.find('x') + 9000));
}

TEST(StorePane, KeepsItsRowsAboveTheOpenFindBar) {
    IoPane window;
    window.Show();
    IoPaneTestAccess access(window);
    auto* view = dynamic_cast<pane::PaneView*>(access.Pane().Widget());
    ASSERT_NE(view, nullptr);
    const int rowsBefore = view->Rows();
    window.openFind();
    QCoreApplication::processEvents();
    QWidget* bar = nullptr;
    for (QWidget* child : view->parentWidget()->findChildren<QWidget*>()) {
        if (child->isVisible() && child != view && !view->isAncestorOf(child) &&
            child->geometry().intersects(view->geometry()) &&
            child->parentWidget() == view->parentWidget()) {
            bar = child->geometry().top() > view->geometry().top() ? child : bar;
        }
    }
    ASSERT_NE(bar, nullptr) << "no find bar over the pane";
    const QRect shown = view->viewport()->geometry().translated(view->geometry().topLeft());
    EXPECT_LE(shown.bottom(), bar->geometry().top());
    EXPECT_LT(view->Rows(), rowsBefore);
}

// Searches from code, in order, and the text each selects ("" for none found).
struct FindCase {
    std::string name;
    std::string pattern;
    platform::forms::FindOptions options;
    std::vector<bool> forward;
    std::vector<std::string> selected;
};

class FindsInTurn : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindsInTurn, SelectingEachMatchAsTheWindowIsAsked) {
    IoPane window;
    window.Show();
    IoPaneTestAccess access(window);
    auto* view = dynamic_cast<pane::PaneView*>(access.Pane().Widget());
    ASSERT_NE(view, nullptr);
    access.Pane().SetText("a1 x\nplain\nb a2 A3\nlast a4");
    std::vector<std::string> selected;
    for (const bool forward : GetParam().forward) {
        const bool found = forward ? window.findNext(GetParam().pattern, GetParam().options)
                                   : window.findPrevious(GetParam().pattern, GetParam().options);
        selected.push_back(found ? view->SelectedText() : "");
    }
    EXPECT_EQ(selected, GetParam().selected);
    EXPECT_EQ(access.Pane().Text(), "a1 x\nplain\nb a2 A3\nlast a4");
}

platform::forms::FindOptions Regex(bool matchCase = true) {
    platform::forms::FindOptions options;
    options.regularExpression = true;
    options.matchCase = matchCase;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindsInTurn,
    ::testing::Values(
        FindCase{"forward_round_past_the_end",
                 "a\\d",
                 Regex(),
                 {true, true, true, true, true},
                 {"a1", "a2", "a4", "a1", "a2"}},
        FindCase{"backward_round_past_the_start",
                 "a\\d",
                 Regex(),
                 {false, false, false},
                 {"a4", "a2", "a1"}},
        FindCase{"either_case", "A\\d", Regex(false), {true, true, true}, {"a1", "a2", "A3"}},
        FindCase{"a_literal", "plain", {}, {true, true}, {"plain", "plain"}},
        FindCase{"nothing_found", "absent", {}, {true, false}, {"", ""}},
        FindCase{"an_invalid_pattern_finds_nothing", "(", Regex(), {true}, {""}}),
    testing::RowName{});

}  // namespace
}  // namespace IoPane
