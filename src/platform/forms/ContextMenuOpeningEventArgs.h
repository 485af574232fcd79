// SPDX-License-Identifier: MIT
#pragma once

#include "platform/forms/Point.h"

namespace IoPane::platform::forms {

// Where a context menu is about to open, in the coordinates of the control it
// opens for: under the mouse, or for the keyboard at the text cursor (the
// control's centre where it has none). Handlers may change the items still.
class ContextMenuOpeningEventArgs {
public:
    // The menu opens at `location`, by the keyboard when `byKeyboard`.
    ContextMenuOpeningEventArgs(Point location, bool byKeyboard)
        : location_(location), byKeyboard_(byKeyboard) {}

    // Where the menu opens, in the control's coordinates.
    Point Location() const noexcept { return location_; }
    // Whether the menu opens for the keyboard (Shift+F10, the Menu key, or Show
    // told so), not under the mouse.
    bool ByKeyboard() const noexcept { return byKeyboard_; }

private:
    Point location_;
    bool byKeyboard_;
};

}  // namespace IoPane::platform::forms
