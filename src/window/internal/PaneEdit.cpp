// SPDX-License-Identifier: MIT
#include "window/internal/PaneEdit.h"

#include <algorithm>

namespace IoPane {

void PaneEdit::Remove(std::size_t bytes) {
    while (bytes > 0 && !runs_.empty()) {
        std::string& last = runs_.back().text;
        const std::size_t cut = std::min(bytes, last.size());
        last.resize(last.size() - cut);
        bytes -= cut;
        if (last.empty()) {
            runs_.pop_back();
        }
    }
    // A cleared pane has nothing left to remove.
    if (!clearPane_) {
        erase_ += bytes;
    }
}

void PaneEdit::Add(std::string_view text, const platform::forms::TextStyle& style,
                   std::string_view link) {
    if (text.empty()) {
        return;
    }
    if (!runs_.empty() && runs_.back().style == style && runs_.back().link == link) {
        runs_.back().text.append(text);
        return;
    }
    runs_.push_back(Run{std::string(text), style, std::string(link)});
}

void PaneEdit::ClearPane() {
    clearPane_ = true;
    erase_ = 0;
    runs_.clear();
}

}  // namespace IoPane
