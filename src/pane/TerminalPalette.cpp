// SPDX-License-Identifier: MIT
#include "pane/TerminalPalette.h"

#include <algorithm>
#include <cmath>

namespace IoPane::pane {

namespace {

// The base colours as terminals commonly draw them.
constexpr std::array<std::array<int, 3>, 16> kBaseColours{{{0, 0, 0},
                                                           {205, 0, 0},
                                                           {0, 205, 0},
                                                           {205, 205, 0},
                                                           {0, 0, 238},
                                                           {205, 0, 205},
                                                           {0, 205, 205},
                                                           {229, 229, 229},
                                                           {127, 127, 127},
                                                           {255, 0, 0},
                                                           {0, 255, 0},
                                                           {255, 255, 0},
                                                           {92, 92, 255},
                                                           {255, 0, 255},
                                                           {0, 255, 255},
                                                           {255, 255, 255}}};

double ToLinear(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double FromLinear(double value) {
    value = std::clamp(value, 0.0, 1.0);
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

double LuminanceOf(double r, double g, double b) {
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The colour with linear channels `rgb` brought to luminance `wanted`:
// scaled down, or scaled up until a channel is full and then mixed with white.
// Both keep the hue.
QColor AtLuminance(std::array<double, 3> rgb, double wanted) {
    const double have = LuminanceOf(rgb[0], rgb[1], rgb[2]);
    if (have <= 0) {
        rgb = {wanted, wanted, wanted};  // black has no hue to keep
    } else if (wanted <= have) {
        for (double& channel : rgb) {
            channel *= wanted / have;
        }
    } else {
        const double most = std::max({rgb[0], rgb[1], rgb[2]});
        const double scale = std::min(wanted / have, 1.0 / most);
        for (double& channel : rgb) {
            channel *= scale;
        }
        const double scaled = LuminanceOf(rgb[0], rgb[1], rgb[2]);
        if (scaled < wanted) {
            // mix with white: luminance goes linearly from scaled to 1
            const double t = (wanted - scaled) / (1 - scaled);
            for (double& channel : rgb) {
                channel += (1 - channel) * t;
            }
        }
    }
    const auto byte = [](double linear) {
        return static_cast<int>(std::lround(FromLinear(linear) * 255));
    };
    return QColor(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
}

}  // namespace

double TerminalPalette::Luminance(const QColor& colour) {
    return LuminanceOf(ToLinear(colour.redF()), ToLinear(colour.greenF()),
                       ToLinear(colour.blueF()));
}

double TerminalPalette::Contrast(const QColor& a, const QColor& b) {
    const double x = Luminance(a);
    const double y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TerminalPalette::TerminalPalette(const QPalette& palette)
    : text_(palette.color(QPalette::Active, QPalette::Text)),
      base_(palette.color(QPalette::Active, QPalette::Base)) {
    const double base = Luminance(base_);
    // The readable bands: [0, darkTop] below the base, [lightBottom, 1] above.
    // A small margin keeps rounding to bytes from dropping under the contrast.
    const double margin = 1.02;
    const double darkTop = (base + 0.05) / (kBaseContrast * margin) - 0.05;
    const double lightBottom = (base + 0.05) * kBaseContrast * margin - 0.05;
    const double darkWidth = std::max(darkTop, 0.0);
    const double lightWidth = std::max(1 - lightBottom, 0.0);
    const bool dark = darkWidth >= lightWidth;
    for (std::size_t i = 0; i < kBaseColours.size(); ++i) {
        const auto& c = kBaseColours[i];
        const std::array<double, 3> rgb{ToLinear(c[0] / 255.0), ToLinear(c[1] / 255.0),
                                        ToLinear(c[2] / 255.0)};
        const double luminance = LuminanceOf(rgb[0], rgb[1], rgb[2]);
        const double wanted =
            dark ? luminance * darkWidth : std::min(1.0, lightBottom) + luminance * lightWidth;
        base16_[i] = AtLuminance(rgb, wanted);
    }
    const QColor darkRed(176, 0, 0);
    const QColor lightRed(255, 120, 110);
    error_ = Contrast(darkRed, base_) >= Contrast(lightRed, base_) ? darkRed : lightRed;
}

QColor TerminalPalette::Indexed(std::uint8_t index) const {
    if (index < 16) {
        return base16_[index];
    }
    if (index < 232) {
        const int cube = index - 16;
        const auto level = [](int step) { return step == 0 ? 0 : 55 + step * 40; };
        return QColor(level(cube / 36), level(cube / 6 % 6), level(cube % 6));
    }
    const int grey = 8 + (index - 232) * 10;
    return QColor(grey, grey, grey);
}

QColor TerminalPalette::Resolve(const Color& colour) const {
    switch (colour.kind) {
        case Color::Kind::Indexed:
            return Indexed(colour.index);
        case Color::Kind::Rgb:
            return QColor(colour.red, colour.green, colour.blue);
        case Color::Kind::Default:
            break;
    }
    return {};
}

}  // namespace IoPane::pane
