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

    const std::string& AccessibleName() const noexcept { return accessibleName_; }
    void SetAccessibleName(std::string name);

    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);

    // Raises Click as a click by the user would, if the button is enabled.
    void PerformClick();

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
