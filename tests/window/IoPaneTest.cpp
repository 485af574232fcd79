// SPDX-License-Identifier: MIT
// The console window on real widgets (offscreen), driven by real key events
// into the real line edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "platform/forms/Application.h"
#include "platform/io/IOException.h"
#include "platform/io/StreamWriter.h"
#include "support/Bytes.h"
#include "support/FailingStream.h"
#include "support/Keys.h"
#include "support/NamedRows.h"
#include "support/PaneSteps.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/PaneReading.h"
#include "window/ShownPaneTest.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

namespace forms = platform::forms;
using platform::io::TextWriter;
using testing::Text;

// Each test gets a fresh window, shown offscreen.
class IoPaneTest : public testing::ShownPaneTest {
protected:
    void Type(const std::string& text) { testing::TypeText(Box(), QString::fromStdString(text)); }
    std::string InputPipe() { return Text(Access().InStream()->ToArray()); }
};

// A scenario of host calls and user keys (support/PaneSteps.h), and what the
// window shows afterwards.
struct HandOverCase {
    std::string name;
    std::vector<std::string> steps;
    std::string pane;
    std::string inputPipe;
    std::string box;
};

class EnterHandOver : public IoPaneTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(EnterHandOver, ShowsOneWaitingLinePerPressAndPipesTheTypedLine) {
    const HandOverCase& c = GetParam();
    testing::PaneSteps steps(*pane);
    for (const std::string& step : c.steps) {
        steps.Run(step);
    }
    EXPECT_EQ(PaneText(), c.pane);
    EXPECT_EQ(InputPipe(), c.inputPipe);
    EXPECT_EQ(Access().Box().Text(), c.box);
    EXPECT_EQ(Box()->text().toStdString(), c.box);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnterHandOver,
    ::testing::Values(
        HandOverCase{"an_empty_enter_on_a_new_window", {"enter"}, "\n", "\r\n", ""},
        HandOverCase{
            "one_getOS_shows_test_inside", {"getOS", "enter"}, "test inside\n", "\r\n", ""},
        HandOverCase{"two_getOS_show_test_inside_twice",
                     {"getOS", "getOS", "enter", "enter", "enter"},
                     "test inside\ntest inside\n\n",
                     "\r\n\r\n\r\n",
                     ""},
        HandOverCase{"three_lines_one_per_press_then_an_empty_one",
                     {"getOS", "enter", "line:a", "line:b", "line:c", "flush", "enter", "enter",
                      "enter", "enter"},
                     "test inside\na\nb\nc\n\n",
                     "\r\n\r\n\r\n\r\n\r\n",
                     ""},
        HandOverCase{"an_unflushed_line_does_not_show",
                     {"getOS", "enter", "line:short", "enter"},
                     "test inside\n\n",
                     "\r\n\r\n",
                     ""},
        HandOverCase{
            "text_without_a_line_end_shows_alone_and_its_rest_later",
            {"getOS", "enter", "write:half", "flush", "enter", "line: rest", "flush", "enter"},
            "test inside\nhalf\n rest\n",
            "\r\n\r\n\r\n",
            ""},
        HandOverCase{
            "other_keys_change_only_the_box", {"getOS", "type:abc", "backspace"}, "", "", "ab"},
        HandOverCase{"typed_text_goes_to_the_input_pipe_never_to_the_pane",
                     {"getOS", "type:secret", "enter", "type:más €", "enter"},
                     "test inside\n\n",
                     "secret\r\nmás €\r\n",
                     ""}),
    ::IoPane::testing::RowName());

// The designed layout, read back through the controls.
TEST_F(IoPaneTest, LaysOutTheControlsAsDesigned) {
    struct Expected {
        forms::Control* control;
        std::string name;
        forms::Point location;
        forms::Size size;
        int tabIndex;
        std::string text;
    };
    IoPaneTestAccess access = Access();
    const std::vector<Expected> table = {
        {&access.Pane(), "richTextBox1", {12, 26}, {339, 242}, 0, ""},
        {&access.Box(), "textBox1", {12, 290}, {339, 20}, 1, ""},
        {&access.OutHeading(), "label1", {12, 9}, {70, 13}, 2, "Standard Out"},
        {&access.InHeading(), "label2", {9, 274}, {62, 13}, 3, "Standard In"},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.control->Name(), e.name);
        EXPECT_EQ(e.control->Location(), e.location);
        EXPECT_EQ(e.control->Size(), e.size);
        EXPECT_EQ(e.control->TabIndex(), e.tabIndex);
        EXPECT_EQ(e.control->Text(), e.text);
        EXPECT_EQ(e.control->Parent(), pane.get());
    }
    EXPECT_TRUE(access.Pane().ReadOnly());
    EXPECT_TRUE(access.OutHeading().AutoSize());
    EXPECT_TRUE(access.InHeading().AutoSize());

    const auto& controls = pane->Controls();
    ASSERT_EQ(controls.Count(), 4);
    EXPECT_EQ(controls[0]->Name(), "label2");
    EXPECT_EQ(controls[1]->Name(), "label1");
    EXPECT_EQ(controls[2]->Name(), "textBox1");
    EXPECT_EQ(controls[3]->Name(), "richTextBox1");

    EXPECT_EQ(pane->AutoScaleDimensions(), (forms::SizeF{6, 13}));
    EXPECT_EQ(pane->AutoScaleMode(), forms::AutoScaleMode::Font);
    EXPECT_EQ(static_cast<int>(pane->AutoScaleMode()), 1);
    EXPECT_EQ(pane->ClientSize(), (forms::Size{363, 322}));
    EXPECT_FALSE(pane->ControlBox());
    EXPECT_EQ(pane->Name(), "IoPane");
    EXPECT_EQ(pane->Text(), "IoPane");
}

