#include <gtest/gtest.h>

#include "platform/forms/AutoScale.h"
#include "platform/forms/DisplayCheck.h"

namespace IoPane::platform::forms {
namespace {

TEST(AutoScale, MatchingFontsChangeNothing) {
    const SizeF factor = AutoScaleFactor({6, 13}, {6, 13});
    EXPECT_EQ(factor, (SizeF{1, 1}));
    EXPECT_EQ(ScalePoint({12, 26}, factor), (Point{12, 26}));
    EXPECT_EQ(ScaleSize({339, 242}, factor), (Size{339, 242}));
}

TEST(AutoScale, ALargerFontScalesEachAxisByItsOwnRatio) {
    const SizeF factor = AutoScaleFactor({6, 13}, {9, 26});
    EXPECT_FLOAT_EQ(factor.Width, 1.5F);
    EXPECT_FLOAT_EQ(factor.Height, 2.0F);
    EXPECT_EQ(ScalePoint({9, 274}, factor), (Point{14, 548})) << "13.5 rounds away from zero";
    EXPECT_EQ(ScaleSize({363, 322}, factor), (Size{545, 644}));
}

TEST(AutoScale, AnUnmeasuredAxisIsLeftAlone) {
    EXPECT_EQ(AutoScaleFactor({0, 13}, {7, 0}), (SizeF{1, 1}));
}

struct DisplayCase {
    std::string name;
    std::string platform;
    bool x11;
    bool wayland;
    bool reachable;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class DisplayCheck : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheck, RefusesOnlyWhereQtWouldFindNoDisplay) {
    const DisplayCase& c = GetParam();
    const std::string reason = NoDisplayReason(c.platform, c.x11, c.wayland);
    if (c.reachable) {
        EXPECT_EQ(reason, "");
    } else {
        EXPECT_NE(reason.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << reason;
        EXPECT_NE(reason.find("DISPLAY"), std::string::npos) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCheck,
    ::testing::Values(DisplayCase{"nothing_set", "", false, false, false},
                      DisplayCase{"an_x11_display", "", true, false, true},
                      DisplayCase{"a_wayland_display", "", false, true, true},
                      DisplayCase{"offscreen_needs_no_display", "offscreen", false, false, true},
                      DisplayCase{"xcb_without_display", "xcb", false, true, false},
                      DisplayCase{"xcb_with_display", "xcb", true, false, true},
                      DisplayCase{"wayland_without_socket", "wayland", true, false, false}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace IoPane::platform::forms
