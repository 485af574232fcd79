// SPDX-License-Identifier: MIT
// The tests' view of a PaneView's private parts.
#pragma once

#include <QAccessibleEvent>
#include <functional>
#include <utility>

#include "pane/PaneView.h"

namespace IoPane::pane {

class PaneViewTestAccess {
public:
    // Hears what the view tells assistive technology, beside Qt (whose own
    // delivery needs a platform that keeps accessibility active: offscreen
    // does not), on the thread that tells it.
    static void Watch(PaneView& view, std::function<void(QAccessibleEvent&)> watcher) {
        view.watcher_ = std::move(watcher);
    }
};

}  // namespace IoPane::pane
