// SPDX-License-Identifier: MIT
// A context menu opened on controls of a shown form by the mouse and the
// keyboard, chosen from with the keyboard, and read as assistive technology
// reads it.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/ContextMenu.h"
#include "platform/forms/Form.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/TextBox.h"
#include "support/NamedRows.h"
#include "support/Pump.h"

namespace IoPane::platform::forms {
namespace {

// A right-click as the window system delivers it, so that Qt makes the
// context menu event of it as it does of a real one.
void RightClick(QWidget* widget, QPoint at) {
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier,
                      window->mapFromGlobal(widget->mapToGlobal(at)));
}

// A form with a text box and a read-only pane, and a menu of Copy (Ctrl+C),
// a separator, a disabled Clear, and a checkable Wrap Lines.
class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<Form>();
        form->SetClientSize({400, 300});
        box = std::make_shared<TextBox>();
        box->SetSize({200, 24});
        pane = std::make_shared<RichTextBox>();
        pane->SetReadOnly(true);
        pane->SetLocation({0, 40});
        pane->SetSize({400, 200});
        pane->SetText("some output\nmore output\n");
        form->Controls().Add(box);
        form->Controls().Add(pane);
        form->Show();
        QApplication::setActiveWindow(form->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));

        copy = std::make_shared<MenuItem>("&Copy");
        copy->SetShortcutText("Ctrl+C");
        clear = std::make_shared<MenuItem>("C&lear");
        clear->SetEnabled(false);
        wrap = std::make_shared<MenuItem>("&Wrap Lines");
        wrap->SetCheckable(true);
        menu.Add(copy);
        menu.Add(MenuItem::Separator());
        menu.Add(clear);
        menu.Add(wrap);
        for (MenuItem* item : {copy.get(), clear.get(), wrap.get()}) {
            // Not the item's own shared_ptr: its handler would keep it alive for ever.
            item->Click += [this, item](Control& sender, EventArgs&) {
                chosen.push_back(item->Text());
                senders.push_back(&sender);
            };
        }
        menu.Opening += [this](Control& sender, ContextMenuOpeningEventArgs& e) {
            openings.push_back({&sender, e.Location(), e.ByKeyboard()});
        };
        menu.AttachTo(*box);
        menu.AttachTo(*pane);
    }

    QMenu* Shown() const { return static_cast<QMenu*>(menu.Widget()); }

    struct Opening {
        Control* sender;
        Point location;
        bool byKeyboard;
    };

    std::unique_ptr<Form> form;
    std::shared_ptr<TextBox> box;
    std::shared_ptr<RichTextBox> pane;
    ContextMenu menu;
    std::shared_ptr<MenuItem> copy;
    std::shared_ptr<MenuItem> clear;
    std::shared_ptr<MenuItem> wrap;
    std::vector<std::string> chosen;
    std::vector<Control*> senders;
    std::vector<Opening> openings;
};

TEST_F(ContextMenuTest, ARightClickOpensItWhereTheMouseIs) {
    RightClick(box->Widget(), QPoint(30, 10));
    ASSERT_EQ(openings.size(), 1U);
    EXPECT_EQ(openings[0].sender, box.get());
    EXPECT_EQ(openings[0].location, (Point{30, 10}));
    EXPECT_FALSE(openings[0].byKeyboard);
    EXPECT_TRUE(menu.Visible());
    EXPECT_EQ(menu.SourceControl(), box.get());
}

TEST_F(ContextMenuTest, ARightClickOnAScrollingPaneOpensItInsteadOfThePanesOwn) {
    QWidget* viewport = static_cast<QAbstractScrollArea*>(pane->Widget())->viewport();
    RightClick(viewport, QPoint(20, 20));
    ASSERT_EQ(openings.size(), 1U);
    EXPECT_EQ(openings[0].sender, pane.get());
    const QPoint inPane = viewport->mapTo(pane->Widget(), QPoint(20, 20));
    EXPECT_EQ(openings[0].location, (Point{inPane.x(), inPane.y()}));
    EXPECT_TRUE(menu.Visible());
    EXPECT_EQ(QApplication::activePopupWidget(), Shown()) << "no other menu on top";
}

struct KeyCase {
    std::string name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

using ::IoPane::testing::PrintTo;

class ContextMenuKeys : public ContextMenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ContextMenuKeys, TheKeyboardOpensItWithTheFirstItemReady) {
    pane->Focus();
    QTest::keyClick(pane->Widget(), GetParam().key, GetParam().modifiers);
    ASSERT_EQ(openings.size(), 1U);
    EXPECT_TRUE(openings[0].byKeyboard);
    EXPECT_EQ(openings[0].sender, pane.get());
    EXPECT_TRUE(menu.Visible());
    ASSERT_NE(Shown()->activeAction(), nullptr);
    EXPECT_EQ(Shown()->activeAction()->text(), "&Copy");
    const QRect inside = pane->Widget()->rect();
    EXPECT_TRUE(inside.contains(QPoint(openings[0].location.X, openings[0].location.Y)));
}

TEST_F(ContextMenuTest, AKeyboardContextMenuEventFromThePlatformOpensItOnce) {
    // X11 makes one of the Menu key, and then passes the key on too.
    pane->Focus();
    QContextMenuEvent fromPlatform(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                   pane->Widget()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pane->Widget(), &fromPlatform);
    QTest::keyClick(pane->Widget(), Qt::Key_Menu);
    ASSERT_EQ(openings.size(), 1U);
    EXPECT_TRUE(openings[0].byKeyboard);
    EXPECT_TRUE(menu.Visible());
}

