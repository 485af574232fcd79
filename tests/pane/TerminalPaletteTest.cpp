// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "pane/TerminalPalette.h"
#include "support/Contrast.h"

namespace IoPane::pane {
namespace {

using IoPane::testing::Contrast;
using IoPane::testing::NamedPalette;

// The four palettes of the tests, and a warmer paper.
const std::array kPalettes{IoPane::testing::kFourPalettes[0], IoPane::testing::kFourPalettes[1],
                           NamedPalette{"cream", QColor(0xf5, 0xf0, 0xe1), QColor(40, 40, 40)},
                           IoPane::testing::kFourPalettes[2], IoPane::testing::kFourPalettes[3]};

class SixteenColours : public ::testing::TestWithParam<NamedPalette> {};

TEST_P(SixteenColours, AreReadableOnTheBase) {
    const TerminalPalette colours(GetParam().Palette());
    for (std::uint8_t index = 0; index < 16; ++index) {
        EXPECT_GE(Contrast(colours.Indexed(index), GetParam().base), TerminalPalette::kBaseContrast)
            << "colour " << int{index} << " " << colours.Indexed(index).name().toStdString();
    }
}

// Normal and bright of a hue, and the three greys, stay apart: their
// luminances keep the order the terminal colours give them, at a contrast
// between them of at least 1.15.
TEST_P(SixteenColours, KeepNormalAndBrightApart) {
    const TerminalPalette colours(GetParam().Palette());
    const auto apart = [&](int a, int b) {
        const QColor x = colours.Indexed(static_cast<std::uint8_t>(a));
        const QColor y = colours.Indexed(static_cast<std::uint8_t>(b));
        EXPECT_GE(Contrast(x, y), 1.15)
            << a << " " << x.name().toStdString() << " and " << b << " " << y.name().toStdString();
    };
    for (int hue = 0; hue < 8; ++hue) {
        apart(hue, hue + 8);
    }
    apart(7, 8);
    apart(8, 15);
    apart(0, 8);
}

TEST_P(SixteenColours, KeepTheirHue) {
    const TerminalPalette colours(GetParam().Palette());
    const std::array<int, 12> chromatic{1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14};
    const std::array<int, 12> hues{0, 120, 60, 240, 300, 180, 0, 120, 60, 240, 300, 180};
    for (std::size_t i = 0; i < chromatic.size(); ++i) {
        const QColor colour = colours.Indexed(static_cast<std::uint8_t>(chromatic[i]));
        const int hue = colour.hsvHue();
        const int off = std::min(std::abs(hue - hues[i]), 360 - std::abs(hue - hues[i]));
        EXPECT_LE(off, 8) << "colour " << chromatic[i] << " " << colour.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(OnPalettes, SixteenColours, ::testing::ValuesIn(kPalettes),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TerminalPalette, GivesTheCubeGreysAndExactColoursAsNamed) {
    const TerminalPalette colours(IoPane::testing::kFourPalettes[0].Palette());
    EXPECT_EQ(colours.Indexed(16), QColor(0, 0, 0));
    EXPECT_EQ(colours.Indexed(196), QColor(255, 0, 0));
    EXPECT_EQ(colours.Indexed(231), QColor(255, 255, 255));
    EXPECT_EQ(colours.Indexed(232), QColor(8, 8, 8));
    EXPECT_EQ(colours.Indexed(255), QColor(238, 238, 238));
    EXPECT_EQ(colours.Resolve(Color::Rgb(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_FALSE(colours.Resolve(Color{}).isValid());
}

TEST(TerminalPalette, TakesTheErrorRedThatStandsOutMore) {
    EXPECT_EQ(TerminalPalette(IoPane::testing::kFourPalettes[0].Palette()).Error(),
              QColor(176, 0, 0));
    EXPECT_EQ(TerminalPalette(IoPane::testing::kFourPalettes[3].Palette()).Error(),
              QColor(255, 120, 110));
}

}  // namespace
}  // namespace IoPane::pane
