// SPDX-License-Identifier: MIT
// What SGR (CSI ... m) does to a style, as terminals share it: 0, 1, 2, 22,
// 3, 23, 4 (4:0 off, 4:1 to 4:5 on), 21, 24, 7, 27, 9, 29, 30-37, 39, 90-97,
// 40-47, 49, 100-107, and 38/48 with 5;n or 2;r;g;b, ';' or ':' apart
// (38:2::r:g:b with the colour space empty or given, and 38:2:r:g:b). The
// base colours are Indexed 0-7, the bright ones 8-15. Anything else (58's
// underline colour among them) is passed over without upsetting the rest.
#pragma once

#include <span>

#include "pane/EscapeParser.h"
#include "pane/Style.h"

namespace IoPane::pane {

void SelectGraphicRendition(Style& style,
                            std::span<const EscapeParser::Parameter> parameters) noexcept;

}  // namespace IoPane::pane
