// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "pane/PaneAccessible.h"
#include "pane/PaneView.h"
#include "pane/PaneViewTestAccess.h"
#include "pane/ShownView.h"

namespace IoPane::pane {
namespace {

struct Heard {
    QAccessible::Event type;
    int position;
    QString text;
};
std::vector<Heard>* heard = nullptr;

void Record(QAccessibleEvent* event) {
    if (event->type() == QAccessible::TextInserted) {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        heard->push_back({event->type(), inserted->changePosition(), inserted->textInserted()});
    } else if (event->type() == QAccessible::TextRemoved) {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        heard->push_back({event->type(), removed->changePosition(), removed->textRemoved()});
    }
}

class PaneAccessibleTest : public testing::ShownView {
protected:
    void SetUp() override {
        ShownView::SetUp();
        PaneViewTestAccess::Watch(*view, [this](QAccessibleEvent& event) {
            heard = &events;
            Record(&event);
        });
        QAccessible::setActive(true);
    }
    void TearDown() override {
        heard = nullptr;
        QAccessible::setActive(false);
        ShownView::TearDown();
    }
    QAccessibleInterface* Accessible() const {
        return QAccessible::queryAccessibleInterface(view.get());
    }
    QAccessibleTextInterface* Text() const { return Accessible()->textInterface(); }
    std::vector<Heard> events;
};

TEST_F(PaneAccessibleTest, IsAReadOnlyMultiLineTextAsQtsOwnReadOnlyEditorIs) {
    QPlainTextEdit editor;
    editor.setReadOnly(true);
    QAccessibleInterface* theirs = QAccessible::queryAccessibleInterface(&editor);
    QAccessibleInterface* ours = Accessible();
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(dynamic_cast<PaneAccessible*>(ours), nullptr);
    EXPECT_EQ(ours->role(), theirs->role());
    EXPECT_TRUE(ours->state().readOnly);
    EXPECT_TRUE(ours->state().multiLine);
    EXPECT_EQ(ours->state().readOnly, theirs->state().readOnly);
    EXPECT_NE(ours->textInterface(), nullptr);
    // Text cannot be put in through accessibility.
    EXPECT_EQ(ours->editableTextInterface(), nullptr);
}

TEST_F(PaneAccessibleTest, GivesTheTextWithLineFeedsAndUtf16Offsets) {
    store.Append("h\xc3\xa9llo");
    store.Append("\xf0\x9f\x98\x80 wide \xe4\xb8\xad");
    store.Append("");
    store.Append("last");
    view->Sync();
    const QString whole = QString::fromUtf8(store.Text().c_str());
    EXPECT_EQ(Text()->characterCount(), whole.size());
    EXPECT_EQ(Text()->text(0, Text()->characterCount()), whole);
    EXPECT_EQ(Accessible()->text(QAccessible::Value), whole);
    EXPECT_EQ(Text()->text(6, 8), QString::fromUtf8("\xf0\x9f\x98\x80"));
    int start = 0, end = 0;
    EXPECT_EQ(Text()->textAtOffset(7, QAccessible::CharBoundary, &start, &end),
              QString::fromUtf8("\xf0\x9f\x98\x80"));
    EXPECT_EQ(Text()->textAtOffset(10, QAccessible::WordBoundary, &start, &end), "wide");
    EXPECT_EQ(start, 9);
    EXPECT_EQ(Text()->textAtOffset(10, QAccessible::LineBoundary, &start, &end),
              QString::fromUtf8("\xf0\x9f\x98\x80 wide \xe4\xb8\xad"));
    EXPECT_EQ(Text()->textBeforeOffset(10, QAccessible::LineBoundary, &start, &end),
              QString::fromUtf8("h\xc3\xa9llo"));
    EXPECT_EQ(Text()->textAfterOffset(10, QAccessible::LineBoundary, &start, &end), "");
    EXPECT_EQ(Text()->textAfterOffset(start, QAccessible::LineBoundary, &start, &end), "last");
}

TEST_F(PaneAccessibleTest, ALineAtAnOffsetIsTheWholeLineWrappedOrNot) {
    const std::string longLine(static_cast<std::size_t>(view->Columns()) * 3 + 5, 'q');
    store.Append("top");
    store.Append(longLine);
    store.Append("bottom");
    view->Sync();
    for (const bool wrap : {true, false}) {
        view->SetWrapLines(wrap);
        int start = 0, end = 0;
        const int inside = 4 + view->Columns() * 2 + 1;  // on the wrapped line's third row
        EXPECT_EQ(
            Text()->textAtOffset(inside, QAccessible::LineBoundary, &start, &end).toStdString(),
            longLine);
        EXPECT_EQ(start, 4);
        EXPECT_EQ(end, 4 + static_cast<int>(longLine.size()));
    }
}

TEST_F(PaneAccessibleTest, MatchesWhatIsDrawnForRectanglesAndPoints) {
    store.Append(
        "ab\xe4\xb8\xad"
        "cd");
    store.Append("second");
    view->Sync();
    Settle();
    const QRect wide = Text()->characterRect(2);
    const QPoint origin = Viewport()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(wide.left() - origin.x(), static_cast<int>(std::round(2 * view->CellWidth())));
    EXPECT_NEAR(wide.width(), 2 * view->CellWidth(), 1.0);
    const QRect after = Text()->characterRect(3);
    EXPECT_NEAR(after.left() - origin.x(), 4 * view->CellWidth(), 1.0);
    const QRect second = Text()->characterRect(7);
    EXPECT_EQ(second.top() - origin.y(), view->CellHeight());
    EXPECT_EQ(Text()->offsetAtPoint(Viewport()->mapToGlobal(CellCentre(3, 0))), 2);
    EXPECT_EQ(Text()->offsetAtPoint(Viewport()->mapToGlobal(CellCentre(4, 0))), 3);
    EXPECT_EQ(Text()->offsetAtPoint(Viewport()->mapToGlobal(CellCentre(2, 1))), 8);
}

TEST_F(PaneAccessibleTest, SetsAndReadsTheCaretAndTheSelection) {
    store.Append("first");
    store.Append("second");
    view->Sync();
    Text()->setCursorPosition(8);
    EXPECT_EQ(view->Caret(), (Position{1, 2}));
    EXPECT_EQ(Text()->cursorPosition(), 8);
    Text()->setSelection(0, 2, 9);
    ASSERT_EQ(Text()->selectionCount(), 1);
    int start = 0, end = 0;
    Text()->selection(0, &start, &end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(view->SelectedText(), "rst\nsec");
    Text()->removeSelection(0);
    EXPECT_EQ(Text()->selectionCount(), 0);
}

TEST_F(PaneAccessibleTest, ScrollsToASubstring) {
    AppendLines(500);
    Settle();
    int start = 0, end = 0;
    Text()->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    Text()->scrollToSubstring(0, end);
    EXPECT_EQ(view->TopLine(), 0u);
    EXPECT_FALSE(view->Following());
}

TEST_F(PaneAccessibleTest, AnnouncesNewLinesAsOneInsertOfJustThemAndTrimsAsRemovals) {
    store.SetMaximumLines(5);
    store.Append("one");
    store.Append("two");
    view->Sync();
    Text()->characterCount();  // an assistive technology starts reading
    events.clear();
    store.Append("three");
    store.Append("four");
    view->Sync();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, QAccessible::TextInserted);
    EXPECT_EQ(events[0].position, 7);
    EXPECT_EQ(events[0].text, "\nthree\nfour");
    events.clear();
    store.Append("five");
    store.Append("six");  // trims "one"
    view->Sync();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, QAccessible::TextRemoved);
    EXPECT_EQ(events[0].position, 0);
    EXPECT_EQ(events[0].text.size(), 4);  // "one\n"
    EXPECT_EQ(events[1].type, QAccessible::TextInserted);
    EXPECT_EQ(events[1].text, "\nfive\nsix");
    EXPECT_EQ(events[1].position, Text()->characterCount() - 9);
    EXPECT_EQ(Text()->text(0, Text()->characterCount()), "two\nthree\nfour\nfive\nsix");
    events.clear();
    store.Extend(" more");
    view->Sync();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, " more");
    EXPECT_EQ(events[0].position, Text()->characterCount() - 5);
}

