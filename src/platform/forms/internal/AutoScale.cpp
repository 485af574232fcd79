// SPDX-License-Identifier: MIT
#include "platform/forms/internal/AutoScale.h"

#include <algorithm>
#include <cmath>

namespace IoPane::platform::forms {

namespace {

float Ratio(float designed, float current) {
    return designed > 0 && current > 0 ? current / designed : 1.0F;
}

// One axis: `low` and `high` say whether the control is anchored to the near
// and the far edge.
void AnchorAxis(bool low, bool high, int growth, int& position, int& length) {
    if (low && high) {
        length = std::max(0, length + growth);
    } else if (high) {
        position += growth;
    } else if (!low) {
        position += growth / 2;
    }
}

int Scale(int value, float factor) {
    return static_cast<int>(std::lround(static_cast<double>(value) * factor));
}

}  // namespace

SizeF AutoScaleFactor(SizeF designed, SizeF current) {
    return {Ratio(designed.Width, current.Width), Ratio(designed.Height, current.Height)};
}

Point ScalePoint(Point point, SizeF factor) {
    return {Scale(point.X, factor.Width), Scale(point.Y, factor.Height)};
}

Size ScaleSize(Size size, SizeF factor) {
    return {Scale(size.Width, factor.Width), Scale(size.Height, factor.Height)};
}

void ApplyAnchor(AnchorStyles anchor, Size growth, Point& location, Size& size) {
    AnchorAxis(HasAnchor(anchor, AnchorStyles::Left), HasAnchor(anchor, AnchorStyles::Right),
               growth.Width, location.X, size.Width);
    AnchorAxis(HasAnchor(anchor, AnchorStyles::Top), HasAnchor(anchor, AnchorStyles::Bottom),
               growth.Height, location.Y, size.Height);
}

}  // namespace IoPane::platform::forms
