// SPDX-License-Identifier: MIT
// A multi-line text pane, read-only for the user, drawn by a surface: a
// widget given with it (see TextSurface.h), or the toolkit's plain view of
// the text in a fixed-width font when none is given.
//
// Text() reads back exactly what was set. AppendText and ReplaceEnd change
// only the end, so growing the pane one line at a time costs the line, not
// everything shown. The view follows new text when it was at the bottom and
// stays where the user scrolled otherwise; the user can select and copy.
//
// With MaximumLines set, the oldest lines go once the pane holds more, in the
// same change that added the new ones; Text() then reads back what is kept.
//
// Text may carry a style (colours and attributes as terminals give them,
// error text) and links; how they are drawn, and which links are found in the
// text, is the surface's: the plain view draws text alone. Nothing opens a
// link: Ctrl+click, or Enter with the caret in one, raises LinkActivated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"
#include "platform/forms/FindOptions.h"
#include "platform/forms/KeyPressEventArgs.h"
#include "platform/forms/LinkActivatedEventArgs.h"
#include "platform/forms/Point.h"
#include "platform/forms/TextStyle.h"

class QKeyEvent;

namespace IoPane::platform::forms {

class TextSurface;

class RichTextBox : public Control {
public:
    // How a piece of the text is drawn (forms::TextStyle).
    using TextStyle = forms::TextStyle;

    // A piece of text in one style, perhaps a link to `link`; the text must
    // outlive the call it is given to.
    struct TextRun {
        // The run's text, UTF-8.
        std::string_view text;
        // How it is drawn.
        TextStyle style = TextStyle::Normal;
        // The URL it links to (a terminal hyperlink's target); empty for none.
        std::string_view link = {};
    };

    // A pane drawn by the toolkit's plain view of its text.
    RichTextBox();
    // A pane drawn by `surface`'s widget, which keeps the text (see
    // TextSurface.h); the control's properties, events and menus stay its own.
    // Throws ArgumentException for no surface, or one without a widget.
    explicit RichTextBox(std::unique_ptr<TextSurface> surface);
    ~RichTextBox() override;

    // The text as set, built from what the surface keeps once it changed.
    const std::string& Text() const;
    // The surface the pane is drawn by.
    TextSurface* Surface() const noexcept { return surface_.get(); }

    // Whether the pane is only read, false until set. The user never edits
    // the pane's text either way; a read-only pane is no stop for Tab unless
    // TabStop is set.
    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool readOnly);

    void SetText(std::string text) override;
    // Same as SetText(Text() + text), without building the whole text again.
    void AppendText(std::string_view text, const TextStyle& style = TextStyle::Normal);
    // Replaces the last `length` bytes of Text() with the runs, in order, as
    // one change. Throws ArgumentOutOfRangeException, changing nothing, when
    // Text() is shorter than `length`.
    void ReplaceEnd(std::size_t length, std::span<const TextRun> runs);

    // Inserts whole lines (the runs end in a line feed) above the last line,
    // the line in progress, which moves down as it is; as one change.
    // Throws ArgumentException, changing nothing, when the runs do not end
    // in a line feed.
    void InsertAboveLastLine(std::span<const TextRun> runs);

    // Changes made between BeginChanges and EndChanges are drawn, and follow
    // the end, once, at the end. They nest. How a stream of them (output
    // arriving as it is written) is paced is the surface's to decide.
    void BeginChanges();
    // Ends the changes of the matching BeginChanges; the outermost end draws
    // and follows them. Without a BeginChanges it does nothing.
    void EndChanges();

    // Lines shown: every line feed ends one, and text after the last one is
    // one more.
    int LineCount() const noexcept;
    // 0, the default, keeps every line. Throws ArgumentOutOfRangeException for
    // a negative count; a smaller limit trims at once.
    int MaximumLines() const noexcept { return maximumLines_; }
    void SetMaximumLines(int lines);

    // Whether the view shows the end and follows new text: until the user
    // scrolls away from the end, and again once they scroll back to it.
    bool Following() const noexcept;
    // Shows the end and follows again, as Ctrl+End does.
    void Follow();
    // Whether text came while the view did not follow; false again once it does.
    bool HasUnseenText() const noexcept;
    // Raised on the user-interface thread when Following or HasUnseenText changed.
    Event<EventArgs> FollowingChanged;

