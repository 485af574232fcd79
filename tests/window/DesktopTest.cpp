// SPDX-License-Identifier: MIT
// The window for keyboard and screen-reader users, when resized or embedded,
// and under a dark palette; real widgets (offscreen), real key events.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/DarkPalette.h"
#include "support/NamedRows.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/PaneReading.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

namespace forms = platform::forms;

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<IoPane>();
        pane->Show();
    }

    IoPaneTestAccess Access() { return IoPaneTestAccess(*pane); }
    QWidget* Pane() { return Access().Pane().Widget(); }
    QWidget* Box() { return Access().Box().Widget(); }
    QWidget* OutHeading() { return Access().OutHeading().Widget(); }
    QWidget* InHeading() { return Access().InHeading().Widget(); }
    // Designed units on screen, as the window scales them with its font.
    int X(int designed) { return Scaled(designed, pane->ScaleFactor().Width); }
    int Y(int designed) { return Scaled(designed, pane->ScaleFactor().Height); }
    static int Scaled(int designed, float factor) {
        return static_cast<int>(std::lround(static_cast<double>(designed) * factor));
    }

    std::unique_ptr<IoPane> pane;
};

QAccessibleInterface* Accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

std::vector<QObject*> Related(QWidget* widget, QAccessible::Relation relation) {
    std::vector<QObject*> related;
    for (const auto& [other, how] : Accessible(widget)->relations(relation)) {
        if (how & relation) {
            related.push_back(other->object());
        }
    }
    return related;
}

TEST_F(DesktopTest, ScreenReadersHearTheHeadingsAsTheNamesOfThePaneAndTheBox) {
    struct Expected {
        std::string what;
        QWidget* widget;
        QString name;
        QAccessible::Role role;
        bool readOnly;
    };
    const std::vector<Expected> table = {
        {"pane", Pane(), "Standard Out", QAccessible::EditableText, true},
        {"box", Box(), "Standard In", QAccessible::EditableText, false},
        {"heading of the pane", OutHeading(), "Standard Out", QAccessible::StaticText, true},
        {"heading of the box", InHeading(), "Standard In", QAccessible::StaticText, true},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.what);
        QAccessibleInterface* a = Accessible(e.widget);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), e.name);
        EXPECT_EQ(a->role(), e.role);
        EXPECT_EQ(a->state().readOnly, e.readOnly);
    }
}

TEST_F(DesktopTest, EachHeadingIsRelatedToTheControlItNames) {
    EXPECT_EQ(Related(Pane(), QAccessible::Label), std::vector<QObject*>{OutHeading()});
    EXPECT_EQ(Related(Box(), QAccessible::Label), std::vector<QObject*>{InHeading()});
    EXPECT_EQ(Related(OutHeading(), QAccessible::Labelled), std::vector<QObject*>{Pane()});
    EXPECT_EQ(Related(InHeading(), QAccessible::Labelled), std::vector<QObject*>{Box()});
    EXPECT_EQ(static_cast<QLabel*>(OutHeading())->buddy(), Pane());
    EXPECT_EQ(static_cast<QLabel*>(InHeading())->buddy(), Box());
}

TEST_F(DesktopTest, ScreenReadersReadTheWindowInTheOrderTheEyeDoes) {
    QAccessibleInterface* window = Accessible(pane->Widget());
    const std::vector<QWidget*> expected = {OutHeading(), Pane(), InHeading(), Box()};
    ASSERT_EQ(window->childCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->object(), expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(window->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), window);
    }
    EXPECT_EQ(window->child(4), nullptr);
    EXPECT_EQ(pane->Controls()[0]->Name(), "label2") << "the form's own order stays the Add order";
    EXPECT_EQ(pane->Controls()[3]->Name(), "richTextBox1");
}

