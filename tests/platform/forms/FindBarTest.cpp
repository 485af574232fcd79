// SPDX-License-Identifier: MIT
// The find bar on its own in a shown form: typed into, driven by its keys and
// buttons, and read as assistive technology reads it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/FindBar.h"
#include "platform/forms/Form.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/internal/AccessibilityEvents.h"
#include "support/Keys.h"
#include "support/NamedRows.h"
#include "support/Pump.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;

// What the bar told its owner, in order.
enum class Told { SearchChanged, Next, Previous, Closed };

// A shown, active form holding a text box (where the keyboard goes back to)
// and a find bar below it.
class FindBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<Form>();
        form->SetClientSize({900, 100});
        elsewhere = std::make_shared<TextBox>();
        elsewhere->SetSize({200, 24});
        bar = std::make_shared<FindBar>();
        bar->SetLocation({0, 40});
        bar->SetSize({900, 0});
        bar->SetTabIndex(1);
        form->Controls().Add(elsewhere);
        form->Controls().Add(bar);
        form->Show();
        QApplication::setActiveWindow(form->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
        bar->SearchChanged +=
            [this](Control& sender, EventArgs&) { Tell(sender, Told::SearchChanged); };
        bar->FindNext += [this](Control& sender, EventArgs&) { Tell(sender, Told::Next); };
        bar->FindPrevious += [this](Control& sender, EventArgs&) { Tell(sender, Told::Previous); };
        bar->Closed += [this](Control& sender, EventArgs&) { Tell(sender, Told::Closed); };
        bar->Open();
        told.clear();
        SetAccessibilityWatcher([this](QObject* object, QAccessible::Event event) {
            updates.emplace_back(object, event);
        });
    }
    void TearDown() override { SetAccessibilityWatcher(nullptr); }

    void Tell(Control& sender, Told what) {
        EXPECT_EQ(&sender, bar.get());
        told.push_back(what);
    }
    QWidget* Box() const { return bar->SearchBox().Widget(); }

    std::unique_ptr<Form> form;
    std::shared_ptr<TextBox> elsewhere;
    std::shared_ptr<FindBar> bar;
    std::vector<Told> told;
    std::vector<std::pair<QObject*, QAccessible::Event>>
        updates;  // what assistive technology is told
};

TEST_F(FindBarTest, OpeningGivesTheSearchBoxTheKeyboardWithItsTextSelected) {
    bar->SetSearchText("needle");
    elsewhere->Focus();
    bar->Open();
    EXPECT_EQ(QApplication::focusWidget(), Box());
    EXPECT_EQ(static_cast<QLineEdit*>(Box())->selectedText(), "needle");
    EXPECT_TRUE(bar->IsOpen());
}

TEST_F(FindBarTest, TypingTellsTheOwnerAtEveryKey) {
    IoPane::testing::TypeText(Box(), QStringLiteral("nä"));
    QTest::keyClick(Box(), Qt::Key_Backspace);
    EXPECT_EQ(told,
              (std::vector<Told>{Told::SearchChanged, Told::SearchChanged, Told::SearchChanged}));
    EXPECT_EQ(bar->SearchText(), "n");
}

struct KeyCase {
    std::string name;
    bool fromButton;  // pressed with a button holding the keyboard instead of the box
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Told told;
};

