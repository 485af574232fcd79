// SPDX-License-Identifier: MIT
// A fresh store and a shown PaneView over it for each case, in a known font,
// with helpers to drive it with real events and read its pixels.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>

#include "pane/LineStore.h"
#include "pane/PaneView.h"

namespace IoPane::pane::testing {

// The application, made by the first case and let go when the last has run,
// while Qt's own globals still stand (at exit they may not: Qt's cleanup of
// accessibility would then read a list already gone).
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "iopane_pane_view_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (app == nullptr) {
        app = new QApplication(argc, argv);
        struct Ending : ::testing::Environment {
            void TearDown() override {
                delete app;
                app = nullptr;
            }
        };
        ::testing::AddGlobalTestEnvironment(new Ending);
    }
    return *app;
}

inline QFont TestFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(10);
    return font;
}

class ShownView : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        view = std::make_unique<PaneView>(store);
        view->SetPaneFont(TestFont());
        view->resize(420, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        Settle();
    }
    void TearDown() override { view.reset(); }

    // Lets the view's frame and queued work run.
    void Settle() {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
            QTest::qWait(PaneView::kFrameMilliseconds + 4);
        }
        QCoreApplication::processEvents();
    }
    void AppendLines(int count, const std::string& prefix = "line ") {
        for (int i = 0; i < count; ++i) {
            store.Append(prefix + std::to_string(i));
        }
        view->Sync();
    }
    QWidget* Viewport() const { return view->viewport(); }
    // The centre of a cell of the rows shown.
    QPoint CellCentre(std::size_t cell, int row) const {
        return {static_cast<int>((static_cast<double>(cell) + 0.5) * view->CellWidth()),
                row * view->CellHeight() + view->CellHeight() / 2};
    }
    QImage Grab() {
        Settle();
        return Viewport()->grab().toImage();
    }
    // A pixel near the top of a cell, where glyphs rarely reach: its background.
    QColor BackgroundOf(const QImage& image, std::size_t cell, int row) const {
        const double ratio = image.devicePixelRatio();
        const int x =
            static_cast<int>((static_cast<double>(cell) + 0.5) * view->CellWidth() * ratio);
        const int y = static_cast<int>((row * view->CellHeight() + 1) * ratio);
        return image.pixelColor(x, y);
    }
    // The pixel at a point in the viewport's own coordinates, at any scale.
    static QColor PixelAt(const QImage& image, QPointF at) {
        const double ratio = image.devicePixelRatio();
        return image.pixelColor(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
    }
    void Click(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(Viewport(), Qt::LeftButton, modifiers, at);
    }

    LineStore store;
    std::unique_ptr<PaneView> view;
};

}  // namespace IoPane::pane::testing
