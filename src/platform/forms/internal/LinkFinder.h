// SPDX-License-Identifier: MIT
// What in one line of the pane's text should be drawn as a link: URLs with
// the schemes http, https, file and mailto, and places in files as compilers
// and test runners print them (`src/a.cpp:12:3:`, `./x.py:7`,
// `C:\src\a.cpp:12`, and the MSVC form `a.cpp(12)` or `a.cpp(12,3)`).
//
// The line is untrusted program output, so the finder only reports: nothing
// here opens, resolves or checks anything. Its cost is one pass over the line
// with constant work per character (no regular expression, no backtracking),
// and no candidate is followed further than kMaxLinkLength: a longer run is
// passed over whole, as not a link.
//
// URLs end before trailing punctuation (. , ; : ! ? ' " *) and before a ')'
// or ']' that opens nowhere in the URL; parentheses that pair up inside stay
// (Wikipedia's `Foo_(bar)`). A place in a file needs a path that looks like
// one, with a slash, a backslash or an extension that has a letter, so that
// `12:30`, `ratio 3:2` and `a:b` are not links; a path with no extension and
// no slash (`Makefile:12`), a path with spaces in it, and Python's
// `File "x.py", line 7` are not found.
//
// Nothing that hides what a link is becomes part of one: a URL or a path ends
// before a control, a bidirectional mark or embedding, or any other invisible
// formatting character, and no link is found where an explicit embedding,
// override or isolate (U+202A to U+202E, U+2066 to U+2068) is still open,
// since the text there is drawn reordered.
#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <vector>

namespace IoPane::platform::forms {

inline constexpr qsizetype kMaxLinkLength = 4096;  // UTF-16 units

struct FoundLink {
    enum class Kind { Url, FileLine };

    qsizetype start = 0;   // in UTF-16 units of the line
    qsizetype length = 0;  // likewise; the text drawn as the link
    Kind kind = Kind::Url;
    QString target;  // the URL as written; for FileLine, the path as written
    int line = 0;    // FileLine: from 1
    int column = 0;  // FileLine: from 1, or 0 when the output gave none

    friend bool operator==(const FoundLink&, const FoundLink&) = default;
};

// The links in `line` (one line, no line end in it), left to right and not
// overlapping. `examined`, when given, gets the number of character visits
// the search made, so that a test can see that it stays linear.
std::vector<FoundLink> FindLinks(QStringView line, std::size_t* examined = nullptr);

}  // namespace IoPane::platform::forms
