// SPDX-License-Identifier: MIT
// The window on a real X server (Xvfb): what the screen shows, and the demo
// host's picture of it. Run on an Xvfb server of its own by CTest.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "pane/TerminalPalette.h"
#include "platform/forms/Application.h"
#include "support/DarkPalette.h"
#include "support/DrawnCharacters.h"
#include "support/Pump.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/PaneReading.h"

namespace IoPane {
namespace {

// Pixels clearly darker than a light background: glyphs of text.
int DarkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                ++dark;
            }
        }
    }
    return dark;
}

// The first line of text inside the pane, in window coordinates.
QRect FirstPaneLine(IoPane& pane) {
    QWidget* editor = IoPaneTestAccess(pane).Pane().Widget();
    const QRect r = editor->geometry();
    const int lineHeight = editor->fontMetrics().height();
    return {r.left() + 3, r.top() + 2, r.width() / 2, lineHeight + 4};
}

TEST(Screenshot, TheScreenShowsTheWindowAndTheLineOfEachEnterPress) {
    IoPane pane;
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
        << "run under Xvfb with QT_QPA_PLATFORM=xcb";
    auto out = pane.getOS();
    pane.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.Widget()));
    QWidget* box = IoPaneTestAccess(pane).Box().Widget();
    QTest::keyClicks(box, "typed");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::qWait(200);

    QWidget* window = pane.Widget();
    const QImage shot = window->screen()
                            ->grabWindow(window->winId())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const qreal ratio = window->devicePixelRatio();
    EXPECT_EQ(shot.size(), window->size() * ratio);
    EXPECT_GT(DarkPixels(shot, FirstPaneLine(pane)), 20) << "\"test inside\" is drawn in the pane";

    // The screen shows what the pane draws of itself.
    QWidget* editor = IoPaneTestAccess(pane).Pane().Widget();
    const QImage own = editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage onScreen = shot.copy(editor->geometry());
    ASSERT_EQ(own.size(), onScreen.size());
    int same = 0;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            same += own.pixel(x, y) == onScreen.pixel(x, y);
        }
    }
    EXPECT_GT(same, own.width() * own.height() * 95 / 100);
}

