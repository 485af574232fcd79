// SPDX-License-Identifier: MIT
// What stands behind the box: typed lines to a handler, Ctrl+C and Ctrl+D as
// events, the hidden box, the pane's size; and the window as it was without.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "platform/InvalidOperationException.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/TextBox.h"
#include "support/Keys.h"
#include "support/NamedRows.h"
#include "support/OnAnotherThread.h"
#include "support/Pump.h"
#include "window/ShownPaneTest.h"

namespace IoPane::testing {
namespace {

using ::IoPane::testing::PrintTo;

namespace forms = platform::forms;

class InputHooksTest : public ShownPaneTest {
protected:
    void SetUp() override {
        ShownPaneTest::SetUp();
        pane->endOfInput += [this](forms::Control& sender, forms::EventArgs&) {
            EXPECT_EQ(&sender, pane.get());
            events.emplace_back("end");
        };
        pane->interruptRequested += [this](forms::Control& sender, forms::EventArgs&) {
            EXPECT_EQ(&sender, pane.get());
            events.emplace_back("interrupt");
        };
        pane->lineEntered +=
            [this](forms::Control&, forms::EventArgs&) { events.emplace_back("lineEntered"); };
    }
    void Attach() {
        pane->setInputHandler([this](const std::string& line) { lines.push_back(line); });
    }
    QWidget* PaneWidget() { return Access().Pane().Widget(); }
    std::string InPipe() {
        const auto bytes = Access().InStream()->ToArray();
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }

    std::vector<std::string> lines;
    std::vector<std::string> events;
};

TEST_F(InputHooksTest, TypedLinesGoToTheHandlerAndNeitherToThePipeNorThePane) {
    Attach();
    QTest::keyClicks(Box(), "make -j4");
    PressEnter();
    TypeText(Box(), QString::fromUtf8("ünï"));
    PressEnter();
    PressEnter();
    EXPECT_EQ(lines, (std::vector<std::string>{"make -j4", "ünï", ""}));
    EXPECT_EQ(Box()->text(), "");
    EXPECT_EQ(InPipe(), "");
    EXPECT_EQ(PaneText(), "") << "the program's terminal echoes, not the window";
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(pane->hasInputHandler());
}

TEST_F(InputHooksTest, AnEmptyHandlerGivesTheLinesAndKeysBackToTheWindow) {
    Attach();
    pane->setInputHandler({});
    EXPECT_FALSE(pane->hasInputHandler());
    QTest::keyClicks(Box(), "typed");
    PressEnter();
    QTest::keyClick(Box(), Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(Box(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(InPipe(), "typed\r\n");
    EXPECT_EQ(events, std::vector<std::string>{"lineEntered"});
}

// The keys, where the keyboard is, what is selected, and what they raise.
struct KeyCase {
    std::string name;
    bool attached;
    bool inPane;        // the keyboard in the pane, not the box
    bool selectInPane;  // pane text selected
    bool selectInBox;   // box text selected
    Qt::Key key;
    std::vector<std::string> raised;
    std::string clipboard;  // after the key, "" untouched
};

class InputHooksKeys : public InputHooksTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(InputHooksKeys, RaiseTheirEventOnlyWithAHandlerAndNothingSelected) {
    const KeyCase& c = GetParam();
    if (c.attached) {
        Attach();
    }
    Access().Pane().SetText("output line\n");
    Box()->setText("box text");
    QApplication::clipboard()->setText("before");
    if (c.selectInPane) {
        Access().Pane().SelectAll();
    }
    if (c.selectInBox) {
        Box()->selectAll();
    } else {
        Box()->deselect();
    }
    QWidget* target = c.inPane ? PaneWidget() : Box();
    target->setFocus();
    QTest::keyClick(target, c.key, Qt::ControlModifier);
    EXPECT_EQ(events, c.raised);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              c.clipboard.empty() ? "before" : c.clipboard);
    EXPECT_TRUE(lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputHooksKeys,
    ::testing::Values(
        KeyCase{"CtrlDInTheBoxEndsInput", true, false, false, false, Qt::Key_D, {"end"}, ""},
        KeyCase{"CtrlCInTheBoxInterrupts", true, false, false, false, Qt::Key_C, {"interrupt"}, ""},
        KeyCase{"CtrlCInThePaneInterrupts", true, true, false, false, Qt::Key_C, {"interrupt"}, ""},
        KeyCase{"CtrlCInThePaneCopiesItsSelection",
                true,
                true,
                true,
                false,
                Qt::Key_C,
                {},
                "output line\n"},
        KeyCase{"CtrlCInTheBoxCopiesThePanesSelection",
                true,
                false,
                true,
                false,
                Qt::Key_C,
                {},
                "output line\n"},
        KeyCase{"CtrlCInTheBoxCopiesItsOwnSelection",
                true,
                false,
                false,
                true,
                Qt::Key_C,
                {},
                "box text"},
        KeyCase{"CtrlCWithoutAHandlerInThePaneCopiesAsEver",
                false,
                true,
                true,
                false,
                Qt::Key_C,
                {},
                "output line\n"},
        KeyCase{"CtrlCWithoutAHandlerRaisesNothing", false, false, false, false, Qt::Key_C, {}, ""},
        KeyCase{"CtrlDWithoutAHandlerRaisesNothing", false, false, false, false, Qt::Key_D, {}, ""},
        KeyCase{"CtrlDInThePaneIsNoEndOfInput", true, true, false, false, Qt::Key_D, {}, ""},
        KeyCase{"CtrlCInThePaneInterruptsWhateverTheBoxHasSelected",
                true,
                true,
                false,
                true,
                Qt::Key_C,
                {"interrupt"},
                ""}),
    RowName{});

TEST_F(InputHooksTest, AHiddenBoxMasksWhatIsTypedAndRemembersNoLine) {
    EXPECT_FALSE(pane->isInputHidden());
    pane->setInputHidden(true);
    EXPECT_TRUE(pane->isInputHidden());
    EXPECT_EQ(Box()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(Box(), "secret");
    EXPECT_NE(Box()->displayText(), "secret");
    PressEnter();
    EXPECT_TRUE(Access().Box().History().empty());
    pane->setInputHidden(false);
    EXPECT_EQ(Box()->echoMode(), QLineEdit::Normal);
    QTest::keyClicks(Box(), "shown");
    EXPECT_EQ(Box()->displayText(), "shown");
    PressEnter();
    EXPECT_EQ(Access().Box().History(), std::vector<std::string>{"shown"});
}

TEST_F(InputHooksTest, TheSizeHandlerHearsThePanesRowsAndColumnsAtOnceAndOnEachChange) {
    std::vector<std::pair<int, int>> sizes;
    pane->setTerminalSizeHandler([&](int rows, int columns) { sizes.emplace_back(rows, columns); });
    forms::RichTextBox& view = Access().Pane();
    ASSERT_EQ(sizes.size(), 1U);
    EXPECT_EQ(sizes[0], std::make_pair(view.VisibleRows(), view.VisibleColumns()));
    const auto before = sizes[0];
    pane->Widget()->resize(pane->Widget()->width() * 2, pane->Widget()->height() * 2);
    ASSERT_TRUE(PumpUntil([&] { return sizes.back() != before; }));
    EXPECT_GT(sizes.back().first, before.first);
    EXPECT_GT(sizes.back().second, before.second);
    EXPECT_EQ(sizes.back(), std::make_pair(view.VisibleRows(), view.VisibleColumns()));
    pane->setTerminalSizeHandler({});
    const std::size_t heard = sizes.size();
    pane->Widget()->resize(pane->Widget()->width() / 2, pane->Widget()->height() / 2);
    QTest::qWait(50);
    EXPECT_EQ(sizes.size(), heard);
}

TEST_F(InputHooksTest, TheHooksBelongToTheUserInterfaceThread) {
    const auto refused = [&](const std::function<void()>& call, const char* name) {
        const std::string message = RefusalOnAnotherThread(call);
        EXPECT_NE(message.find(name), std::string::npos) << message;
    };
    refused([&] { pane->setInputHandler({}); }, "IoPane::setInputHandler");
    refused([&] { pane->setInputHidden(true); }, "IoPane::setInputHidden");
    refused([&] { pane->setTerminalSizeHandler({}); }, "IoPane::setTerminalSizeHandler");
    EXPECT_FALSE(pane->isInputHidden());
}

}  // namespace
}  // namespace IoPane::testing
