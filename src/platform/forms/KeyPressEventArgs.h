// SPDX-License-Identifier: MIT
#pragma once

namespace IoPane::platform::forms {

// A key that types a character. Enter and Return type a carriage return (13).
// A handler that sets Handled keeps the key from the control.
class KeyPressEventArgs {
public:
    // The event of a key that typed `keyChar`, not yet handled.
    explicit KeyPressEventArgs(char32_t keyChar) : keyChar_(keyChar) {}

    // The character the key typed.
    char32_t KeyChar() const noexcept { return keyChar_; }
    // Whether a handler took the key, so that the control does not.
    bool Handled() const noexcept { return handled_; }
    void SetHandled(bool handled) noexcept { handled_ = handled; }

private:
    char32_t keyChar_;
    bool handled_ = false;
};

}  // namespace IoPane::platform::forms
