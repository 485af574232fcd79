// SPDX-License-Identifier: MIT
// Changes at the end of a pane, gathered into one: bytes removed from the
// end, then styled text added. What a later step removes comes off the text
// added before it first, and only then off the pane, so any sequence of
// steps becomes a single replacement of the pane's last bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/TextStyle.h"

namespace IoPane {

class PaneEdit {
public:
    struct Run {
        std::string text;
        platform::forms::TextStyle style;
        std::string link;  // a target the text links to, or empty
    };

    void Remove(std::size_t bytes);
    void Add(std::string_view text, const platform::forms::TextStyle& style,
             std::string_view link = {});
    // Everything the pane shows goes, and what was added so far with it.
    void ClearPane();

    bool Empty() const noexcept { return !clearPane_ && erase_ == 0 && runs_.empty(); }
    bool ClearsPane() const noexcept { return clearPane_; }
    // Bytes to remove from the end of the pane (after clearing it, none).
    std::size_t Erase() const noexcept { return erase_; }
    // Then add these, in order; neighbours never share a style and a link.
    const std::vector<Run>& Runs() const noexcept { return runs_; }

private:
    bool clearPane_ = false;
    std::size_t erase_ = 0;
    std::vector<Run> runs_;
};

}  // namespace IoPane
