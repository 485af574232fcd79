// SPDX-License-Identifier: MIT
// A top-level window holding controls.
//
// With ControlBox false the title bar asks for no close, minimize or maximize
// button and no system menu. On X11 those are hints the window manager may
// ignore, so a close request from it is handled like Close().
//
// With AutoScaleMode Font, the on-screen geometry of the form and its controls
// is scaled by the font in use against AutoScaleDimensions, the font size the
// form was designed for; the properties keep the designed values.
//
// Controls follow their anchors when the window is resized, by the user or by
// a host's layout that holds Widget(); at the designed size they sit exactly
// where they were designed.
//
// For assistive technology the controls are read in the order the eye reads
// them, top to bottom and left to right, whatever order they were added in.
//
// Close() raises FormClosed, then disposes the form, as closing a window a
// program showed does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/AutoScaleMode.h"
#include "platform/forms/Control.h"
#include "platform/forms/ControlCollection.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"

namespace IoPane::platform::forms {

class Form : public Control, public ControlParent {
public:
    Form();
    ~Form() override;

    using Control::Dispose;

    // The form's controls, in the order added.
    ControlCollection& Controls() noexcept { return controls_; }
    const ControlCollection& Controls() const noexcept { return controls_; }

    // While suspended, geometry changes wait for the layout pass that ends it.
    void SuspendLayout();
    // Ends one SuspendLayout and, unless `performLayout` is false, runs the
    // layout pass once no SuspendLayout is left open.
    void ResumeLayout(bool performLayout = true);
    // Places every control from its designed geometry and the scale.
    void PerformLayout() override;
    bool LayoutSuspended() const noexcept override { return layoutSuspended_ > 0; }

    // The average character size of the font the form was designed with.
    SizeF AutoScaleDimensions() const noexcept { return autoScaleDimensions_; }
    void SetAutoScaleDimensions(SizeF dimensions);
    // Whether and by what the designed geometry is scaled to the font in use.
    forms::AutoScaleMode AutoScaleMode() const noexcept { return autoScaleMode_; }
    void SetAutoScaleMode(forms::AutoScaleMode mode);
    // The average character size of the font in use, measured as AutoScaleDimensions is.
    SizeF CurrentAutoScaleDimensions() const;
    // What the designed geometry is multiplied by on screen.
    SizeF ScaleFactor() const noexcept override { return scaleFactor_; }

    // The designed size of the area inside the window's frame, before scaling.
    forms::Size ClientSize() const noexcept { return clientSize_; }
    void SetClientSize(forms::Size size);

    // The smallest client area the user or a host's layout may give the
    // window, designed and scaled as ClientSize is; none (0 x 0) unless set.
    // Throws ArgumentOutOfRangeException for a negative width or height.
    forms::Size MinimumSize() const noexcept { return minimumSize_; }
    void SetMinimumSize(forms::Size size);

    // The control that gets the keyboard when the form is shown; until set,
    // the first in tab order that takes it. Throws ArgumentException for a
    // control that is not one of this form's.
    Control* ActiveControl() const noexcept { return activeControl_; }
    void SetActiveControl(Control* control);

    // Whether the title bar asks for the close, minimize and maximize buttons
    // and the system menu; on X11 a hint the window manager may ignore.
    bool ControlBox() const noexcept { return controlBox_; }
    void SetControlBox(bool controlBox);

    // The window's icon, from image files or Qt resources (":/…") of
    // several sizes; the window system picks the size it needs.
    const std::vector<std::string>& Icon() const noexcept { return icon_; }
    void SetIcon(std::vector<std::string> files);

    // Shows the window. Throws ObjectDisposedException once the form is disposed.
    void Show();
    // Hides the window, keeping it for a later Show.
    void Hide();
    // Whether the window is shown.
    bool Visible() const;
    // Closes the window, as the window manager's close does: FormClosed is
    // raised and the form is disposed.
    void Close();

    // Raised once the window has closed.
    Event<EventArgs> FormClosed;

protected:
    void Dispose(bool disposing) override;
    void ApplyGeometry() override;
    void MirrorText() override;
    forms::Size ClientGrowth() const override;
    Control& ParentControl() noexcept override { return *this; }
    void OnTabOrderChanged() override { ApplyTabOrder(); }

private:
    void ApplyWindowFlags();
    // Lays the children out again for a client area someone else resized.
    void OnResized();
    void ApplyTabOrder();
    // The controls that still have a widget, by TabIndex.
    std::vector<Control*> ControlsInTabOrder() const;
    void CheckNotDisposed(const char* operation) const;

    ControlCollection controls_;
    int layoutSuspended_ = 0;
    SizeF autoScaleDimensions_;
    forms::AutoScaleMode autoScaleMode_ = forms::AutoScaleMode::None;
    SizeF scaleFactor_{1, 1};
    forms::Size clientSize_;
    forms::Size minimumSize_;
    Control* activeControl_ = nullptr;
    bool controlBox_ = true;
    std::vector<std::string> icon_;
};

}  // namespace IoPane::platform::forms
