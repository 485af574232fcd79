// SPDX-License-Identifier: MIT
// Buttons, check boxes and shortcuts on a shown form, driven by real mouse
// and key events (offscreen).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Form.h"
#include "platform/forms/Shortcut.h"
#include "platform/forms/TextBox.h"
#include "support/Pump.h"

namespace IoPane::platform::forms {
namespace {

QString AccessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// A shown, active form with a text box, a button and a check box, in that tab order.
class CommandControls : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<Form>();
        form->SetClientSize({400, 120});
        box = std::make_shared<TextBox>();
        box->SetSize({150, 24});
        button = std::make_shared<Button>();
        button->SetText("&Next");
        button->SetLocation({160, 0});
        button->SetSize({80, 24});
        button->SetTabIndex(1);
        check = std::make_shared<CheckBox>();
        check->SetText("Match &case");
        check->SetLocation({250, 0});
        check->SetSize({140, 24});
        check->SetTabIndex(2);
        form->Controls().Add(box);
        form->Controls().Add(button);
        form->Controls().Add(check);
        form->Show();
        QApplication::setActiveWindow(form->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
        box->Focus();
        button->Click += [this](Control& sender, EventArgs&) { clicks.push_back(&sender); };
        check->CheckedChanged +=
            [this](Control&, EventArgs&) { changes.push_back(check->Checked()); };
    }
    void TearDown() override { Application::SetThreadExceptionHandler(nullptr); }

    std::unique_ptr<Form> form;
    std::shared_ptr<TextBox> box;
    std::shared_ptr<Button> button;
    std::shared_ptr<CheckBox> check;
    std::vector<Control*> clicks;
    std::vector<bool> changes;
};

TEST_F(CommandControls, AButtonIsClickedByTheMouse) {
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(clicks, std::vector<Control*>{button.get()});
}

TEST_F(CommandControls, AButtonWithTheKeyboardIsClickedBySpaceAndEnter) {
    QTest::keyClick(box->Widget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button->Widget()) << "Tab reaches the button";
    QTest::keyClick(button->Widget(), Qt::Key_Space);
    QTest::keyClick(button->Widget(), Qt::Key_Return);
    QTest::keyClick(button->Widget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks.size(), 3U);
}

TEST_F(CommandControls, AButtonIsClickedByItsMnemonicFromElsewhereInTheForm) {
    QTest::keyClick(box->Widget(), Qt::Key_N, Qt::AltModifier);
    // Qt shows a mnemonic's click as a press first: the click comes a moment later.
    EXPECT_TRUE(IoPane::testing::PumpUntil([&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks.size(), 1U);
}

TEST_F(CommandControls, ADisabledButtonRaisesNothing) {
    button->SetEnabled(false);
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    button->PerformClick();
    EXPECT_TRUE(clicks.empty());
    button->SetEnabled(true);
    button->PerformClick();
    EXPECT_EQ(clicks.size(), 1U);
}

TEST_F(CommandControls, AButtonIsNamedByItsTextUntilGivenAName) {
    EXPECT_EQ(AccessibleName(button->Widget()), "Next");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button->Widget())->role(), QAccessible::Button);
    button->SetAccessibleName("Next match");
    EXPECT_EQ(AccessibleName(button->Widget()), "Next match");
    EXPECT_EQ(button->AccessibleName(), "Next match");
}

TEST_F(CommandControls, WhatAClickHandlerThrowsGoesToTheThreadExceptionHandler) {
    std::vector<std::string> caught;
    Application::SetThreadExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.emplace_back(e.what());
        }
    });
    button->Click += [](Control&, EventArgs&) { throw std::runtime_error("handler failed"); };
    QTest::mouseClick(button->Widget(), Qt::LeftButton);
    EXPECT_EQ(caught, std::vector<std::string>{"handler failed"});
    EXPECT_EQ(clicks.size(), 1U) << "the handlers before it ran";
}

TEST_F(CommandControls, ACheckBoxIsToggledByTheMouseSpaceAndItsMnemonic) {
    QTest::mouseClick(check->Widget(), Qt::LeftButton);
    EXPECT_TRUE(check->Checked());
    check->Focus();
    QTest::keyClick(check->Widget(), Qt::Key_Space);
    EXPECT_FALSE(check->Checked());
    QTest::keyClick(box->Widget(), Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(IoPane::testing::PumpUntil([&] { return check->Checked(); }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST_F(CommandControls, SetCheckedRaisesOnlyForAChange) {
    check->SetChecked(true);
    check->SetChecked(true);
    check->SetChecked(false);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(static_cast<QCheckBox*>(check->Widget())->isChecked());
}

TEST_F(CommandControls, ACheckBoxIsReadWithItsNameAndState) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(check->Widget());
    EXPECT_EQ(read->text(QAccessible::Name), "Match case");
    EXPECT_EQ(read->role(), QAccessible::CheckBox);
    EXPECT_FALSE(read->state().checked);
    check->SetChecked(true);
    EXPECT_TRUE(read->state().checked);
}

TEST_F(CommandControls, AFormShortcutWorksFromAnyOfItsControls) {
    Shortcut find(*form, "Ctrl+F");
    std::vector<Control*> activated;
    find.Activated += [&](Control& sender, EventArgs&) { activated.push_back(&sender); };
    QTest::keyClick(box->Widget(), Qt::Key_F, Qt::ControlModifier);
    button->Focus();
    QTest::keyClick(button->Widget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(activated, (std::vector<Control*>{form.get(), form.get()}));
    EXPECT_EQ(box->Text(), "") << "the key did not type into the box";
}

TEST_F(CommandControls, AControlsShortcutWorksOnlyWithinIt) {
    Shortcut next(*box, "F3");
    int activated = 0;
    next.Activated += [&](Control&, EventArgs&) { ++activated; };
    QTest::keyClick(box->Widget(), Qt::Key_F3);
    button->Focus();
    QTest::keyClick(button->Widget(), Qt::Key_F3);
    EXPECT_EQ(activated, 1);
}

TEST_F(CommandControls, ADisabledOrDisposedShortcutIsNotRaised) {
    Shortcut find(*form, "Ctrl+F");
    int activated = 0;
    find.Activated += [&](Control&, EventArgs&) { ++activated; };
    find.SetEnabled(false);
    QTest::keyClick(box->Widget(), Qt::Key_F, Qt::ControlModifier);
    find.SetEnabled(true);
    QTest::keyClick(box->Widget(), Qt::Key_F, Qt::ControlModifier);
    find.Dispose();
    QTest::keyClick(box->Widget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(find.Keys(), "Ctrl+F");
}

TEST_F(CommandControls, AShortcutWithoutKeysOrControlIsRefused) {
    EXPECT_THROW(Shortcut(*form, "nonsense"), platform::ArgumentException);
    EXPECT_THROW(Shortcut(*form, ""), platform::ArgumentException);
    box->Dispose();
    EXPECT_THROW(Shortcut(*box, "F3"), platform::ObjectDisposedException);
}

}  // namespace
}  // namespace IoPane::platform::forms
