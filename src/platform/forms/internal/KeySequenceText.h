// SPDX-License-Identifier: MIT
// Key sequences written as text ("Ctrl+F", "Shift+F3"), checked: the form
// toolkit's shortcuts and menu items take them so.
#pragma once

#include <QKeySequence>
#include <string>

namespace IoPane::platform::forms {

// One to four keys in Qt's portable text. Throws ArgumentException naming
// `caller` for text that is no key sequence.
QKeySequence ParseKeySequence(const std::string& keys, const char* caller);

}  // namespace IoPane::platform::forms
