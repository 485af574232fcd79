// SPDX-License-Identifier: MIT
// The grid's character widths now belong to the pane; the window's line model
// keeps using them under their old names until it reads the pane's store.
#pragma once

#include "pane/CharacterWidth.h"

namespace IoPane {

using pane::ColumnsOf;
using pane::DecodeAt;
using pane::DecodedCharacter;

}  // namespace IoPane