class FindBarKeys : public FindBarTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(FindBarKeys, TellTheOwnerWhatToDo) {
    QWidget* target = GetParam().fromButton ? bar->MatchCaseBox().Widget() : Box();
    target->setFocus();
    QTest::keyClick(target, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(told, std::vector<Told>{GetParam().told});
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FindBarKeys,
    ::testing::Values(
        KeyCase{"enter_finds_the_next", false, Qt::Key_Return, Qt::NoModifier, Told::Next},
        KeyCase{"keypad_enter_finds_the_next", false, Qt::Key_Enter, Qt::KeypadModifier,
                Told::Next},
        KeyCase{"shift_enter_finds_the_previous", false, Qt::Key_Return, Qt::ShiftModifier,
                Told::Previous},
        KeyCase{"f3_finds_the_next", false, Qt::Key_F3, Qt::NoModifier, Told::Next},
        KeyCase{"shift_f3_finds_the_previous", false, Qt::Key_F3, Qt::ShiftModifier,
                Told::Previous},
        KeyCase{"f3_anywhere_in_the_bar", true, Qt::Key_F3, Qt::NoModifier, Told::Next},
        KeyCase{"shift_f3_anywhere_in_the_bar", true, Qt::Key_F3, Qt::ShiftModifier,
                Told::Previous},
        KeyCase{"escape_closes", false, Qt::Key_Escape, Qt::NoModifier, Told::Closed},
        KeyCase{"escape_anywhere_in_the_bar_closes", true, Qt::Key_Escape, Qt::NoModifier,
                Told::Closed}),
    ::IoPane::testing::RowName());

TEST_F(FindBarTest, EnterOnAButtonClicksThatButton) {
    bar->PreviousButton().Focus();
    QTest::keyClick(bar->PreviousButton().Widget(), Qt::Key_Return);
    EXPECT_EQ(told, std::vector<Told>{Told::Previous});
}

TEST_F(FindBarTest, TheButtonsTellTheOwnerAndCloseCloses) {
    QTest::mouseClick(bar->NextButton().Widget(), Qt::LeftButton);
    QTest::mouseClick(bar->PreviousButton().Widget(), Qt::LeftButton);
    QTest::mouseClick(bar->CloseButton().Widget(), Qt::LeftButton);
    EXPECT_EQ(told, (std::vector<Told>{Told::Next, Told::Previous, Told::Closed}));
    EXPECT_FALSE(bar->IsOpen());
    bar->Close();
    EXPECT_EQ(told.size(), 3U) << "closing a closed bar tells nothing";
}

TEST_F(FindBarTest, TheOptionsTellTheOwnerAndReadBack) {
    QTest::mouseClick(bar->MatchCaseBox().Widget(), Qt::LeftButton);
    bar->WholeWordBox().Focus();
    QTest::keyClick(bar->WholeWordBox().Widget(), Qt::Key_Space);
    QTest::keyClick(Box(), Qt::Key_X, Qt::AltModifier);  // Regular e&xpression
    EXPECT_TRUE(IoPane::testing::PumpUntil([&] { return bar->Options().regularExpression; }));
    EXPECT_EQ(bar->Options(), (FindOptions{true, true, true}));
    EXPECT_EQ(told, (std::vector<Told>(3, Told::SearchChanged)));
    bar->SetOptions({false, true, false});
    EXPECT_EQ(bar->Options(), (FindOptions{false, true, false}));
    EXPECT_EQ(told.size(), 4U) << "setting several options tells once";
    bar->SetOptions({false, true, false});
    EXPECT_EQ(told.size(), 4U) << "setting the same options tells nothing";
}

// Alt and an option's underlined letter, pressed twice while typing.
struct OptionKeyCase {
    std::string name;
    Qt::Key key;
    FindOptions once;
};

class FindBarOptionKeys : public FindBarTest,
                          public ::testing::WithParamInterface<OptionKeyCase> {};

TEST_P(FindBarOptionKeys, ToggleTheOptionAndLeaveTheKeyboardInTheSearchBox) {
    QTest::keyClicks(Box(), "ne");
    QTest::keyClick(Box(), GetParam().key, Qt::AltModifier);
    EXPECT_EQ(bar->Options(), GetParam().once);
    EXPECT_EQ(QApplication::focusWidget(), Box());
    QTest::keyClicks(QApplication::focusWidget(), "ed");
    QTest::keyClick(QApplication::focusWidget(), GetParam().key, Qt::AltModifier);
    EXPECT_EQ(bar->Options(), FindOptions{});
    EXPECT_EQ(QApplication::focusWidget(), Box());
    EXPECT_EQ(bar->SearchText(), "need") << "typing goes on where it was";
    EXPECT_EQ(std::count(told.begin(), told.end(), Told::SearchChanged), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Options, FindBarOptionKeys,
    ::testing::Values(OptionKeyCase{"match_case", Qt::Key_C, {.matchCase = true}},
                      OptionKeyCase{"whole_word", Qt::Key_W, {.wholeWord = true}},
                      OptionKeyCase{"regular_expression", Qt::Key_X, {.regularExpression = true}}),
    ::IoPane::testing::RowName());

TEST_F(FindBarTest, AStatusTooLongForItsRoomIsElidedReadWholeAndKeepsTheHeight) {
    const int height = bar->Widget()->height();
    auto* label = static_cast<QLabel*>(bar->StatusLabel().Widget());
    std::string longStatus = "Invalid pattern:";
    while (longStatus.size() < 400) {
        longStatus += " far too long";
    }
    bar->SetStatus(longStatus);
    QCoreApplication::processEvents();
    const QString whole = QString::fromStdString(longStatus);
    EXPECT_EQ(bar->Status(), longStatus);
    EXPECT_NE(label->text(), whole);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), whole);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), whole);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_TRUE(bar->Widget()->rect().contains(label->geometry()));
    for (QWidget* part : {Box(), bar->PreviousButton().Widget(), bar->NextButton().Widget(),
                          bar->CloseButton().Widget(), bar->RegularExpressionBox().Widget()}) {
        EXPECT_FALSE(label->geometry().intersects(part->geometry()));
    }
    EXPECT_EQ(bar->Widget()->height(), height);

    bar->SetStatus("3 of 17");
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text(), "3 of 17");
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_EQ(bar->Widget()->height(), height);
}

