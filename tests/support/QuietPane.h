// SPDX-License-Identifier: MIT
// For tests that run threads against a shown window: a pane shown but never
// drawn, and its text as lines.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "window/IoPane.h"

namespace IoPane::testing {

// Shown, but never drawn: drawing a window this size converts images on Qt's
// own thread pool, whose locking ThreadSanitizer cannot see, so it would
// report races inside Qt that have nothing to do with the window.
inline void ShowQuietly(::IoPane::IoPane& pane) {
    pane.Widget()->setAttribute(Qt::WA_DontShowOnScreen);
    pane.Widget()->setUpdatesEnabled(false);
    pane.Show();
}

// The lines that end with a line feed; a last line without one is left out.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t feed = text.find('\n'); feed != std::string::npos;
         feed = text.find('\n', from)) {
        lines.push_back(text.substr(from, feed - from));
        from = feed + 1;
    }
    return lines;
}

}  // namespace IoPane::testing
