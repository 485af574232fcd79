// SPDX-License-Identifier: MIT
// A font in which every character advances by the same width, for text that
// lines up in columns. Fonts are judged by their advances, not by Qt's
// fixed-pitch flag: fontconfig may resolve the system's monospace alias to a
// font the flag calls proportional although every advance is equal, or to one
// that really is proportional. Kept apart from the widgets so it can be tested
// alone.
#pragma once

#include <QFont>
#include <optional>
#include <vector>

namespace IoPane::platform::forms {

// True when narrow and wide characters, letters, digits and punctuation all
// advance alike in `font`.
bool HasEqualAdvances(const QFont& font);

// The first of `candidates` with equal advances, if any.
std::optional<QFont> FirstWithEqualAdvances(const std::vector<QFont>& candidates);

// The system's fixed-width font; when that one has unequal advances, an
// installed font that has them, at the same size; the system's font again when
// no installed font has them.
QFont FixedWidthFont();

}  // namespace IoPane::platform::forms
