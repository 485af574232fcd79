// SPDX-License-Identifier: MIT
#include "platform/forms/internal/AccessibilityEvents.h"

#include <utility>

namespace IoPane::platform::forms {
namespace {

AccessibilityWatcher& Watcher() {
    static AccessibilityWatcher watcher;
    return watcher;
}

}  // namespace

void RaiseAccessibilityEvent(QObject* object, QAccessible::Event event) {
    if (Watcher()) {
        Watcher()(object, event);
    }
    QAccessibleEvent raised(object, event);
    QAccessible::updateAccessibility(&raised);
}

void SetAccessibilityWatcher(AccessibilityWatcher watcher) {
    Watcher() = std::move(watcher);
}

}  // namespace IoPane::platform::forms
