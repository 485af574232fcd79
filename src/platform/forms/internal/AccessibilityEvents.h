// SPDX-License-Identifier: MIT
// Accessibility events the form toolkit raises itself (a status that
// changed). Qt hands them to the platform's accessibility, which the
// offscreen platform does not have: a watcher lets a test see what assistive
// technology would have been told.
#pragma once

#include <QAccessible>
#include <functional>

class QObject;

namespace IoPane::platform::forms {

using AccessibilityWatcher = std::function<void(QObject* object, QAccessible::Event event)>;

// Tells the watcher, if any, then assistive technology.
void RaiseAccessibilityEvent(QObject* object, QAccessible::Event event);

// For tests, on the user-interface thread; an empty watcher stops watching.
void SetAccessibilityWatcher(AccessibilityWatcher watcher);

}  // namespace IoPane::platform::forms
