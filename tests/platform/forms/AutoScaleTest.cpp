// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/forms/internal/AutoScale.h"
#include "platform/forms/internal/DisplayCheck.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;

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

struct AnchorCase {
    std::string name;
    AnchorStyles anchor;
    Size growth;
    Point location;
    Size size;
};

class Anchoring : public ::testing::TestWithParam<AnchorCase> {};

// A control designed at (10, 20), 100 x 50.
TEST_P(Anchoring, FollowsTheEdgesItIsAnchoredTo) {
    const AnchorCase& c = GetParam();
    Point location{10, 20};
    Size size{100, 50};
    ApplyAnchor(c.anchor, c.growth, location, size);
    EXPECT_EQ(location, c.location);
    EXPECT_EQ(size, c.size);
}

constexpr AnchorStyles kTopLeft = AnchorStyles::Top | AnchorStyles::Left;
constexpr AnchorStyles kAll =
    AnchorStyles::Top | AnchorStyles::Bottom | AnchorStyles::Left | AnchorStyles::Right;

INSTANTIATE_TEST_SUITE_P(
    Cases, Anchoring,
    ::testing::Values(
        AnchorCase{"no_growth_changes_nothing", kAll, {0, 0}, {10, 20}, {100, 50}},
        AnchorCase{"top_left_stays_put", kTopLeft, {40, 30}, {10, 20}, {100, 50}},
        AnchorCase{"all_four_stretch", kAll, {40, 30}, {10, 20}, {140, 80}},
        AnchorCase{"all_four_shrink", kAll, {-40, -30}, {10, 20}, {60, 20}},
        AnchorCase{"shrinking_stops_at_nothing", kAll, {-400, -300}, {10, 20}, {0, 0}},
        AnchorCase{"bottom_left_right_moves_down_and_widens",
                   AnchorStyles::Bottom | AnchorStyles::Left | AnchorStyles::Right,
                   {40, 30},
                   {10, 50},
                   {140, 50}},
        AnchorCase{"bottom_right_moves_along",
                   AnchorStyles::Bottom | AnchorStyles::Right,
                   {40, 30},
                   {50, 50},
                   {100, 50}},
        AnchorCase{
            "no_edge_keeps_to_the_middle", AnchorStyles::None, {40, 30}, {30, 35}, {100, 50}}),
    ::IoPane::testing::RowName());

struct DisplayCase {
    std::string name;
    std::string platform;
    bool x11;
    bool wayland;
    bool reachable;
};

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
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane::platform::forms