INSTANTIATE_TEST_SUITE_P(Keys, ContextMenuKeys,
                         ::testing::Values(KeyCase{"shift_f10", Qt::Key_F10, Qt::ShiftModifier},
                                           KeyCase{"the_menu_key", Qt::Key_Menu, Qt::NoModifier}),
                         ::IoPane::testing::RowName());

TEST_F(ContextMenuTest, TheArrowKeysPassOverSeparatorsAndDisabledItems) {
    box->Focus();
    QTest::keyClick(box->Widget(), Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(Shown(), Qt::Key_Down);
    ASSERT_NE(Shown()->activeAction(), nullptr);
    EXPECT_EQ(Shown()->activeAction()->text(), "&Wrap Lines");
    QTest::keyClick(Shown(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<std::string>{"&Wrap Lines"});
    EXPECT_EQ(senders, std::vector<Control*>{box.get()});
    EXPECT_TRUE(wrap->Checked()) << "a checkable item toggles when chosen";
    EXPECT_TRUE(IoPane::testing::PumpUntil([&] { return !menu.Visible(); }));
}

TEST_F(ContextMenuTest, EscapeClosesItAndTheKeyboardGoesBack) {
    box->Focus();
    QTest::keyClick(box->Widget(), Qt::Key_Menu);
    ASSERT_TRUE(menu.Visible());
    QTest::keyClick(Shown(), Qt::Key_Escape);
    EXPECT_TRUE(IoPane::testing::PumpUntil([&] { return !menu.Visible(); }));
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(QApplication::focusWidget(), box->Widget());
}

TEST_F(ContextMenuTest, AnItemsMnemonicChoosesIt) {
    pane->Focus();
    QTest::keyClick(pane->Widget(), Qt::Key_Menu);
    QTest::keyClick(Shown(), Qt::Key_C);
    EXPECT_EQ(chosen, std::vector<std::string>{"&Copy"});
    EXPECT_EQ(senders, std::vector<Control*>{pane.get()});
}

TEST_F(ContextMenuTest, OpeningMayFitTheItemsToThePlace) {
    menu.Opening += [this](Control&, ContextMenuOpeningEventArgs& e) {
        copy->SetVisible(e.Location().X > 100);
    };
    menu.Show(*box, {10, 5});
    EXPECT_FALSE(Shown()->actions()[0]->isVisible());
    menu.Close();
    menu.Show(*box, {150, 5}, true);
    EXPECT_TRUE(Shown()->actions()[0]->isVisible());
    EXPECT_EQ(Shown()->activeAction()->text(), "&Copy");
}

TEST_F(ContextMenuTest, AssistiveTechnologyReadsAPopupMenuWithNamesStatesAndShortcuts) {
    wrap->SetChecked(true);
    menu.Show(*box, {10, 5}, true);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(Shown());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::PopupMenu);
    ASSERT_EQ(read->childCount(), 4);
    EXPECT_EQ(read->child(0)->text(QAccessible::Name), "Copy");
    EXPECT_EQ(read->child(0)->text(QAccessible::Accelerator), "Ctrl+C");
    EXPECT_EQ(read->child(1)->role(), QAccessible::Separator);
    EXPECT_TRUE(read->child(2)->state().disabled);
    EXPECT_EQ(read->child(3)->text(QAccessible::Name), "Wrap Lines");
    EXPECT_TRUE(read->child(3)->state().checkable);
    EXPECT_TRUE(read->child(3)->state().checked);
}

TEST_F(ContextMenuTest, ItemsAreAddedOnceAndNeverNull) {
    EXPECT_THROW(menu.Add(nullptr), platform::ArgumentNullException);
    EXPECT_THROW(menu.Add(copy), platform::InvalidOperationException);
    ContextMenu other;
    EXPECT_THROW(other.Add(copy), platform::InvalidOperationException);
    auto gone = std::make_shared<MenuItem>("Gone");
    gone->Dispose();
    EXPECT_THROW(other.Add(gone), platform::InvalidOperationException);
    EXPECT_EQ(menu.Items().size(), 4U);
    EXPECT_EQ(copy->Owner(), &menu);
}

TEST_F(ContextMenuTest, AShortcutTextMustBeKeys) {
    EXPECT_THROW(copy->SetShortcutText("not keys"), platform::ArgumentException);
    EXPECT_EQ(copy->ShortcutText(), "Ctrl+C");
    copy->SetShortcutText("");
    EXPECT_EQ(Shown()->actions()[0]->shortcut(), QKeySequence());
}

TEST_F(ContextMenuTest, ADisposedMenuNoLongerOpensAndLetsItsItemsGo) {
    menu.Dispose();
    RightClick(box->Widget(), QPoint(30, 10));
    EXPECT_TRUE(openings.empty());
    EXPECT_EQ(copy->Owner(), nullptr);
    EXPECT_THROW(menu.Show(*box, {0, 0}), platform::ObjectDisposedException);
    EXPECT_THROW(menu.AttachTo(*box), platform::ObjectDisposedException);
}

TEST_F(ContextMenuTest, AMenuForADisposedControlIsRefused) {
    box->Dispose();
    EXPECT_THROW(menu.Show(*box, {0, 0}), platform::ObjectDisposedException);
    EXPECT_THROW(menu.AttachTo(*box), platform::ObjectDisposedException);
}

}  // namespace
}  // namespace IoPane::platform::forms
