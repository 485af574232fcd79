// SPDX-License-Identifier: MIT
// What a form does beyond its designed layout: anchored controls on resize,
// a minimum size, the control that gets the keyboard, Tab stops, labels that
// name controls, and the order assistive technology reads the controls in.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/forms/Form.h"
#include "platform/forms/Label.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/TextBox.h"

namespace IoPane::platform::forms {
namespace {

using platform::ArgumentException;
using platform::ArgumentOutOfRangeException;

// A form of 300 x 200, unscaled, shown offscreen.
class FormLayout : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<Form>();
        form->SetClientSize({300, 200});
    }

    template <class T>
    std::shared_ptr<T> Add(Point at, Size size) {
        auto control = std::make_shared<T>();
        control->SetLocation(at);
        control->SetSize(size);
        form->Controls().Add(control);
        return control;
    }

    std::unique_ptr<Form> form;
};

TEST_F(FormLayout, AnchoredControlsFollowAResizeAndComeBackAtTheDesignedSize) {
    auto fixed = Add<TextBox>({10, 10}, {50, 20});
    auto filling = Add<RichTextBox>({10, 40}, {280, 100});
    auto below = Add<TextBox>({10, 160}, {280, 20});
    filling->SetAnchor(AnchorStyles::Top | AnchorStyles::Bottom | AnchorStyles::Left |
                       AnchorStyles::Right);
    below->SetAnchor(AnchorStyles::Bottom | AnchorStyles::Left | AnchorStyles::Right);
    EXPECT_EQ(fixed->Anchor(), AnchorStyles::Top | AnchorStyles::Left) << "the default";
    form->Show();
    EXPECT_EQ(filling->Widget()->geometry(), QRect(10, 40, 280, 100))
        << "designed size: as designed";
    EXPECT_EQ(below->Widget()->geometry(), QRect(10, 160, 280, 20));

    form->Widget()->resize(400, 260);
    EXPECT_EQ(fixed->Widget()->geometry(), QRect(10, 10, 50, 20));
    EXPECT_EQ(filling->Widget()->geometry(), QRect(10, 40, 380, 160));
    EXPECT_EQ(below->Widget()->geometry(), QRect(10, 220, 380, 20));
    EXPECT_EQ(filling->Size(), (Size{280, 100})) << "the designed values stay";
    EXPECT_EQ(form->ClientSize(), (Size{300, 200}));

    form->Widget()->resize(300, 200);
    EXPECT_EQ(filling->Widget()->geometry(), QRect(10, 40, 280, 100));
    EXPECT_EQ(below->Widget()->geometry(), QRect(10, 160, 280, 20));
}

TEST_F(FormLayout, ChangingTheAnchorOfAShownControlMovesItAtOnce) {
    auto box = Add<TextBox>({10, 10}, {50, 20});
    form->Show();
    form->Widget()->resize(340, 230);
    box->SetAnchor(AnchorStyles::Bottom | AnchorStyles::Right);
    EXPECT_EQ(box->Widget()->geometry(), QRect(50, 40, 50, 20));
}

TEST_F(FormLayout, TheMinimumSizeHoldsForTheUserAndIsScaledLikeTheClientSize) {
    form->SetMinimumSize({120, 80});
    EXPECT_EQ(form->MinimumSize(), (Size{120, 80}));
    EXPECT_EQ(form->Widget()->minimumSize(), QSize(120, 80));
    form->Show();
    form->Widget()->resize(50, 50);
    EXPECT_EQ(form->Widget()->size(), QSize(120, 80));

    const SizeF font = form->CurrentAutoScaleDimensions();
    form->SetAutoScaleDimensions({font.Width / 2, font.Height / 2});
    form->SetAutoScaleMode(AutoScaleMode::Font);
    EXPECT_EQ(form->Widget()->minimumSize(), QSize(240, 160));
}