TEST_F(DesktopTest, TabReachesThePaneAndShiftTabComesBack) {
    QWidget* window = pane->Widget();
    ASSERT_EQ(window->focusWidget(), Box()) << "the box has the keyboard when the window opens";
    struct Step {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        QWidget* lands;
    };
    const std::vector<Step> steps = {
        {"Tab from the box", Qt::NoModifier, Pane()},
        {"Tab from the pane", Qt::NoModifier, Box()},
        {"Shift+Tab from the box", Qt::ShiftModifier, Pane()},
        {"Shift+Tab from the pane", Qt::ShiftModifier, Box()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QWidget* from = window->focusWidget();
        const Qt::Key key = step.modifiers & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab;
        QTest::keyClick(from, key, step.modifiers);
        EXPECT_EQ(window->focusWidget(), step.lands);
    }
    EXPECT_EQ(Access().Box().Text(), "") << "Tab types nothing into the box";
    EXPECT_EQ(Access().Pane().Text(), "");
}

TEST_F(DesktopTest, TheKeyboardSelectsAndCopiesFromThePane) {
    auto out = pane->getOS();
    QTest::keyClick(Box(), Qt::Key_Return);
    QTest::keyClick(Box(), Qt::Key_Tab);
    ASSERT_EQ(pane->Widget()->focusWidget(), Pane());
    QTest::keyClick(Pane(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(testing::SelectedText(Pane()), "test inside\n");
    QApplication::clipboard()->setText("before");
    QTest::keyClick(Pane(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "test inside\n");
}

struct SizeCase {
    std::string name;
    QSize client;  // designed units
};

class Resizing : public DesktopTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Resizing, ThePaneFillsTheWindowAndTheBoxStaysBelowIt) {
    const SizeCase& c = GetParam();
    QWidget* window = pane->Widget();
    window->resize(X(c.client.width()), Y(c.client.height()));
    ASSERT_EQ(window->size(), QSize(X(c.client.width()), Y(c.client.height())));
    const int dw = window->width() - X(363);
    const int dh = window->height() - Y(322);

    EXPECT_EQ(Pane()->geometry(), QRect(X(12), Y(26), X(339) + dw, Y(242) + dh));
    EXPECT_EQ(Box()->geometry(), QRect(X(12), Y(290) + dh, X(339) + dw, Y(20)));
    EXPECT_EQ(OutHeading()->pos(), QPoint(X(12), Y(9)));
    EXPECT_EQ(InHeading()->pos(), QPoint(X(9), Y(274) + dh));
    // Nothing is hidden: every control inside the window, in the designed order.
    for (QWidget* control : {Pane(), Box(), OutHeading(), InHeading()}) {
        EXPECT_TRUE(window->rect().contains(control->geometry()))
            << control->objectName().toStdString();
    }
    EXPECT_LT(OutHeading()->geometry().bottom(), Pane()->geometry().top());
    EXPECT_LT(Pane()->geometry().bottom(), InHeading()->geometry().top());
    EXPECT_LT(InHeading()->geometry().bottom(), Box()->geometry().top());
    EXPECT_GE(Pane()->width(), OutHeading()->width());
    EXPECT_GE(Pane()->height(), 3 * Pane()->fontMetrics().height()) << "a few lines show";

    // The designed properties never change; the designed size comes back exactly.
    EXPECT_EQ(Access().Pane().Size(), (forms::Size{339, 242}));
    EXPECT_EQ(Access().Box().Location(), (forms::Point{12, 290}));
    window->resize(X(363), Y(322));
    EXPECT_EQ(Pane()->geometry(), QRect(X(12), Y(26), X(339), Y(242)));
    EXPECT_EQ(Box()->geometry(), QRect(X(12), Y(290), X(339), Y(20)));
    EXPECT_EQ(InHeading()->pos(), QPoint(X(9), Y(274)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resizing,
                         ::testing::Values(SizeCase{"the_designed_size", {363, 322}},
                                           SizeCase{"larger", {600, 480}},
                                           SizeCase{"wider_only", {800, 322}},
                                           SizeCase{"smaller", {250, 200}},
                                           SizeCase{"the_smallest_allowed", {180, 160}}),
                         ::IoPane::testing::RowName());

TEST_F(DesktopTest, TheWindowDoesNotShrinkBelowASizeThatHidesNothing) {
    QWidget* window = pane->Widget();
    EXPECT_EQ(pane->MinimumSize(), (forms::Size{180, 160}));
    EXPECT_EQ(window->minimumSize(), QSize(X(180), Y(160)));
    window->resize(X(100), Y(60));
    EXPECT_EQ(window->size(), QSize(X(180), Y(160)));
    EXPECT_TRUE(window->rect().contains(Box()->geometry()));
}

TEST_F(DesktopTest, EmbeddedInAHostLayoutTheControlsFollowTheSpaceGiven) {
    struct Host {
        std::string name;
        std::function<QWidget*(QWidget* form)> embed;
    };
    const std::vector<Host> hosts = {
        {"a dock",
         [](QWidget* form) {
             auto* host = new QMainWindow;
             host->setCentralWidget(new QWidget);
             auto* dock = new QDockWidget("IoPane");
             dock->setWidget(form);
             host->addDockWidget(Qt::LeftDockWidgetArea, dock);
             return host;
         }},
        {"a layout",
         [](QWidget* form) {
             auto* host = new QWidget;
             auto* layout = new QVBoxLayout(host);
             layout->addWidget(form);
             return host;
         }},
        {"a main window",
         [](QWidget* form) {
             auto* host = new QMainWindow;
             host->setCentralWidget(form);
             return host;
         }},
    };
    for (const Host& h : hosts) {
        SCOPED_TRACE(h.name);
        pane = std::make_unique<IoPane>();
        QWidget* form = pane->Widget();
        std::unique_ptr<QWidget> host(h.embed(form));
        EXPECT_EQ(form->sizeHint(), QSize(X(363), Y(322))) << "the layout is offered the design";
        EXPECT_GE(host->minimumSizeHint().width(), X(180));
        EXPECT_GE(host->minimumSizeHint().height(), Y(160));
        host->resize(X(700), Y(560));
        host->show();
        QApplication::processEvents();
        ASSERT_GE(form->width(), X(363)) << "at least the designed width";
        ASSERT_GT(form->height(), Y(322));
        const int dw = form->width() - X(363);
        const int dh = form->height() - Y(322);
        EXPECT_EQ(Pane()->geometry(), QRect(X(12), Y(26), X(339) + dw, Y(242) + dh));
        EXPECT_EQ(Box()->geometry(), QRect(X(12), Y(290) + dh, X(339) + dw, Y(20)));
        EXPECT_TRUE(form->rect().contains(Box()->geometry()));
        pane.reset();  // the form's widget goes before its host
    }
}

// The colours each part is drawn with, all from the application's palette.
void ExpectDrawnInTheDarkPalette(IoPane& window) {
    IoPaneTestAccess access(window);
    const QPalette app = QApplication::palette();
    struct Colour {
        QWidget* widget;
        QPalette::ColorRole background;
        QPalette::ColorRole foreground;
    };
    auto* editor = qobject_cast<QAbstractScrollArea*>(access.Pane().Widget());
    ASSERT_NE(editor, nullptr);
    const std::vector<Colour> table = {
        {window.Widget(), QPalette::Window, QPalette::WindowText},
        {editor->viewport(), QPalette::Base, QPalette::Text},
        {access.Box().Widget(), QPalette::Base, QPalette::Text},
        {access.OutHeading().Widget(), QPalette::Window, QPalette::WindowText},
        {access.InHeading().Widget(), QPalette::Window, QPalette::WindowText},
    };
    for (const Colour& c : table) {
        SCOPED_TRACE(c.widget->metaObject()->className());
        EXPECT_EQ(c.widget->palette().color(c.background), app.color(c.background));
        EXPECT_EQ(c.widget->palette().color(c.foreground), app.color(c.foreground));
        EXPECT_LT(c.widget->palette().color(c.background).lightness(), 64);
        EXPECT_GT(c.widget->palette().color(c.foreground).lightness(), 192);
        EXPECT_FALSE(c.widget->testAttribute(Qt::WA_SetPalette)) << "no colour of its own";
        EXPECT_TRUE(c.widget->styleSheet().isEmpty());
    }
    for (QWidget* w : {static_cast<QWidget*>(editor), access.Box().Widget()}) {
        EXPECT_EQ(w->palette().color(QPalette::Highlight), app.color(QPalette::Highlight));
        EXPECT_EQ(w->palette().color(QPalette::HighlightedText),
                  app.color(QPalette::HighlightedText));
    }
}

TEST(DarkPalette, AWindowOpenedUnderADarkPaletteIsDark) {
    const testing::DarkPalette dark;
    IoPane window;
    window.Show();
    ExpectDrawnInTheDarkPalette(window);
}

TEST_F(DesktopTest, AnOpenWindowTurnsDarkWithTheDesktop) {
    // The application passes a palette change on from its event loop only.
    std::unique_ptr<testing::DarkPalette> dark;
    QTimer::singleShot(0, [&] {
        dark = std::make_unique<testing::DarkPalette>();
        QTimer::singleShot(0, [&] {
            ExpectDrawnInTheDarkPalette(*pane);
            QApplication::quit();
        });
    });
    QTimer::singleShot(10000, [] { QApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_NE(dark, nullptr);
}

}  // namespace
}  // namespace IoPane
