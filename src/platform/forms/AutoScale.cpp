#include "platform/forms/AutoScale.h"

#include <cmath>

namespace IoPane::platform::forms {

namespace {

float Ratio(float designed, float current) {
    return designed > 0 && current > 0 ? current / designed : 1.0F;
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

}  // namespace IoPane::platform::forms