TEST_F(FormLayout, ANegativeMinimumSizeIsRefusedAndChangesNothing) {
    form->SetMinimumSize({120, 80});
    for (const Size bad : {Size{-1, 80}, Size{120, -1}}) {
        try {
            form->SetMinimumSize(bad);
            ADD_FAILURE() << "accepted " << bad.Width << " x " << bad.Height;
        } catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.ParamName(), "size");
            EXPECT_NE(std::string(e.what()).find("negative"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(form->MinimumSize(), (Size{120, 80}));
    EXPECT_EQ(form->Widget()->minimumSize(), QSize(120, 80));
}

TEST_F(FormLayout, TheActiveControlGetsTheKeyboardWhenTheFormIsShown) {
    auto first = Add<TextBox>({10, 10}, {50, 20});
    auto second = Add<TextBox>({10, 40}, {50, 20});
    second->SetTabIndex(1);
    form->SetActiveControl(second.get());
    EXPECT_EQ(form->ActiveControl(), second.get());
    form->Show();
    EXPECT_EQ(form->Widget()->focusWidget(), second->Widget());
    form->SetActiveControl(first.get());
    EXPECT_EQ(form->Widget()->focusWidget(), first->Widget()) << "a shown form moves it at once";
}

TEST_F(FormLayout, AnActiveControlFromElsewhereIsRefused) {
    auto mine = Add<TextBox>({10, 10}, {50, 20});
    form->SetActiveControl(mine.get());
    TextBox stray;
    stray.SetName("stray");
    try {
        form->SetActiveControl(&stray);
        ADD_FAILURE() << "accepted a control of no form";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.ParamName(), "control");
        EXPECT_NE(std::string(e.what()).find("'stray' is not a control of the form"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(form->ActiveControl(), mine.get());
    form->SetActiveControl(nullptr);
    EXPECT_EQ(form->ActiveControl(), nullptr);
}

TEST(TabStop, EachKindOfControlDecidesUntilItIsSet) {
    struct Case {
        std::string name;
        std::shared_ptr<Control> control;
        bool tabStop;
        Qt::FocusPolicy policy;
    };
    auto readOnly = std::make_shared<RichTextBox>();
    readOnly->SetReadOnly(true);
    auto editable = std::make_shared<RichTextBox>();
    editable->SetReadOnly(true);
    editable->SetReadOnly(false);
    const std::vector<Case> table = {
        {"a text box", std::make_shared<TextBox>(), true, Qt::StrongFocus},
        {"a label", std::make_shared<Label>(), false, Qt::NoFocus},
        {"a read-only pane", readOnly, false, Qt::ClickFocus},
        {"an editable pane", editable, true, Qt::StrongFocus},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->TabStop(), c.tabStop);
        EXPECT_EQ(c.control->Widget()->focusPolicy(), c.policy);
    }
    readOnly->SetTabStop(true);
    EXPECT_TRUE(readOnly->TabStop());
    EXPECT_EQ(readOnly->Widget()->focusPolicy(), Qt::StrongFocus);
    readOnly->SetReadOnly(false);
    readOnly->SetReadOnly(true);
    EXPECT_EQ(readOnly->Widget()->focusPolicy(), Qt::StrongFocus) << "what was set stays";
    auto box = std::make_shared<TextBox>();
    box->SetTabStop(false);
    EXPECT_EQ(box->Widget()->focusPolicy(), Qt::ClickFocus) << "clicks still reach it";
    auto label = std::make_shared<Label>();
    label->SetTabStop(true);
    EXPECT_EQ(label->Widget()->focusPolicy(), Qt::NoFocus) << "a label never takes the keyboard";
}

TEST(LabelBuddy, ALabelNamesItsBuddyWithoutHoldingIt) {
    Form form;
    auto label = std::make_shared<Label>();
    auto box = std::make_shared<TextBox>();
    label->SetText("Name");
    form.Controls().Add(label);
    form.Controls().Add(box);
    label->SetBuddy(box);
    EXPECT_EQ(label->Buddy(), box);
    EXPECT_EQ(static_cast<QLabel*>(label->Widget())->buddy(), box->Widget());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box->Widget())->text(QAccessible::Name),
              "Name");
    label->SetBuddy(nullptr);
    EXPECT_EQ(static_cast<QLabel*>(label->Widget())->buddy(), nullptr);

    auto passing = std::make_shared<TextBox>();
    label->SetBuddy(passing);
    passing.reset();
    EXPECT_EQ(label->Buddy(), nullptr) << "the label keeps no hold on its buddy";
}

TEST(LabelBuddy, ALabelCannotNameItself) {
    auto label = std::make_shared<Label>();
    auto box = std::make_shared<TextBox>();
    label->SetBuddy(box);
    try {
        label->SetBuddy(label);
        ADD_FAILURE() << "a label named itself";
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.ParamName(), "buddy");
        EXPECT_NE(std::string(e.what()).find("cannot name itself"), std::string::npos);
    }
    EXPECT_EQ(label->Buddy(), box);
}

TEST_F(FormLayout, AssistiveTechnologyReadsTheControlsInTheOrderTheEyeDoes) {
    // Added bottom right first, top left last.
    auto bottomRight = Add<TextBox>({150, 100}, {50, 20});
    auto bottomLeft = Add<TextBox>({10, 100}, {50, 20});
    auto top = Add<Label>({10, 10}, {50, 20});
    const auto order = [&] {
        std::vector<QObject*> objects;
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form->Widget());
        for (int i = 0; i < window->childCount(); ++i) {
            objects.push_back(window->child(i)->object());
            EXPECT_EQ(window->indexOfChild(window->child(i)), i);
        }
        return objects;
    };
    EXPECT_EQ(order(),
              (std::vector<QObject*>{top->Widget(), bottomLeft->Widget(), bottomRight->Widget()}));
    top->SetLocation({10, 150});
    EXPECT_EQ(order(),
              (std::vector<QObject*>{bottomLeft->Widget(), bottomRight->Widget(), top->Widget()}))
        << "the order follows the layout";
    EXPECT_EQ(form->Controls()[0], bottomRight) << "the form's own order is the Add order";
    EXPECT_EQ(bottomRight->Parent(), form.get());
}

}  // namespace
}  // namespace IoPane::platform::forms
