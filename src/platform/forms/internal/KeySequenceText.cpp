// SPDX-License-Identifier: MIT
#include "platform/forms/internal/KeySequenceText.h"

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

}  // namespace IoPane::platform::forms
