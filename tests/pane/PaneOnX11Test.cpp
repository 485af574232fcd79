// SPDX-License-Identifier: MIT
// The pane's view as a real window on a real X server (Xvfb): what the screen
// shows of it, X11's primary selection, and (in a D-Bus session of its own)
// what another process reads of it over AT-SPI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <memory>
#include <string>

#include "pane/LineStore.h"
#include "pane/PaneView.h"
#include "pane/TerminalPalette.h"

namespace IoPane::pane {
namespace {

QFont TestFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(11);
    return font;
}

class PaneOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "run under Xvfb with QT_QPA_PLATFORM=xcb";
        view = std::make_unique<PaneView>(store);
        view->SetPaneFont(TestFont());
        view->setAccessibleName(QStringLiteral("Standard Out"));
        view->resize(480, 240);
    }
    void Show() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(100);
    }
    // The window as the screen shows it, in viewport coordinates.
    QImage Shot() const {
        const QImage window = view->screen()
                                  ->grabWindow(view->winId())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        const QPoint origin = view->viewport()->mapTo(view.get(), QPoint(0, 0));
        return window.copy(QRect(origin * view->devicePixelRatio(),
                                 view->viewport()->size() * view->devicePixelRatio()));
    }
    QColor Top(const QImage& shot, std::size_t cell, int row) const {
        const double ratio = view->devicePixelRatio();
        return shot.pixelColor(
            static_cast<int>((static_cast<double>(cell) + 0.5) * view->CellWidth() * ratio),
            static_cast<int>((row * view->CellHeight() + 1) * ratio));
    }
    QPoint Centre(std::size_t cell, int row) const {
        return {static_cast<int>((static_cast<double>(cell) + 0.5) * view->CellWidth()),
                row * view->CellHeight() + view->CellHeight() / 2};
    }

    LineStore store;
    std::unique_ptr<PaneView> view;
};

TEST_F(PaneOnX11, TheScreenShowsColoursAWideCharacterAndASelection) {
    Style onRed;
    onRed.background = Color::Indexed(1);
    Style onBlue;
    onBlue.background = Color::Indexed(12);
    const StyleRun runs[] = {{0, onRed}, {3, {}}, {4, onBlue}};
    store.Append("\xe4\xb8\xad|  ", runs);  // a wide character on red, a bar, two blue spaces
    store.Append("select these words");
    view->Sync();
    view->SetSelection({1, 7}, {1, 12});
    Show();
    view->setFocus();
    QTest::qWait(100);
    const QImage shot = Shot();
    const TerminalPalette colours(view->palette());
    EXPECT_EQ(Top(shot, 0, 0), colours.Indexed(1));
    EXPECT_EQ(Top(shot, 1, 0), colours.Indexed(1));  // the wide character's second cell
    EXPECT_EQ(Top(shot, 2, 0), colours.Base());      // the bar's cell
    EXPECT_EQ(Top(shot, 3, 0), colours.Indexed(12));
    EXPECT_EQ(Top(shot, 4, 0), colours.Indexed(12));  // a trailing space
    EXPECT_EQ(Top(shot, 5, 0), colours.Base());
    // The wide character's ink reaches into its second cell.
    int inkInSecond = 0;
    const double ratio = view->devicePixelRatio();
    for (int y = 2; y < view->CellHeight() - 2; ++y) {
        for (int x = static_cast<int>(view->CellWidth() + 1);
             x < static_cast<int>(2 * view->CellWidth() - 1); ++x) {
            inkInSecond += shot.pixelColor(static_cast<int>(x * ratio),
                                           static_cast<int>(y * ratio)) != colours.Indexed(1)
                               ? 1
                               : 0;
        }
    }
    EXPECT_GT(inkInSecond, 0);
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(Top(shot, 7, 1), highlight);
    EXPECT_EQ(Top(shot, 11, 1), highlight);
    EXPECT_NE(Top(shot, 12, 1), highlight);
    EXPECT_NE(Top(shot, 6, 1), highlight);
}