TEST_F(PaneAccessibleTest, TellsARewrittenTailLineAndNothingOfOneRewrittenAsItWas) {
    store.Append("kept");
    store.Append("10%");
    view->Sync();
    Text()->characterCount();
    events.clear();
    store.Replace(1, "10%");  // the same text again: no news
    view->Sync();
    EXPECT_TRUE(events.empty());
    store.Replace(1, "20%");
    view->Sync();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, QAccessible::TextRemoved);
    EXPECT_EQ(events[0].position, 4);
    EXPECT_EQ(events[0].text.size(), 4);  // "\n10%"
    EXPECT_EQ(events[1].type, QAccessible::TextInserted);
    EXPECT_EQ(events[1].position, 4);
    EXPECT_EQ(events[1].text, "\n20%");
}

TEST_F(PaneAccessibleTest, CapsWhatOneFrameAnnounces) {
    Text()->characterCount();
    events.clear();
    store.Append(std::string(5000, 'w'));
    view->Sync();
    events.clear();
    store.Extend("grown");
    AppendLines(1000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_LE(events[0].text.size(), 4096);
    EXPECT_LE(events[0].text.count(QLatin1Char('\n')), 100);
    EXPECT_TRUE(events[0].text.endsWith("line 999"));
    EXPECT_EQ(events[0].position + events[0].text.size(), Text()->characterCount());
}

TEST_F(PaneAccessibleTest, ReadsAnEmptyPaneAsNoText) {
    EXPECT_EQ(Text()->characterCount(), 0);
    EXPECT_EQ(Text()->text(0, -1), "");
    EXPECT_EQ(Text()->cursorPosition(), 0);
    Text()->setCursorPosition(3);
    Text()->setSelection(0, 0, 2);
    Text()->scrollToSubstring(0, 1);
    EXPECT_EQ(Text()->selectionCount(), 0);
    int start = 0, end = 0;
    EXPECT_EQ(Text()->textAtOffset(0, QAccessible::LineBoundary, &start, &end), "");
    EXPECT_EQ(Text()->offsetAtPoint(Viewport()->mapToGlobal(CellCentre(2, 2))), -1);
}

TEST_F(PaneAccessibleTest, KeepsNothingWhileNoAssistiveTechnologyIsActive) {
    Text()->characterCount();
    QAccessible::setActive(false);
    events.clear();
    AppendLines(10);
    EXPECT_TRUE(events.empty());
    QAccessible::setActive(true);
    EXPECT_EQ(Text()->characterCount(),
              static_cast<int>(QString::fromStdString(store.Text()).size()));
}

}  // namespace
}  // namespace IoPane::pane
