// Automatic scaling: a form designed for one font keeps its proportions with
// another by scaling its geometry by the ratio of the two fonts' average
// character sizes. Kept apart from the widgets so it can be tested alone.
#pragma once

#include "platform/forms/Point.h"
#include "platform/forms/Size.h"
#include "platform/forms/SizeF.h"

namespace IoPane::platform::forms {

// The factor that takes `designed` to `current`; 1 on an axis where either is not positive.
SizeF AutoScaleFactor(SizeF designed, SizeF current);

Point ScalePoint(Point point, SizeF factor);
Size ScaleSize(Size size, SizeF factor);

}  // namespace IoPane::platform::forms
