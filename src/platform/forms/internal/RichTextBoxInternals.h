// SPDX-License-Identifier: MIT
// What tests read of a pane's insides: how much text the link finder has
// looked at, so that a test can see it stays bounded by the view.
#pragma once

#include <cstddef>

#include "platform/forms/RichTextBox.h"

namespace IoPane::platform::forms {

struct RichTextBoxInternals {
    static std::size_t LinkCharactersExamined(const RichTextBox& pane) {
        return pane.linkExamined_;
    }
};

}  // namespace IoPane::platform::forms