TEST_F(PaneOnX11, ATripleClickPutsTheWholeLineInThePrimarySelection) {
    ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection());
    store.Append("first line here");
    store.Append(std::string(200, 'w') + " end");  // wraps over several rows
    view->Sync();
    Show();
    QWidget* viewport = view->viewport();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, Centre(3, 1));
    QTest::mousePress(viewport, Qt::LeftButton, {}, Centre(3, 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, Centre(3, 1));
    QTest::qWait(100);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString(),
              std::string(200, 'w') + " end");
}

// Run by CTest in a D-Bus session of its own with Qt's accessibility on.
TEST_F(PaneOnX11, DISABLED_AScreenReaderReadsTheTextALineAndTheCaretOverAtSpi) {
    const char* script = std::getenv("IOPANE_ATSPI_READER");
    const char* python = std::getenv("IOPANE_ATSPI_PYTHON");
    ASSERT_NE(script, nullptr) << "IOPANE_ATSPI_READER names the reading script";
    ASSERT_NE(python, nullptr) << "IOPANE_ATSPI_PYTHON names a python with pyatspi";
    QCoreApplication::setApplicationName(QStringLiteral("iopane-pane-atspi"));
    const std::string wrapped = std::string(120, 'x') + " wrapped \xe4\xb8\xad";
    store.Append("first line");
    store.Append(wrapped);
    store.Append("third \xe2\x98\x83");
    view->Sync();
    Show();
    view->SetCaret({2, 6});
    // An offset on the wrapped line's second row: the whole line is its line.
    const int inside = 11 + 100;
    QProcess reader;
    reader.start(QString::fromLocal8Bit(python),
                 {QString::fromLocal8Bit(script), QStringLiteral("iopane-pane-atspi"),
                  QStringLiteral("Standard Out"), QString::number(inside)});
    ASSERT_TRUE(reader.waitForStarted());
    // The event loop runs meanwhile: Qt answers the reader's calls from it.
    for (int waited = 0; reader.state() != QProcess::NotRunning && waited < 60000; waited += 50) {
        QTest::qWait(50);
    }
    const QByteArray said = reader.readAllStandardOutput();
    ASSERT_EQ(reader.exitCode(), 0)
        << said.toStdString() << reader.readAllStandardError().toStdString();
    const QJsonObject read = QJsonDocument::fromJson(said).object();
    const QString whole = QString::fromUtf8(store.Text().c_str());
    EXPECT_EQ(read["text"].toString(), whole);
    EXPECT_EQ(read["count"].toInt(), whole.size());
    EXPECT_EQ(read["line"]["text"].toString().trimmed(), QString::fromUtf8(wrapped.c_str()));
    EXPECT_EQ(read["line"]["start"].toInt(), 11);
    EXPECT_EQ(read["character"]["text"].toString(), QStringLiteral("x"));
    EXPECT_EQ(read["caret"].toInt(),
              11 + static_cast<int>(QString::fromUtf8(wrapped.c_str()).size()) + 1 + 6);
    const QRect drawn = view->CellRect(view->PositionOfOffset(static_cast<std::size_t>(inside)));
    const QPoint onScreen = view->viewport()->mapToGlobal(drawn.topLeft());
    const QJsonArray extents = read["extents"].toArray();
    ASSERT_EQ(extents.size(), 4);
    EXPECT_EQ(extents[0].toInt(), onScreen.x());
    EXPECT_EQ(extents[1].toInt(), onScreen.y());
    EXPECT_EQ(extents[2].toInt(), drawn.width());
    EXPECT_EQ(extents[3].toInt(), drawn.height());
    EXPECT_EQ(read["offset_at_middle"].toInt(), inside);
    EXPECT_TRUE(read["read_only"].toBool());
    EXPECT_TRUE(read["multi_line"].toBool());
    EXPECT_FALSE(read["editable_text"].toBool()) << "text cannot be put in over AT-SPI";
}

}  // namespace
}  // namespace IoPane::pane

// The application lives across the cases and goes before exit.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
