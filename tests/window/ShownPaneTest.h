// SPDX-License-Identifier: MIT
// A fixture that gives each test a fresh window, shown offscreen, and reaches
// its input box and pane the way a user and the window's own code do.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane::testing {

class ShownPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<IoPane>();
        pane->Show();
    }

    IoPaneTestAccess Access() { return IoPaneTestAccess(*pane); }
    QLineEdit* Box() { return static_cast<QLineEdit*>(Access().Box().Widget()); }
    // A real key event, as the user's Enter press.
    void PressEnter() { QTest::keyClick(Box(), Qt::Key_Return); }
    std::string PaneText() { return Access().Pane().Text(); }

    std::unique_ptr<IoPane> pane;
};

}  // namespace IoPane::testing
