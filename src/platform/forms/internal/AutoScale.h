// SPDX-License-Identifier: MIT
// Automatic scaling: a form designed for one font keeps its proportions with
// another by scaling its geometry by the ratio of the two fonts' average
// character sizes. Anchoring: a control follows the edges of its parent it is
// anchored to when the parent is resized. Kept apart from the widgets so they
// can be tested alone.
#pragma once

#include "platform/forms/AnchorStyles.h"
#include "platform/forms/Point.h"
#include "platform/forms/Size.h"
#include "platform/forms/SizeF.h"

namespace IoPane::platform::forms {

// The factor that takes `designed` to `current`; 1 on an axis where either is not positive.
SizeF AutoScaleFactor(SizeF designed, SizeF current);

Point ScalePoint(Point point, SizeF factor);
Size ScaleSize(Size size, SizeF factor);

// Moves and stretches a control's on-screen geometry for a parent whose client
// area is `growth` larger on screen than designed (smaller where negative). A
// stretched size never goes below zero.
void ApplyAnchor(AnchorStyles anchor, Size growth, Point& location, Size& size);

}  // namespace IoPane::platform::forms
