// SPDX-License-Identifier: MIT
// Tells the user something in a modal message box over the owner's window,
// with an OK button; Show returns once the user has closed it.
#pragma once

#include <string>

namespace IoPane::platform::forms {

class Control;

enum class MessageBoxIcon { Information, Warning, Error };

class MessageBox {
public:
    MessageBox() = delete;

    static void Show(Control& owner, const std::string& text, const std::string& caption,
                     MessageBoxIcon icon = MessageBoxIcon::Information);
};

}  // namespace IoPane::platform::forms
