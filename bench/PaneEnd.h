// SPDX-License-Identifier: MIT
// Whether a pane shows a line yet, read from its line store: the store's
// newest whole line is the line, and the line in progress after it is empty.
// Costs the two lines, whatever the pane holds.
#pragma once

#include <string_view>

#include "pane/LineStore.h"

namespace IoPane::bench {

inline bool EndsWithLine(const pane::LineStore& store, std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    const pane::LineNumber end = store.End();
    return store.Count() >= 2 && store.Text(end - 1).empty() && store.Text(end - 2) == line;
}

}  // namespace IoPane::bench
