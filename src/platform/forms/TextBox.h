// A one-line box the user types into.
//
// KeyPress is raised, before the box takes the key, for every key that types
// a character: printable keys, Backspace, Escape, Tab and control keys with
// their control characters, and Enter and Return as carriage return (13). A
// handler that sets Handled keeps the key from the box.
#pragma once

#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/KeyPressEventArgs.h"

namespace IoPane::platform::forms {

class TextBox : public Control {
public:
    TextBox();

    void Clear() { SetText({}); }

    Event<KeyPressEventArgs> KeyPress;

protected:
    void MirrorText() override;

private:
    friend class TextBoxInput;
    // Raises KeyPress for each typed character; true if the box may take the key.
    bool OnKeyTyped(const char32_t* characters, int count);
    void OnEdited(std::string text) { text_ = std::move(text); }
};

}  // namespace IoPane::platform::forms
