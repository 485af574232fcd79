// SPDX-License-Identifier: MIT
// The system clipboard's text, on the user-interface thread.
#pragma once

#include <string>

namespace IoPane::platform::forms {

class Clipboard {
public:
    Clipboard() = delete;

    // The clipboard's text (UTF-8), empty when it holds none.
    static std::string GetText();
    // Puts `text` (UTF-8) on the clipboard in place of what it held.
    static void SetText(const std::string& text);
};

}  // namespace IoPane::platform::forms
