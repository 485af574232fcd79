// SPDX-License-Identifier: MIT
// Reading the window's pane widget as a host or a screen reader does, for
// either way the pane is drawn: the toolkit's editor, or the view over a line
// store, which is read through its accessible text.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPlainTextEdit>
#include <QWidget>
#include <string>

namespace IoPane::testing {

// Whether the pane widget is the view over a line store.
inline bool DrawnFromStore(QWidget* pane) {
    return qobject_cast<QPlainTextEdit*>(pane) == nullptr;
}

// The text the pane widget shows, line feeds between lines.
inline std::string ShownText(QWidget* pane) {
    if (auto* editor = qobject_cast<QPlainTextEdit*>(pane)) {
        return editor->toPlainText().toStdString();
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
    if (accessible == nullptr || accessible->textInterface() == nullptr) {
        return "<no accessible text>";
    }
    QAccessibleTextInterface* text = accessible->textInterface();
    return text->text(0, text->characterCount()).toStdString();
}

}  // namespace IoPane::testing
