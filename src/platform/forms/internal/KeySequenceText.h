// SPDX-License-Identifier: MIT
// Key sequences written as text ("Ctrl+F", "Shift+F3"), checked: the form
// toolkit's shortcuts and menu items take them so.
#pragma once

#include <QKeySequence>
#include <string>

class QKeyEvent;

namespace IoPane::platform::forms {

// One to four keys in Qt's portable text. Throws ArgumentException naming
// `caller` for text that is no key sequence.
QKeySequence ParseKeySequence(const std::string& keys, const char* caller);

// The characters a key event types, Ctrl with a letter as its control
// character (Ctrl+C is 3): some systems and synthetic events give the plain
// letter, and a console program tells Ctrl+C from "c" only by that character.
std::u32string TypedCharacters(const QKeyEvent& event);

}  // namespace IoPane::platform::forms
