// SPDX-License-Identifier: MIT
// WCAG's contrast ratio, and the four palettes colours are checked on: light,
// paper, dark and black.
#pragma once

#include <QColor>
#include <QPalette>
#include <algorithm>
#include <array>
#include <cmath>

namespace IoPane::testing {

inline double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

struct NamedPalette {
    const char* name;
    QColor base;
    QColor text;

    QPalette Palette() const {
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        return palette;
    }
};

inline const std::array kFourPalettes{
    NamedPalette{"light", QColor(255, 255, 255), QColor(0, 0, 0)},
    NamedPalette{"paper", QColor(246, 245, 244), QColor(30, 30, 30)},
    NamedPalette{"dark", QColor(30, 30, 30), QColor(230, 230, 230)},
    NamedPalette{"black", QColor(0, 0, 0), QColor(255, 255, 255)}};

}  // namespace IoPane::testing
