// SPDX-License-Identifier: MIT
// A dark application palette for the length of a scope, as a desktop in dark
// mode gives one; the palette before it comes back at the end.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace IoPane::testing {

class DarkPalette {
public:
    DarkPalette() : before_(QApplication::palette()) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
        dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
        dark.setColor(QPalette::Base, QColor(0x12, 0x12, 0x14));
        dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2e));
        dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
        dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x34));
        dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
        dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
        dark.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
        dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
        QApplication::setPalette(dark);
    }
    DarkPalette(const DarkPalette&) = delete;
    DarkPalette& operator=(const DarkPalette&) = delete;
    ~DarkPalette() { QApplication::setPalette(before_); }

private:
    QPalette before_;
};

}  // namespace IoPane::testing
