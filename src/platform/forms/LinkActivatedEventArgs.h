// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>

namespace IoPane::platform::forms {

// What a link in a pane points at, as the output wrote it: a URL (a detected
// http, https, file or mailto URL, or the target of a terminal hyperlink), or
// a place in a file as compilers and test runners print it. Nothing in it is
// checked or resolved: it is untrusted program output.
struct Link {
    enum class Kind { Url, FilePlace };

    Kind kind = Kind::Url;
    std::string target;  // the URL, or the file's path (UTF-8)
    int line = 0;        // FilePlace: from 1
    int column = 0;      // FilePlace: from 1, or 0 when the output gave none

    friend bool operator==(const Link&, const Link&) = default;
};

// A link the user activated: Ctrl+click, Enter with the caret in it, or Open
// Link from the context menu.
class LinkActivatedEventArgs {
public:
    explicit LinkActivatedEventArgs(Link link) : link_(std::move(link)) {}

    const forms::Link& GetLink() const noexcept { return link_; }
    forms::Link::Kind LinkKind() const noexcept { return link_.kind; }
    const std::string& Target() const noexcept { return link_.target; }
    int Line() const noexcept { return link_.line; }
    int Column() const noexcept { return link_.column; }

private:
    forms::Link link_;
};

}  // namespace IoPane::platform::forms
