// SPDX-License-Identifier: MIT
// The colours a pane draws a Style in, resolved against the widget's palette.
//
// The sixteen base colours follow one rule, so that every one stays readable
// and normal and bright of a hue stay apart on any palette: each colour's
// relative luminance is mapped linearly from [0, 1] into the band of
// luminances that have a contrast of at least kBaseContrast with the
// palette's base (the darker band on a light base, the lighter on a dark
// one), and the colour is then darkened (its linear channels scaled) or
// lightened (mixed with white in linear light) to that luminance, keeping its
// hue. A linear map keeps the order of luminances, so 7, 8 and 15 stay three
// greys and 3 / 11, 6 / 14 stay two of each hue. The 6 x 6 x 6 cube, the grey
// ramp and 24-bit colours are drawn as given: a program that names an exact
// colour gets it.
#pragma once

#include <QColor>
#include <QPalette>
#include <array>
#include <cstdint>

#include "pane/Style.h"

namespace IoPane::pane {

class TerminalPalette {
public:
    static constexpr double kBaseContrast = 4.5;

    TerminalPalette() = default;
    explicit TerminalPalette(const QPalette& palette);

    // Index 0..255 as terminals number them.
    QColor Indexed(std::uint8_t index) const;
    // An invalid QColor for Color::Kind::Default: the caller's default applies.
    QColor Resolve(const Color& colour) const;
    // A dark or a light red, whichever stands out more from the base.
    QColor Error() const noexcept { return error_; }
    QColor Text() const noexcept { return text_; }
    QColor Base() const noexcept { return base_; }

    // WCAG's relative luminance and contrast ratio.
    static double Luminance(const QColor& colour);
    static double Contrast(const QColor& a, const QColor& b);

private:
    std::array<QColor, 16> base16_{};
    QColor error_, text_, base_;
};

}  // namespace IoPane::pane
