// SPDX-License-Identifier: MIT
#pragma once

#include "platform/forms/Point.h"

namespace IoPane::platform::forms {

// Where a context menu is about to open, in the coordinates of the control it
// opens for: under the mouse, or for the keyboard at the text cursor (the
// control's centre where it has none). Handlers may change the items still.
class ContextMenuOpeningEventArgs {
public:
    ContextMenuOpeningEventArgs(Point location, bool byKeyboard)
        : location_(location), byKeyboard_(byKeyboard) {}

    Point Location() const noexcept { return location_; }
    bool ByKeyboard() const noexcept { return byKeyboard_; }

private:
    Point location_;
    bool byKeyboard_;
};

}  // namespace IoPane::platform::forms
