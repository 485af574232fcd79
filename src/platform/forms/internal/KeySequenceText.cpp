// SPDX-License-Identifier: MIT
#include "platform/forms/internal/KeySequenceText.h"

#include <QKeyEvent>

#include "platform/ArgumentException.h"

namespace IoPane::platform::forms {

QKeySequence ParseKeySequence(const std::string& keys, const char* caller) {
    const QKeySequence sequence =
        QKeySequence::fromString(QString::fromStdString(keys), QKeySequence::PortableText);
    bool known = !sequence.isEmpty();
    for (uint i = 0; known && i < static_cast<uint>(sequence.count()); ++i) {
        known = sequence[i].key() != Qt::Key_unknown;
    }
    if (!known) {
        throw platform::ArgumentException(
            "keys", std::string(caller) + ": '" + keys + "' is not a key sequence");
    }
    return sequence;
}

std::u32string TypedCharacters(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if ((modifiers & ~Qt::ShiftModifier) == Qt::ControlModifier && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z) {
        return std::u32string(1, static_cast<char32_t>(event.key() - Qt::Key_A + 1));
    }
    return event.text().toStdU32String();
}

}  // namespace IoPane::platform::forms
