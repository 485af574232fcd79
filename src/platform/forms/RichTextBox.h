// SPDX-License-Identifier: MIT
// A multi-line text pane, drawn by a plain-text editor in a fixed-width font.
//
// Text() reads back exactly what was set. Setting a text that extends the
// current one, and AppendText, add only the new part to the document, so
// growing the pane one line at a time costs the line, not everything shown.
// The view follows new text when it was at the bottom and stays where the
// user scrolled otherwise. A read-only pane still lets the user select and
// copy, and keeps no undo history.
//
// With MaximumLines set, the oldest lines go once the pane holds more, in the
// same change that added the new ones; Text() then reads back what is kept.
// Lines that one change would add and trim at once are never drawn at all.
//
// Text may carry a style: colours and attributes as terminals give them
// (the sixteen base colours chosen against the palette so that each stays
// readable), error text in a colour derived from the palette, links. Text()
// stays plain. Tab stops are every eight columns of the pane's font.
//
// Find, links and the keys and clicks of a pane work on the pane's lines:
// a triple click selects one, a regular expression's ^ and $ are its ends,
// a match or a link is placed by line and column. Only what is in view is
// looked at for drawing: the matches of a find and the links are found on
// the lines shown, just before they are painted, and drawn over the text
// (the document keeps neither). Links are URLs and places in files as
// compilers print them (see LinkFinder), and the links a program's own
// output carries (a TextRun's link); they are drawn underlined, with the
// pointing hand over them, and nothing opens them: Ctrl+click, or Enter
// with the caret in one, raises LinkActivated.
//
// Hazard for code that reads the editor's document: lines share blocks, kept
// apart by line separators (U+2028), and a line longer than a few thousand
// characters is drawn in pieces of their own (see PaneDocument). The editor's
// plain text reads the shared lines back as line feeds, and copies give
// exactly the pane's text; but a block is not a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"
#include "platform/forms/FindOptions.h"
#include "platform/forms/KeyPressEventArgs.h"
#include "platform/forms/LinkActivatedEventArgs.h"
#include "platform/forms/Point.h"
#include "platform/forms/TextStyle.h"

class QColor;
class QFont;
class QKeyEvent;
class QPalette;
class QTextCharFormat;

namespace IoPane::platform::forms {

class LineIndex;
class PaneDocument;
class PaneFind;
struct RichTextBoxInternals;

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

    RichTextBox();
    ~RichTextBox() override;

    // Whether the user can only select and copy, not edit; editable until set.
    // A read-only pane is no stop for Tab unless TabStop is set.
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

    // Changes made between BeginChanges and EndChanges follow the end once,
    // at the end. They nest. A stream of changes (output arriving as it is
    // written) is drawn, and followed, at most once a frame (Frames): drawing
    // and laying out the end of the view cost far more than the changes
    // themselves.
    enum class Pace { AtOnce, Frames };
    // Begins changes; only the outermost BeginChanges's `pace` counts.
    void BeginChanges(Pace pace = Pace::AtOnce);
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
    bool HasUnseenText() const noexcept { return unseen_; }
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

    // Find as a find bar drives it: every match of the search is counted in
    // short slices between events, the matches in view are drawn highlighted
    // (the current one distinct), and the first match at or after the top of
    // the view, once found, is selected and shown. The count follows new and
    // dropped text without moving the view. An empty pattern, or ClearFind,
    // ends it.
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
    // Raised on the user-interface thread when the status changed; while a
    // count goes on, a few times a second.
    Event<EventArgs> FindStatusChanged;
    // Selects and shows the next match after the selection (or the caret),
    // or the previous one before it, going round past the end; false, changing
    // nothing, when there is none. The find's own count serves when it is
    // the same search; any other is searched for at once.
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

    // The colour of error text on this palette: a red that keeps its contrast
    // with the palette's base colour, light or dark.
    static QColor ErrorColor(const QPalette& palette);
    // An indexed terminal colour on this palette. The sixteen base colours
    // keep a contrast of at least kBaseColourContrast with the palette's base
    // colour, keeping their hue; the other 240 are drawn as given.
    static QColor TerminalColor(int index, const QPalette& palette);
    // The least contrast ratio (as WCAG reckons it) of a base colour with the
    // palette's base colour.
    static constexpr double kBaseColourContrast = 4.5;
    // The character format that draws a style, with a link when `link` is
    // not empty.
    static QTextCharFormat Format(const TextStyle& style, std::string_view link,
                                  const QPalette& palette, const QFont& font);

protected:
    void MirrorText() override;
    bool DefaultTabStop() const override;

private:
    friend struct RichTextBoxInternals;
    struct Formats;
    struct View;
    struct ViewLink;
    class Overlays;
    // Links in view and matches in view, drawn over the text.
    void Decorate();
    // Raises KeyPress for the characters the key types; true if a handler took it.
    bool RaiseKeyPress(const QKeyEvent& event);
    // The links of `line` that lie in its columns [from, to), found in a
    // window of them kMaxLinkLength wider on either side.
    std::vector<ViewLink> LinksInLine(std::size_t line, std::size_t from, std::size_t to) const;
    std::optional<forms::Link> LinkAtPosition(int position, bool caret) const;
    // Byte offsets of Text() and positions of the document, both ways.
    std::size_t OffsetOfPosition(int position) const;
    int PositionOfOffset(std::size_t offset) const;
    void Select(std::size_t offset, std::size_t length);
    bool Step(std::string_view pattern, FindOptions options, bool forward);
    void Redecorate();
    void SetUnseen(bool unseen);
    void OnFindStatus();
    // Where the first `lines` lines of Text() end.
    std::size_t EndOfLines(std::size_t lines) const;
    void Trim();
    // The text between two positions of the document.
    std::string TextBetween(int from, int to) const;
    std::size_t OffsetOf(std::size_t line, std::size_t column) const;

    bool readOnly_ = false;
    bool wordWrap_ = true;
    int maximumLines_ = 0;
    std::size_t lineFeeds_ = 0;  // in text_
    std::unique_ptr<PaneDocument> document_;
    std::unique_ptr<Formats> formats_;
    int changes_ = 0;
    Pace pace_ = Pace::AtOnce;  // of the outermost changes under way
    std::unique_ptr<LineIndex> index_;
    std::unique_ptr<PaneFind> find_;
    std::unique_ptr<View> view_;
    std::unique_ptr<Overlays> overlays_;
    bool highlight_ = false;  // the find's matches are drawn
    bool unseen_ = false;
    std::uint64_t textChanges_ = 0;
    std::uint64_t findChanges_ = 0;
    mutable std::size_t linkExamined_ = 0;  // characters the link finder looked at
};

}  // namespace IoPane::platform::forms