TEST_F(IoPaneTest, OnScreenTheLayoutScalesWithTheFont) {
    const forms::SizeF f = pane->ScaleFactor();
    const QRect paneRect = Access().Pane().Widget()->geometry();
    EXPECT_NEAR(paneRect.x(), 12 * f.Width, 1);
    EXPECT_NEAR(paneRect.width(), 339 * f.Width, 1);
    EXPECT_NEAR(paneRect.height(), 242 * f.Height, 1);
    EXPECT_NEAR(pane->Widget()->width(), 363 * f.Width, 1);
    EXPECT_NEAR(pane->Widget()->height(), 322 * f.Height, 1);
    EXPECT_LT(Access().OutHeading().Widget()->geometry().bottom(), paneRect.top())
        << "the heading sits above the pane";
}

TEST_F(IoPaneTest, TheTitleIsIoPaneAndTheTitleBarHasNoCloseButton) {
    QWidget* window = pane->Widget();
    EXPECT_EQ(window->windowTitle(), "IoPane");
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinMaxButtonsHint);
}

TEST_F(IoPaneTest, TheInputBoxHasTheFocusWhenTheWindowOpens) {
    EXPECT_EQ(pane->Widget()->focusWidget(), Box());
}

TEST_F(IoPaneTest, StartsWithEmptyPipes) {
    for (const auto& stream : {Access().InStream(), Access().OutStream(), Access().ErrStream()}) {
        ASSERT_NE(dynamic_cast<PipedMemoryStream*>(stream.get()), nullptr);
        EXPECT_EQ(stream->Length(), 0);
    }
    EXPECT_EQ(Access().ErrReader()->ReadLine(), std::nullopt);
}

TEST_F(IoPaneTest, EachGetOSWritesTestInsideAndTheWindowKeepsNoReference) {
    auto first = pane->getOS();
    auto second = pane->getOS();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(Text(Access().OutStream()->ToArray()), "test inside\r\ntest inside\r\n");
    second->WriteLine("from the second");
    second->Flush();
    first->WriteLine("from the first");
    first->Flush();
    EXPECT_EQ(Text(Access().OutStream()->ToArray()),
              "test inside\r\ntest inside\r\nfrom the second\r\nfrom the first\r\n");
}

TEST_F(IoPaneTest, AWriterOutlivesTheWindow) {
    auto writer = pane->getOS();
    std::shared_ptr<platform::io::MemoryStream> pipe = Access().OutStream();
    pane->Dispose();
    EXPECT_TRUE(pane->IsDisposed());
    EXPECT_EQ(Access().OutStream(), pipe) << "disposal leaves the pipes alone";
    writer->WriteLine("after dispose");
    writer->Flush();
    pane.reset();
    writer->WriteLine("after destruction");
    writer->Flush();
    EXPECT_EQ(Text(pipe->ToArray()), "test inside\r\nafter dispose\r\nafter destruction\r\n");
}

class FailingComponent : public forms::Component {
protected:
    void Dispose(bool disposing) override {
        Component::Dispose(disposing);
        throw std::runtime_error("component refused");
    }
};

TEST_F(IoPaneTest, DisposalReleasesTheWindowEvenWhenAComponentFails) {
    Access().Components() = std::make_unique<forms::Container>();
    Access().Components()->Add(std::make_shared<FailingComponent>());
    EXPECT_THROW(pane->Dispose(), std::runtime_error);
    EXPECT_TRUE(pane->IsDisposed());
    EXPECT_EQ(pane->Widget(), nullptr);
    EXPECT_TRUE(Access().Box().IsDisposed());
}

TEST_F(IoPaneTest, AFailingHandOverReachesTheEventDispatchAndKeepsTheTypedText) {
    auto refusing = std::make_shared<testing::FailingStream>();
    refusing->failWrites = 1;
    Access().InWriter() = std::make_shared<platform::io::StreamWriter>(refusing);
    std::exception_ptr reported;
    forms::Application::SetThreadExceptionHandler([&](std::exception_ptr e) { reported = e; });
    Type("kept");
    PressEnter();
    forms::Application::SetThreadExceptionHandler(nullptr);
    ASSERT_TRUE(reported);
    EXPECT_THROW(std::rethrow_exception(reported), platform::io::IOException);
    EXPECT_EQ(Access().Box().Text(), "kept");
    EXPECT_EQ(PaneText(), "");
    Access().InWriter()->Flush();
    EXPECT_EQ(Text(refusing->ToArray()), "kept\r\n") << "the line is still held by the writer";
}

TEST_F(IoPaneTest, ThePaneWidgetShowsWhatThePaneHolds) {
    auto writer = pane->getOS();
    writer->WriteLine("ünïcödé ✓");
    writer->Flush();
    PressEnter();
    PressEnter();
    EXPECT_EQ(testing::ShownText(Access().Pane().Widget()), "test inside\nünïcödé ✓\n");
    EXPECT_EQ(PaneText(), "test inside\nünïcödé ✓\n");
}

}  // namespace
}  // namespace IoPane
