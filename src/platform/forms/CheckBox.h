// SPDX-License-Identifier: MIT
// A box the user ticks or clears, with its text beside it. Space toggles it
// while it has the keyboard, as does a click or its mnemonic. CheckedChanged
// is raised whenever Checked changes, by the user or by SetChecked.
//
// Assistive technology reads the text without its '&' as the name, and the
// state as checked or not.
#pragma once

#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"

namespace IoPane::platform::forms {

class CheckBox : public Control {
public:
    CheckBox();

    bool Checked() const noexcept { return checked_; }
    void SetChecked(bool checked);

    Event<EventArgs> CheckedChanged;

protected:
    void MirrorText() override;

private:
    friend class CheckBoxWidget;
    void OnToggled(bool checked);

    bool checked_ = false;
};

}  // namespace IoPane::platform::forms