// The window as the screen shows it.
QImage ShotOf(QWidget* window) {
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

TEST(Screenshot, TheScreenShowsAProgramsColoursAWideCharacterAndASelection) {
    using namespace std::chrono_literals;
    IoPane window;
    window.setLiveOutput(true);
    auto out = window.getOS();
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.Widget()));
    // A wide character on red, a bar, two blue spaces; then a line to select from.
    out->Write("\x1b[41m\xe4\xb8\xad\x1b[0m|\x1b[44m  \x1b[0m\nselect these words\n");
    out->Flush();
    ASSERT_TRUE(testing::PumpUntil(
        [&] { return IoPaneTestAccess(window).Pane().Text().ends_with("words\n"); }, 5s));
    StorePane& surface = testing::StoreOf(window);
    pane::PaneView& view = *surface.View();
    const pane::LineStore& store = surface.Store();
    pane::LineNumber coloured = store.First();
    while (coloured < store.End() && !store.Text(coloured).ends_with("|  ")) {
        ++coloured;
    }
    ASSERT_LT(coloured + 1, store.End()) << store.Text();
    const pane::LineNumber words = coloured + 1;

    // "these" double-clicked, as a user selects a word.
    const QRect these = view.CellRect({words, 7});
    ASSERT_FALSE(these.isEmpty());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, these.center());
    QTest::qWait(200);
    EXPECT_EQ(testing::SelectedText(&view), "these");

    const QImage shot = ShotOf(window.Widget());
    const double ratio = window.Widget()->devicePixelRatio();
    const QPoint origin = view.viewport()->mapTo(window.Widget(), QPoint(0, 0));
    // A pixel near the top of a cell, where glyphs rarely reach: its background.
    const auto top = [&](pane::LineNumber line, std::size_t byte) {
        const QRect cell = view.CellRect({line, byte});
        EXPECT_FALSE(cell.isEmpty()) << "line " << line << " byte " << byte << " is not shown";
        const QPoint at = origin + QPoint(cell.left() + cell.width() / 2, cell.top());
        return shot.pixelColor(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
    };
    const pane::TerminalPalette colours(view.palette());
    const QRect wide = view.CellRect({coloured, 0});
    EXPECT_GE(wide.width(), static_cast<int>(2 * view.CellWidth()))
        << "the wide character takes two cells";
    EXPECT_EQ(top(coloured, 0), colours.Indexed(1));
    EXPECT_EQ(top(coloured, 3), colours.Base()) << "the bar's cell";
    EXPECT_EQ(top(coloured, 4), colours.Indexed(4));
    EXPECT_EQ(top(coloured, 5), colours.Indexed(4)) << "a trailing space";
    // The wide character's ink reaches into its second cell.
    int inkInSecond = 0;
    const int secondLeft = origin.x() + static_cast<int>(view.CellWidth()) + 1;
    const int secondRight = origin.x() + static_cast<int>(2 * view.CellWidth()) - 1;
    for (int y = origin.y() + wide.top() + 2; y < origin.y() + wide.bottom() - 2; ++y) {
        for (int x = secondLeft; x < secondRight; ++x) {
            inkInSecond += shot.pixelColor(static_cast<int>(x * ratio),
                                           static_cast<int>(y * ratio)) != colours.Indexed(1)
                               ? 1
                               : 0;
        }
    }
    EXPECT_GT(inkInSecond, 0);
    const QColor highlight = view.palette().color(
        view.hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    EXPECT_EQ(top(words, 7), highlight);
    EXPECT_EQ(top(words, 11), highlight);
    EXPECT_NE(top(words, 6), highlight) << "the space before";
    EXPECT_NE(top(words, 12), highlight) << "the space after";
}

TEST(Screenshot, TheDemoHostSavesAPictureOfTheWholeWindow) {
    QTemporaryDir dir;
    const QString file = dir.filePath("demo.png");
    QProcess demo;
    demo.start(IOPANE_DEMO_PATH, {"--screenshot", file});
    ASSERT_TRUE(demo.waitForFinished(60000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    EXPECT_TRUE(demo.readAllStandardOutput().contains(file.toUtf8()));

    const QImage picture(file);
    ASSERT_FALSE(picture.isNull());
    IoPane same;  // laid out with the same font as the demo's window
    EXPECT_EQ(picture.size(), same.Widget()->size());
    EXPECT_GT(DarkPixels(picture.convertToFormat(QImage::Format_RGB32), FirstPaneLine(same)), 20);
}

// Pixels of an area brighter than `above` in grey.
int LightPixels(const QImage& image, const QRect& area, int above) {
    int light = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            light += qGray(image.pixel(x, y)) > above ? 1 : 0;
        }
    }
    return light;
}

TEST(Screenshot, UnderADarkPaletteThePaneIsDarkWithLightText) {
    platform::forms::Application::EnsureStarted();
    const testing::DarkPalette dark;
    IoPane pane;
    auto out = pane.getOS();
    pane.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.Widget()));
    QTest::keyClick(IoPaneTestAccess(pane).Box().Widget(), Qt::Key_Return);
    QTest::qWait(200);

    QWidget* window = pane.Widget();
    const QImage shot = window->screen()
                            ->grabWindow(window->winId())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32)
                            .scaled(window->size());
    auto* editor = qobject_cast<QAbstractScrollArea*>(IoPaneTestAccess(pane).Pane().Widget());
    ASSERT_NE(editor, nullptr);
    const QRect inside(editor->mapTo(window, editor->viewport()->geometry().topLeft()),
                       editor->viewport()->size());
    const int all = inside.width() * inside.height();
    EXPECT_GT(DarkPixels(shot, inside), all * 9 / 10) << "a dark pane";
    const QRect line = FirstPaneLine(pane);
    EXPECT_GT(LightPixels(shot, line, 160), 20) << "\"test inside\" in light text";
    EXPECT_LT(qGray(shot.pixel(2, 2)), 64) << "a dark window around the controls";
    const QRect heading = IoPaneTestAccess(pane).OutHeading().Widget()->geometry();
    EXPECT_GT(LightPixels(shot, heading, 160), 10) << "a light heading";
}

}  // namespace
}  // namespace IoPane
