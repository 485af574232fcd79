// SPDX-License-Identifier: MIT
// The window on a real X server (Xvfb): what the screen shows, and the demo
// host's picture of it. Run on an Xvfb server of its own by CTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "platform/forms/Application.h"
#include "support/DarkPalette.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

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
    auto* editor = static_cast<QPlainTextEdit*>(IoPaneTestAccess(pane).Pane().Widget());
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
