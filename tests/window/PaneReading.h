// SPDX-License-Identifier: MIT
// Reading the window's pane as a host or a screen reader does: its widget's
// accessible text, caret and selection; and, for what no user reads as text
// (the styles kept, where a character is drawn), the store the pane draws.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"
#include "window/internal/StorePane.h"

namespace IoPane::testing {

// The accessible text interface of the pane widget; null (with a failure
// recorded) when it has none.
inline QAccessibleTextInterface* AccessibleText(QWidget* pane) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
    if (accessible == nullptr || accessible->textInterface() == nullptr) {
        ADD_FAILURE() << "the pane has no accessible text";
        return nullptr;
    }
    return accessible->textInterface();
}

// The text the pane widget shows, line feeds between lines.
inline std::string ShownText(QWidget* pane) {
    QAccessibleTextInterface* text = AccessibleText(pane);
    return text == nullptr ? "<no accessible text>"
                           : text->text(0, text->characterCount()).toStdString();
}

// The text selected in the pane widget, as a screen reader reads it; "" with
// nothing selected.
inline std::string SelectedText(QWidget* pane) {
    QAccessibleTextInterface* text = AccessibleText(pane);
    if (text == nullptr || text->selectionCount() == 0) {
        return "";
    }
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    return text->text(start, end).toStdString();
}

// The store and view the window's pane is drawn from.
inline StorePane& StoreOf(IoPane& window) {
    auto* store = dynamic_cast<StorePane*>(IoPaneTestAccess(window).Pane().Surface());
    if (store == nullptr || store->View() == nullptr) {
        throw std::logic_error("the window's pane is not drawn from a line store");
    }
    return *store;
}

}  // namespace IoPane::testing
