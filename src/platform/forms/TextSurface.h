// SPDX-License-Identifier: MIT
// What draws a RichTextBox when its owner gives it a widget of its own: the
// toolkit's side of the seam. The control keeps its properties, events and
// menus; the surface keeps the text, draws it and answers for it.
//
// Contract: every call comes on the user-interface thread. Text() reads back
// exactly the text the control was given (line feeds between lines), however
// the surface keeps it. ReplaceEnd and InsertAboveLastLine have the meaning
// RichTextBox gives them and are checked by the control before they arrive.
// The control owns Widget() from Attach on and deletes it before the surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/forms/FindOptions.h"
#include "platform/forms/LinkActivatedEventArgs.h"
#include "platform/forms/TextStyle.h"

class QFont;
class QKeyEvent;
class QPoint;
class QWidget;

namespace IoPane::platform::forms {

class TextSurface {
public:
    // A piece of text in one style, perhaps a link; as RichTextBox::TextRun.
    struct Run {
        std::string_view text;
        TextStyle style;
        std::string_view link;
    };
    // What the control hears from the surface.
    struct Callbacks {
        std::function<void()> followingChanged;
        std::function<void()> resized;
        // A key, before the surface takes it; true when the control took it.
        std::function<bool(QKeyEvent*)> key;
        std::function<void(const Link& link)> linkActivated;
    };

    virtual ~TextSurface() = default;

    // The widget that draws the text; made once, handed to the control.
    virtual QWidget* Widget() = 0;
    virtual void Attach(Callbacks callbacks) = 0;
    virtual void SetDesignedFont(const QFont& font) = 0;
    // Room kept below the text for a bar drawn over the widget's bottom edge.
    virtual void SetBottomMargin(int pixels) = 0;

    virtual std::string Text() const = 0;
    // Goes up with every change of Text().
    virtual std::uint64_t Version() const = 0;
    virtual std::size_t TextSize() const = 0;
    virtual void SetText(std::string_view text) = 0;
    virtual void ReplaceEnd(std::size_t length, std::span<const Run> runs) = 0;
    virtual void InsertAboveLastLine(std::span<const Run> runs) = 0;
    // Changes between them are drawn once, at the end; they nest.
    virtual void BeginChanges() = 0;
    virtual void EndChanges() = 0;
    virtual int LineCount() const = 0;
    // 0 keeps every line; a smaller limit trims at once.
    virtual void SetMaximumLines(int lines) = 0;

    virtual bool Following() const = 0;
    virtual bool HasUnseenText() const = 0;
    virtual void Follow() = 0;
    virtual bool HasSelection() const = 0;
    virtual void Copy() = 0;
    virtual void SelectAll() = 0;
    virtual void SetWordWrap(bool wrap) = 0;
    virtual int Zoom() const = 0;
    virtual void SetZoom(int steps) = 0;
    virtual int VisibleRows() const = 0;
    virtual int VisibleColumns() const = 0;

    // Selects and shows the next match after the selection (or the caret),
    // or the previous one before it, going round past the end; false,
    // changing nothing, when there is none.
    virtual bool Find(std::string_view pattern, FindOptions options, bool forward) = 0;
    // Draws the matches of the search in view highlighted; an empty pattern ends it.
    virtual void SetHighlights(std::string_view pattern, FindOptions options) = 0;
    // Every match of the highlighted search, counted now (0 with none), and
    // the selected one's number from 1 (0 when the selection is no match);
    // the error of an invalid pattern.
    struct Count {
        std::size_t matches = 0;
        std::size_t current = 0;
        std::string error;
    };
    virtual Count CountMatches() const = 0;

    // The link drawn at a place in the widget (its own coordinates), and
    // the one the caret is in; none where there is none.
    virtual std::optional<Link> LinkAt(int x, int y) const = 0;
    virtual std::optional<Link> LinkAtCaret() const = 0;
};

}  // namespace IoPane::platform::forms