TEST_F(FindBarTest, TabGoesThroughEveryPartLeftToRight) {
    Box()->setFocus();
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> wanted = {Box(),
                                          bar->MatchCaseBox().Widget(),
                                          bar->WholeWordBox().Widget(),
                                          bar->RegularExpressionBox().Widget(),
                                          bar->PreviousButton().Widget(),
                                          bar->NextButton().Widget(),
                                          bar->CloseButton().Widget()};
    EXPECT_EQ(visited, wanted);
    for (std::size_t i = 1; i < visited.size(); ++i) {
        EXPECT_GT(visited[i]->mapTo(form->Widget(), QPoint()).x(),
                  visited[i - 1]->mapTo(form->Widget(), QPoint()).x())
            << "left to right";
    }
}

TEST_F(FindBarTest, EveryPartHasAnAccessibleName) {
    const std::vector<std::pair<QWidget*, QString>> parts = {
        {Box(), "Find"},
        {bar->MatchCaseBox().Widget(), "Match case"},
        {bar->WholeWordBox().Widget(), "Whole word"},
        {bar->RegularExpressionBox().Widget(), "Regular expression"},
        {bar->PreviousButton().Widget(), "Previous"},
        {bar->NextButton().Widget(), "Next"},
        {bar->CloseButton().Widget(), "Close find bar"}};
    for (const auto& [widget, name] : parts) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), name);
        EXPECT_EQ(widget->focusPolicy(), Qt::StrongFocus) << name.toStdString();
    }
}

TEST_F(FindBarTest, TheStatusIsShownAndAnnouncedWhenItChanges) {
    bar->SetStatus("3 of 17");
    QWidget* label = bar->StatusLabel().Widget();
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
    EXPECT_EQ(read->text(QAccessible::Name), "3 of 17");
    EXPECT_EQ(bar->Status(), "3 of 17");
    const auto announced = [&] {
        return std::count(updates.begin(), updates.end(),
                          std::pair<QObject*, QAccessible::Event>{label, QAccessible::NameChanged});
    };
    EXPECT_GE(announced(), 1);
    const auto before = announced();
    bar->SetStatus("3 of 17");
    EXPECT_EQ(announced(), before) << "the same status again is not announced again";
    bar->SetStatus("Invalid pattern: missing closing parenthesis at offset 1");
    EXPECT_GT(announced(), before);
    EXPECT_EQ(read->text(QAccessible::Name),
              "Invalid pattern: missing closing parenthesis at offset 1");
    EXPECT_TRUE(told.empty()) << "the owner's status tells the owner nothing";
}

TEST_F(FindBarTest, ClosingLetsTheOwnerGiveTheKeyboardBack) {
    bar->Closed += [this](Control&, EventArgs&) { elsewhere->Focus(); };
    QTest::keyClick(Box(), Qt::Key_Escape);
    EXPECT_FALSE(bar->IsOpen());
    EXPECT_EQ(QApplication::focusWidget(), elsewhere->Widget());
    QTest::keyClick(elsewhere->Widget(), Qt::Key_F3);
    EXPECT_EQ(told, std::vector<Told>{Told::Closed}) << "a closed bar takes no keys";
}

TEST_F(FindBarTest, SettingTheTextTellsTheOwner) {
    bar->SetSearchText("needle");
    EXPECT_EQ(static_cast<QLineEdit*>(Box())->text(), "needle");
    EXPECT_EQ(told, std::vector<Told>{Told::SearchChanged});
}

}  // namespace
}  // namespace IoPane::platform::forms
