// SPDX-License-Identifier: MIT
// The system clipboard's text, on the user-interface thread.
#pragma once

#include <string>

namespace IoPane::platform::forms {

class Clipboard {
public:
    Clipboard() = delete;

    static std::string GetText();
    static void SetText(const std::string& text);
};

}  // namespace IoPane::platform::forms
