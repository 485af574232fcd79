// SPDX-License-Identifier: MIT
// How text is looked for in a pane: the options of its find bar and of a
// host's own search.
#pragma once

namespace IoPane::platform::forms {

struct FindOptions {
    // Off: letters match whatever their case, by Unicode's simple case
    // folding (Σ, σ and ς alike; ß only ß and ẞ, never "ss").
    bool matchCase = false;
    // Only matches that no letter, digit or underscore (of any script)
    // touches on either side.
    bool wholeWord = false;
    // The text is a regular expression in RE2's syntax, matched in time
    // linear in the text against each line on its own: ^ and $ are the
    // line's ends. What needs backtracking (look-around, back-references,
    // possessive quantifiers, atomic groups) is invalid and finds nothing.
    bool regularExpression = false;

    friend bool operator==(const FindOptions&, const FindOptions&) = default;
};

}  // namespace IoPane::platform::forms
