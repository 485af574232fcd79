// SPDX-License-Identifier: MIT
// What a control asks of the control that holds it, so that a control knows
// this and not the form: the scale its designed geometry is drawn at, how
// much the client area has grown, whether layout waits for a layout pass, and
// that the tab order of the children has changed. A form implements it; its
// control collection adopts children through it.
#pragma once

#include "platform/forms/Size.h"
#include "platform/forms/SizeF.h"

namespace IoPane::platform::forms {

class Control;
class ControlCollection;

class ControlParent {
public:
    ControlParent(const ControlParent&) = delete;
    ControlParent& operator=(const ControlParent&) = delete;

    // What the children's designed geometry is multiplied by on screen.
    virtual SizeF ScaleFactor() const noexcept = 0;
    // While true, the children's geometry changes wait for the layout pass.
    virtual bool LayoutSuspended() const noexcept = 0;
    // How much larger the client area is on screen than designed and scaled;
    // negative where it is smaller. Anchored children follow it.
    virtual Size ClientGrowth() const = 0;
    // Places every child from its designed geometry, the scale and the growth.
    virtual void PerformLayout() = 0;

protected:
    ControlParent() = default;
    ~ControlParent() = default;

    // The control that holds the children: the parent itself.
    virtual Control& ParentControl() noexcept = 0;
    // A child's TabIndex changed.
    virtual void OnTabOrderChanged() = 0;

    // For the parent's layout pass: puts a child's designed geometry on screen.
    static void LayOut(Control& child);

private:
    friend class Control;
    friend class ControlCollection;

    // Makes this the child's parent and its widget a child of the parent's
    // widget. Throws before anything changes if the child cannot be adopted.
    void Adopt(Control& child);
};

}  // namespace IoPane::platform::forms
