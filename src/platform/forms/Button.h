// SPDX-License-Identifier: MIT
// A push button. Click is raised when the user clicks it, presses Space or
// Enter while it has the keyboard, or types its mnemonic (Alt and the letter
// after '&' in its text), and by PerformClick. A disabled button raises
// nothing.
//
// Assistive technology reads AccessibleName, which is the text without its
// '&' until set (set it for a button whose text is a symbol).
#pragma once

#include <string>

#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"

namespace IoPane::platform::forms {

class Button : public Control {
public:
    Button();

    // The name assistive technology reads; empty until set, when the text
    // without its '&' serves.
    const std::string& AccessibleName() const noexcept { return accessibleName_; }
    void SetAccessibleName(std::string name);

    // Whether the user can click the button; a disabled one is drawn greyed
    // and raises no Click. Enabled until set.
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);

    // Raises Click as a click by the user would, if the button is enabled.
    void PerformClick();

    // Raised on the user-interface thread when the button is clicked, with the
    // button as the sender.
    Event<EventArgs> Click;

protected:
    void MirrorText() override;

private:
    friend class ButtonWidget;
    void OnClicked();

    std::string accessibleName_;
    bool enabled_ = true;
};

}  // namespace IoPane::platform::forms
