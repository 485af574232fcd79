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

// The text, drawing and answers of a RichTextBox given a widget of its own.
class TextSurface {
public:
    // A piece of text in one style, perhaps a link; as RichTextBox::TextRun.
    struct Run {
        // The run's text, UTF-8.
        std::string_view text;
        // How it is drawn.
        TextStyle style;
        // The URL it links to; empty for none.
        std::string_view link;
    };
    // What the control hears from the surface.
    struct Callbacks {
        // Following or HasUnseenText changed.
        std::function<void()> followingChanged;
        // The view's size changed.
        std::function<void()> resized;
        // A key, before the surface takes it; true when the control took it.
        std::function<bool(QKeyEvent*)> key;
        // The user activated a link (Ctrl+click, Enter on it).
        std::function<void(const Link& link)> linkActivated;
        // The text changed while a search is highlighted: its count may have.
        // Told once the event loop turns, however often it changed before.
        std::function<void()> findChanged;
    };

    // Ends the surface; the control has deleted the widget by then.
    virtual ~TextSurface() = default;

    // The widget that draws the text; made once, handed to the control.
    virtual QWidget* Widget() = 0;
    // Called once by the control that takes the widget, with what it wants to hear.
    virtual void Attach(Callbacks callbacks) = 0;
    // The font the control was designed with, before any zoom.
    virtual void SetDesignedFont(const QFont& font) = 0;
    // Room kept below the text for a bar drawn over the widget's bottom edge.
    virtual void SetBottomMargin(int pixels) = 0;

    // The whole text, built on demand: line feeds between lines.
    virtual std::string Text() const = 0;
    // Goes up with every change of Text().
    virtual std::uint64_t Version() const = 0;
    // Bytes of Text(), without building it.
    virtual std::size_t TextSize() const = 0;
    // Replaces the whole text.
    virtual void SetText(std::string_view text) = 0;
    // Replaces the last `length` bytes of Text() with the runs, in order.
    virtual void ReplaceEnd(std::size_t length, std::span<const Run> runs) = 0;
    // Inserts whole lines (the runs end in a line feed) above the last line.
    virtual void InsertAboveLastLine(std::span<const Run> runs) = 0;
    // Changes between BeginChanges and EndChanges are drawn once, at the
    // end; they nest.
    virtual void BeginChanges() = 0;
    // Ends the changes of the matching BeginChanges.
    virtual void EndChanges() = 0;
    // Lines shown: every line feed ends one, and text after the last one is one more.
    virtual int LineCount() const = 0;
    // 0 keeps every line; a smaller limit trims at once.
    virtual void SetMaximumLines(int lines) = 0;

    // Whether the view shows the end and follows new text.
    virtual bool Following() const = 0;
    // Whether text came while the view did not follow.
    virtual bool HasUnseenText() const = 0;
    // Shows the end and follows again.
    virtual void Follow() = 0;
    // Whether some of the text is selected.
    virtual bool HasSelection() const = 0;
    // Puts the selection on the clipboard as plain text with line feeds.
    virtual void Copy() = 0;
    // Selects the whole text.
    virtual void SelectAll() = 0;
    // Long lines wrap at the view's width, or run on past it.
    virtual void SetWordWrap(bool wrap) = 0;
    // Font size steps above or below the designed font.
    virtual int Zoom() const = 0;
    // Sets the zoom; the control has checked the range.
    virtual void SetZoom(int steps) = 0;
    // Whole rows of the font the view shows now, at least 1.
    virtual int VisibleRows() const = 0;
    // Whole columns of the font the view shows now, at least 1.
    virtual int VisibleColumns() const = 0;

    // Selects and shows the next match after the selection (or the caret),
    // or the previous one before it, going round past the end; false,
    // changing nothing, when there is none.
    virtual bool Find(std::string_view pattern, FindOptions options, bool forward) = 0;
    // The find bar's search as the user types it: selects and shows the
    // first match at or after the first character shown, going round past
    // the end. When there is none, a selection that a search made goes (the
    // user's own stays); false then. A surface may go on searching a large
    // text over turns of the event loop (false until it chooses; the count
    // is not complete meanwhile, and findChanged is told). A surface that
    // does not say otherwise finds forward from the selection, as Find does.
    virtual bool FindAsTyped(std::string_view pattern, FindOptions options) {
        return Find(pattern, options, true);
    }
    // Draws the matches of the search in view highlighted; an empty pattern ends it.
    virtual void SetHighlights(std::string_view pattern, FindOptions options) = 0;
    // The matches of the highlighted search counted so far (0 with none),
    // a bounded stretch more of the text counted on each call, and the
    // selected one's number from 1 (0 when the selection is no match); the
    // error of an invalid pattern.
    struct Count {
        // Every match counted.
        std::size_t matches = 0;
        // The selected match's number from 1; 0 when the selection is no match.
        std::size_t current = 0;
        // Why an invalid pattern is invalid; empty otherwise.
        std::string error;
        // False while the count goes on over turns of the event loop (what
        // is counted so far, `current` 0 while its match is not yet
        // reached); findChanged is told when there is more.
        bool complete = true;
    };
    virtual Count CountMatches() const = 0;

    // The link drawn at a place in the widget (its own coordinates), and
    // the one the caret is in; none where there is none.
    virtual std::optional<Link> LinkAt(int x, int y) const = 0;
    // The link the caret is in, or at the end of.
    virtual std::optional<Link> LinkAtCaret() const = 0;
};

}  // namespace IoPane::platform::forms