    // Controls drawn over the pane, outside its form's layout, which their
    // owner shows and hides: a bar along the bottom edge of the view, for
    // which the view keeps room while the bar is shown (its last lines stay
    // above the bar), and a control at the view's bottom-right corner, above
    // the bar. Tab goes from the pane to the corner control, then through the
    // bar. The pane must be on a form; it keeps no hold on them.
    void SetOverlays(Control* bottomBar, Control* corner);

    // Whether some of the text is selected, for menus.
    bool HasSelection() const;
    // Puts the selection on the clipboard as the pane's own text (plain, with
    // line feeds); does nothing without a selection.
    void Copy();
    // Selects the whole text.
    void SelectAll();

    // Find as a find bar drives it: the matches of the search are drawn
    // highlighted and counted, and the first match after the selection (or
    // the caret) is selected and shown. An empty pattern, or ClearFind, ends it.
    void SetFind(std::string_view pattern, FindOptions options);
    // Ends the find: nothing highlighted, nothing counted.
    void ClearFind();
    // How far a find has got, for a find bar's status.
    struct FindStatus {
        std::size_t matches = 0;  // counted so far
        std::size_t current = 0;  // the selected match's number, from 1; 0 for none
        bool complete = true;     // every line counted
        std::string error;        // why an invalid pattern is invalid
        friend bool operator==(const FindStatus&, const FindStatus&) = default;
    };
    // The find's status now; while no find runs, no matches and complete.
    FindStatus GetFindStatus() const;
    // Raised on the user-interface thread when the status changed.
    Event<EventArgs> FindStatusChanged;
    // Selects and shows the next match after the selection (or the caret),
    // or the previous one before it, going round past the end; false, changing
    // nothing, when there is none.
    bool FindNext(std::string_view pattern, FindOptions options);
    // FindNext the other way: the match before the selection (or the caret).
    bool FindPrevious(std::string_view pattern, FindOptions options);

    // The link drawn at a place in the pane (its own coordinates); none where
    // there is none.
    std::optional<forms::Link> LinkAt(Point location) const;
    // The link the caret is in, or at the end of; none where there is none.
    std::optional<forms::Link> LinkAtCaret() const;
    // Raised on the user-interface thread by Ctrl+click on a link and by
    // Enter with the caret in one; also by ActivateLink.
    Event<LinkActivatedEventArgs> LinkActivated;
    // Raises LinkActivated for `link`, as activating it in the pane does.
    void ActivateLink(const forms::Link& link);

    // Long lines wrap at the view's width (the default), or run on past it
    // with a bar to scroll sideways.
    bool WordWrap() const noexcept { return wordWrap_; }
    void SetWordWrap(bool wrap);
    // The least Zoom.
    static constexpr int kLeastZoom = -8;
    // The most Zoom.
    static constexpr int kMostZoom = 24;
    // Font size steps, a point each, above (positive) or below the pane's own
    // font; 0 is the font as the pane chose it. Ctrl+wheel, Ctrl+= and Ctrl+-
    // in the pane zoom too, Ctrl+0 goes back to 0. Throws
    // ArgumentOutOfRangeException, changing nothing, for steps outside
    // kLeastZoom to kMostZoom.
    int Zoom() const;
    void SetZoom(int steps);

    // Whole rows of the font that the view shows now, at least 1.
    int VisibleRows() const;
    // Whole columns of the font that the view shows now, at least 1.
    int VisibleColumns() const;
    // Raised on the user-interface thread when the view's size changed.
    Event<EventArgs> Resize;

    // Raised for each key that types a character while the pane has the
    // keyboard, before the pane takes it, as a TextBox raises it (Ctrl with a
    // letter types its control character). A handler that sets Handled keeps
    // the key from the pane: Ctrl+C then copies nothing.
    Event<KeyPressEventArgs> KeyPress;

protected:
    bool DefaultTabStop() const override;

private:
    class Overlays;
    // Raises KeyPress for the characters the key types; true if a handler took it.
    bool RaiseKeyPress(const QKeyEvent& event);
    bool Step(std::string_view pattern, FindOptions options, bool forward);
    void OnFindStatus();

    bool readOnly_ = false;
    bool wordWrap_ = true;
    int maximumLines_ = 0;
    std::unique_ptr<Overlays> overlays_;
    std::unique_ptr<TextSurface> surface_;
    // Text() of the surface, as of its version surfaceVersion_.
    mutable std::string surfaceText_;
    mutable std::uint64_t surfaceVersion_ = UINT64_MAX;
};

}  // namespace IoPane::platform::forms
