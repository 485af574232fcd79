// SPDX-License-Identifier: MIT
// Tells the user something in a modal message box over the owner's window,
// with an OK button; Show returns once the user has closed it.
#pragma once

#include <string>

namespace IoPane::platform::forms {

class Control;

// The icon beside the message, which also says how serious it is.
enum class MessageBoxIcon { Information, Warning, Error };

class MessageBox {
public:
    MessageBox() = delete;

    // Shows `text` under the title `caption` and waits until the user closes
    // it. Throws ObjectDisposedException for a disposed owner.
    static void Show(Control& owner, const std::string& text, const std::string& caption,
                     MessageBoxIcon icon = MessageBoxIcon::Information);
};

}  // namespace IoPane::platform::forms
