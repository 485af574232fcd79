// SPDX-License-Identifier: MIT
// The form toolkit on real Qt widgets (offscreen), driven by real key events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/Container.h"
#include "platform/forms/Form.h"
#include "platform/forms/Label.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/TextBox.h"
#include "support/Keys.h"
#include "support/NamedRows.h"
#include "support/OnAnotherThread.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;
using platform::ArgumentNullException;
using platform::InvalidOperationException;
using platform::ObjectDisposedException;

QLineEdit* Edit(TextBox& box) {
    return static_cast<QLineEdit*>(box.Widget());
}
QPlainTextEdit* Editor(RichTextBox& pane) {
    return static_cast<QPlainTextEdit*>(pane.Widget());
}

// Each test gets a fresh form holding a text box, shown offscreen.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<Form>();
        box = std::make_shared<TextBox>();
        box->SetSize({200, 20});
        form->SetClientSize({300, 200});
        form->Controls().Add(box);
        form->Show();
        box->KeyPress += [this](Control&, KeyPressEventArgs& e) { typed.push_back(e.KeyChar()); };
    }

    std::unique_ptr<Form> form;
    std::shared_ptr<TextBox> box;
    std::u32string typed;
};

TEST_F(FormsTest, KeyPressReportsEveryCharacterTypingKeyBeforeTheBoxTakesIt) {
    std::u32string textWhenRaised;
    box->KeyPress += [&](Control& sender, KeyPressEventArgs&) {
        EXPECT_EQ(&sender, box.get());
        textWhenRaised += static_cast<char32_t>(box->Text().size());
    };
    QTest::keyClicks(Edit(*box), "aB");
    QTest::keyClick(Edit(*box), Qt::Key_Return);
    QTest::keyClick(Edit(*box), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(Edit(*box), Qt::Key_Left);  // types nothing
    QTest::keyClick(Edit(*box), Qt::Key_Backspace);
    EXPECT_EQ(typed, (std::u32string{U'a', U'B', 13, 13, 8}));
    EXPECT_EQ(textWhenRaised, (std::u32string{0, 1, 2, 2, 2}));
    EXPECT_EQ(box->Text(), "B") << "Backspace removed the character left of the cursor";
}

TEST_F(FormsTest, AHandledKeyStaysOutOfTheBox) {
    box->KeyPress += [](Control&, KeyPressEventArgs& e) { e.SetHandled(e.KeyChar() == U'x'); };
    QTest::keyClicks(Edit(*box), "axb");
    EXPECT_EQ(box->Text(), "ab");
    EXPECT_EQ(typed, U"axb");
}

TEST_F(FormsTest, CtrlWithALetterTypesItsControlCharacter) {
    QTest::keyClick(Edit(*box), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(Edit(*box), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(Edit(*box), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(Edit(*box), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(typed, (std::u32string{3, 4, 26, U'a'}));
}

TEST_F(FormsTest, APasswordBoxMasksTypingCopiesNothingAndRemembersNoLine) {
    box->SetHistoryEnabled(true);
    EXPECT_FALSE(box->UseSystemPasswordChar());
    box->SetUseSystemPasswordChar(true);
    EXPECT_TRUE(box->UseSystemPasswordChar());
    EXPECT_EQ(Edit(*box)->echoMode(), QLineEdit::Password);
    QTest::keyClicks(Edit(*box), "hunter2");
    EXPECT_EQ(box->Text(), "hunter2") << "the box still holds what was typed";
    EXPECT_NE(Edit(*box)->displayText(), "hunter2");
    QApplication::clipboard()->setText("before");
    Edit(*box)->selectAll();
    EXPECT_EQ(box->SelectionLength(), 7);
    QTest::keyClick(Edit(*box), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::keyClick(Edit(*box), Qt::Key_Return);
    EXPECT_TRUE(box->History().empty());
    box->SetUseSystemPasswordChar(false);
    EXPECT_EQ(Edit(*box)->echoMode(), QLineEdit::Normal);
    Edit(*box)->deselect();
    EXPECT_EQ(box->SelectionLength(), 0);
}

TEST_F(FormsTest, APaneRaisesKeyPressAndAHandledKeyStaysOutOfIt) {
    auto pane = std::make_shared<RichTextBox>();
    pane->SetReadOnly(true);
    pane->SetSize({200, 100});
    form->Controls().Add(pane);
    pane->SetText("copy me");
    pane->SelectAll();
    std::u32string seen;
    bool take = false;
    pane->KeyPress += [&](Control& sender, KeyPressEventArgs& e) {
        EXPECT_EQ(&sender, pane.get());
        seen.push_back(e.KeyChar());
        e.SetHandled(take);
    };
    QApplication::clipboard()->setText("before");
    take = true;
    QTest::keyClick(Editor(*pane), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "a handled Ctrl+C copies nothing";
    take = false;
    QTest::keyClick(Editor(*pane), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "copy me");
    QTest::keyClick(Editor(*pane), Qt::Key_X);
    EXPECT_EQ(seen, (std::u32string{3, 3, U'x'}));
    EXPECT_EQ(pane->Text(), "copy me");
}

TEST_F(FormsTest, TextBoxTextFollowsTypingAndClearEmptiesIt) {
    IoPane::testing::TypeText(Edit(*box), QString::fromUtf8("grüße"));
    EXPECT_EQ(box->Text(), "grüße");
    box->Clear();
    EXPECT_EQ(box->Text(), "");
    EXPECT_EQ(Edit(*box)->text(), "");
    box->SetText("set");
    EXPECT_EQ(Edit(*box)->text(), "set");
}

// Lines entered with history on, and what the box remembers of them; Up walks
// back through exactly those, newest first, and stops at the oldest.
struct HistoryCase {
    std::string name;
    std::vector<std::string> entered;
    std::vector<std::string> remembered;
};

// "line <from>" up to "line <to - 1>".
std::vector<std::string> Numbered(int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i < to; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    return lines;
}

class TextBoxHistory : public FormsTest, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(TextBoxHistory, KeepsNonEmptyLinesWithoutImmediateRepeats) {
    box->SetHistoryEnabled(true);
    for (const std::string& line : GetParam().entered) {
        IoPane::testing::TypeText(Edit(*box), QString::fromStdString(line));
        QTest::keyClick(Edit(*box), Qt::Key_Return);
        box->Clear();  // as the window does once it has the line
    }
    const std::vector<std::string>& remembered = GetParam().remembered;
    EXPECT_EQ(box->History(), remembered);
    std::vector<std::string> recalled;
    for (std::size_t i = 0; i <= remembered.size(); ++i) {
        QTest::keyClick(Edit(*box), Qt::Key_Up);
        recalled.push_back(box->Text());
    }
    std::vector<std::string> expected(remembered.rbegin(), remembered.rend());
    expected.push_back(remembered.empty() ? "" : remembered.front());
    EXPECT_EQ(recalled, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextBoxHistory,
    ::testing::Values(
        HistoryCase{"every_line_in_order", {"one", "two", "drei €"}, {"one", "two", "drei €"}},
        HistoryCase{"empty_lines_are_left_out", {"", "one", "", ""}, {"one"}},
        HistoryCase{"only_empty_lines_leave_nothing", {"", ""}, {}},
        HistoryCase{"a_repeat_of_the_newest_is_kept_once",
                    {"one", "one", "two", "two", "two"},
                    {"one", "two"}},
        HistoryCase{"a_line_seen_before_an_other_is_kept_again",
                    {"one", "two", "one"},
                    {"one", "two", "one"}},
        HistoryCase{"a_space_is_not_empty", {" ", " "}, {" "}},
        HistoryCase{"past_the_most_remembered_the_oldest_go", Numbered(0, 1003),
                    Numbered(3, 1003)}),
    ::IoPane::testing::RowName());

TEST_F(FormsTest, AFailingHandlerGoesToTheThreadExceptionHandler) {
    std::string reported;
    Application::SetThreadExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported = e.what();
        }
    });
    box->KeyPress +=
        [](Control&, KeyPressEventArgs&) { throw std::runtime_error("handler broke"); };
    QTest::keyClick(Edit(*box), Qt::Key_Q);
    Application::SetThreadExceptionHandler(nullptr);
    EXPECT_EQ(reported, "handler broke");
    EXPECT_EQ(box->Text(), "q") << "the key still reaches the box";
}

TEST_F(FormsTest, PropertiesReadBackWhatWasSetAndTheWidgetMirrorsThem) {
    box->SetName("box");
    box->SetLocation({5, 7});
    box->SetTabIndex(4);
    EXPECT_EQ(box->Name(), "box");
    EXPECT_EQ(box->Widget()->objectName(), "box");
    EXPECT_EQ(box->Location(), (Point{5, 7}));
    EXPECT_EQ(box->Widget()->geometry(), QRect(5, 7, 200, 20));
    EXPECT_EQ(box->TabIndex(), 4);
    form->SetText("Title");
    EXPECT_EQ(form->Widget()->windowTitle(), "Title");
    EXPECT_EQ(form->Widget()->size(), QSize(300, 200));
}

TEST_F(FormsTest, SuspendedLayoutWaitsForTheLayoutPass) {
    form->SuspendLayout();
    box->SetLocation({40, 50});
    EXPECT_EQ(box->Widget()->pos(), QPoint(0, 0));
    form->ResumeLayout(false);
    EXPECT_EQ(box->Widget()->pos(), QPoint(0, 0));
    form->PerformLayout();
    EXPECT_EQ(box->Widget()->pos(), QPoint(40, 50));
}

TEST_F(FormsTest, AddingAControlLaysItOutAtOnceUnlessLayoutIsSuspended) {
    const SizeF font = form->CurrentAutoScaleDimensions();
    ASSERT_GT(font.Width, 0);
    form->SetAutoScaleDimensions({font.Width / 2, font.Height / 2});
    form->SetAutoScaleMode(AutoScaleMode::Font);
    const auto made = [](Point at) {
        auto control = std::make_shared<TextBox>();
        control->SetLocation(at);
        control->SetSize({30, 10});
        return control;
    };
    const auto added = made({5, 6});
    ASSERT_EQ(added->Widget()->geometry(), QRect(5, 6, 30, 10)) << "no form, no scaling yet";
    form->Controls().Add(added);
    EXPECT_EQ(added->Widget()->geometry(), QRect(10, 12, 60, 20)) << "scaled with the form's font";
    const auto deferred = made({7, 8});
    form->SuspendLayout();
    form->Controls().Add(deferred);
    EXPECT_EQ(deferred->Widget()->geometry(), QRect(7, 8, 30, 10)) << "waits for the layout pass";
    form->ResumeLayout();
    EXPECT_EQ(deferred->Widget()->geometry(), QRect(14, 16, 60, 20));
}

TEST_F(FormsTest, FontScalingMovesTheWidgetsButKeepsTheDesignedValues) {
    const SizeF font = form->CurrentAutoScaleDimensions();
    ASSERT_GT(font.Width, 0);
    form->SetAutoScaleDimensions({font.Width / 2, font.Height / 2});
    form->SetAutoScaleMode(AutoScaleMode::Font);
    box->SetLocation({10, 20});
    EXPECT_EQ(box->Location(), (Point{10, 20}));
    EXPECT_EQ(box->Widget()->geometry(), QRect(20, 40, 400, 40));
    EXPECT_EQ(form->ClientSize(), (Size{300, 200}));
    EXPECT_EQ(form->Widget()->size(), QSize(600, 400));
    form->SetAutoScaleDimensions(font);
    EXPECT_EQ(box->Widget()->geometry(), QRect(10, 20, 200, 20)) << "matching fonts change nothing";
}

TEST_F(FormsTest, WithoutAControlBoxTheTitleBarAsksForNoButtonsAndNoMenu) {
    const auto asked = [&] { return form->Widget()->windowFlags(); };
    EXPECT_TRUE(asked() & Qt::WindowCloseButtonHint);
    form->SetControlBox(false);
    EXPECT_FALSE(form->ControlBox());
    EXPECT_TRUE(asked() & Qt::WindowTitleHint);
    for (Qt::WindowType hint : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint,
                                Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
        EXPECT_FALSE(asked() & hint) << hint;
    }
    EXPECT_TRUE(form->Visible()) << "changing the flags keeps a shown window shown";
}

TEST_F(FormsTest, AWindowManagerCloseRequestClosesAndDisposesTheForm) {
    int closed = 0;
    form->FormClosed += [&](Control&, EventArgs&) { ++closed; };
    QCloseEvent request;
    QApplication::sendEvent(form->Widget(), &request);
    EXPECT_FALSE(form->IsDisposed()) << "closing waits until the event is over";
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(form->IsDisposed());
    EXPECT_TRUE(box->IsDisposed());
    EXPECT_EQ(form->Widget(), nullptr);
    EXPECT_THROW(form->Show(), ObjectDisposedException);
    form->Close();
    EXPECT_EQ(closed, 1) << "a disposed form closes once";
}

TEST_F(FormsTest, RunReturnsWhenTheFormCloses) {
    QTimer::singleShot(0, [this] { form->Close(); });
    Application::Run(*form);
    EXPECT_TRUE(form->IsDisposed());
}

TEST_F(FormsTest, ControlsAddRefusesNullAndControlsThatBelongElsewhere) {
    EXPECT_THROW(form->Controls().Add(nullptr), ArgumentNullException);
    EXPECT_THROW(form->Controls().Add(box), InvalidOperationException);
    Form other;
    EXPECT_THROW(other.Controls().Add(box), InvalidOperationException);
    auto gone = std::make_shared<Label>();
    gone->Dispose();
    EXPECT_THROW(form->Controls().Add(gone), ObjectDisposedException);
    EXPECT_EQ(form->Controls().Count(), 1);
    EXPECT_EQ(form->Controls()[0], box);
    EXPECT_THROW(form->Controls()[1], platform::ArgumentOutOfRangeException);
}

TEST(Forms, ControlsBelongToTheUserInterfaceThread) {
    Label made;  // starts the application on this thread
    const std::string error = IoPane::testing::RefusalOnAnotherThread([] { Label label; });
    EXPECT_NE(error.find("user-interface thread"), std::string::npos) << error;
}

TEST(Forms, LabelWithAutoSizeFitsItsTextOnScreen) {
    Label label;
    label.SetAutoSize(true);
    label.SetSize({5, 5});
    label.SetText("Standard Out");
    EXPECT_EQ(static_cast<QLabel*>(label.Widget())->text(), "Standard Out");
    EXPECT_EQ(label.Size(), (Size{5, 5}));
    EXPECT_EQ(label.Widget()->size(), label.Widget()->sizeHint());
    label.SetAutoSize(false);
    EXPECT_EQ(label.Widget()->size(), QSize(5, 5));
}

TEST(Forms, RichTextBoxReadsBackItsTextAndGrowsByAppending) {
    RichTextBox pane;
    pane.SetReadOnly(true);
    pane.SetText("one\n");
    pane.SetText("one\ntwo\n");
    pane.AppendText("three\n");
    EXPECT_EQ(pane.Text(), "one\ntwo\nthree\n");
    EXPECT_EQ(Editor(pane)->toPlainText(), "one\ntwo\nthree\n");
    pane.SetText("other");
    EXPECT_EQ(Editor(pane)->toPlainText(), "other");
    pane.SetText("");
    EXPECT_EQ(pane.Text(), "");
    EXPECT_EQ(Editor(pane)->toPlainText(), "");
}

TEST(Forms, AReadOnlyPaneIsSelectableFixedWidthAndKeepsNoUndo) {
    RichTextBox pane;
    pane.SetReadOnly(true);
    QPlainTextEdit* editor = Editor(pane);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_TRUE(editor->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(editor->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(editor->isUndoRedoEnabled());
    // Equal advances are what lines up columns; Qt's fixed-pitch flag is
    // false for some fonts that have them.
    const QFontMetricsF metrics(editor->font());
    const qreal advance = metrics.horizontalAdvance(QChar('i'));
    EXPECT_GT(advance, 0);
    for (const QChar c : QStringLiteral("iWm.l0")) {
        EXPECT_EQ(metrics.horizontalAdvance(c), advance) << QString(c).toStdString();
    }
}

TEST(Forms, ThePaneFollowsNewTextOnlyWhenItsViewWasAtTheBottom) {
    RichTextBox pane;
    pane.SetSize({200, 80});
    pane.Widget()->show();
    QScrollBar* bar = Editor(pane)->verticalScrollBar();
    for (int i = 0; i < 50; ++i) {
        pane.AppendText("line " + std::to_string(i) + "\n");
    }
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(3);
    pane.AppendText("more\n");
    EXPECT_EQ(bar->value(), 3) << "a user who scrolled up stays where they are";
    bar->setValue(bar->maximum());
    pane.AppendText("last\n");
    EXPECT_EQ(bar->value(), bar->maximum());
}

class CountingComponent : public Component {
public:
    explicit CountingComponent(int& disposed, bool fail) : disposed_(disposed), fail_(fail) {}

protected:
    void Dispose(bool disposing) override {
        ++disposed_;
        Component::Dispose(disposing);
        if (fail_) {
            throw std::runtime_error("component refused");
        }
    }

private:
    int& disposed_;
    bool fail_;
};

TEST(Forms, ContainerDisposesEveryComponentAndRethrowsTheFirstFailure) {
    int disposed = 0;
    Container container;
    container.Add(std::make_shared<CountingComponent>(disposed, true));
    container.Add(std::make_shared<CountingComponent>(disposed, false));
    EXPECT_THROW(container.Dispose(), std::runtime_error);
    EXPECT_EQ(disposed, 2);
    EXPECT_TRUE(container.Components().empty());
}

}  // namespace
}  // namespace IoPane::platform::forms
