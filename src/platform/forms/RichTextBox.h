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
// Hazard for code that reads the editor's document: lines share blocks, kept
// apart by line separators (U+2028), and a line longer than a few thousand
// characters is drawn in pieces of their own (see PaneDocument). The editor's
// plain text reads the shared lines back as line feeds, and copies give
// exactly the pane's text; but a block is not a line.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"
#include "platform/forms/TextStyle.h"

class QColor;
class QFont;
class QPalette;
class QTextCharFormat;

namespace IoPane::platform::forms {

class PaneDocument;

class RichTextBox : public Control {
public:
    using TextStyle = forms::TextStyle;

    // A piece of text in one style, perhaps a link to `link`; the text must
    // outlive the call it is given to.
    struct TextRun {
        std::string_view text;
        TextStyle style = TextStyle::Normal;
        std::string_view link = {};
    };

    RichTextBox();
    ~RichTextBox() override;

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

    // Changes made between the two follow the end once, at the end. They nest.
    // A stream of changes (output arriving as it is written) is drawn, and
    // followed, at most once a frame: drawing and laying out the end of the
    // view cost far more than the changes themselves.
    enum class Pace { AtOnce, Frames };
    void BeginChanges();
    void EndChanges(Pace pace = Pace::AtOnce);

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

    // Long lines wrap at the view's width (the default), or run on past it
    // with a bar to scroll sideways.
    bool WordWrap() const noexcept { return wordWrap_; }
    void SetWordWrap(bool wrap);
    // Font size steps above (positive) or below the pane's own font; 0 is
    // the font as the pane chose it. Ctrl+wheel, Ctrl+= and Ctrl+- in the
    // pane zoom too, Ctrl+0 goes back to 0. Between kLeastZoom and kMostZoom.
    static constexpr int kLeastZoom = -8;
    static constexpr int kMostZoom = 24;
    int Zoom() const;
    void SetZoom(int steps);

    // Whole rows and columns of the font that the view shows now, at least 1.
    int VisibleRows() const;
    int VisibleColumns() const;
    // Raised on the user-interface thread when the view's size changed.
    Event<EventArgs> Resize;

    // The colour of error text on this palette: a red that keeps its contrast
    // with the palette's base colour, light or dark.
    static QColor ErrorColor(const QPalette& palette);
    // An indexed terminal colour on this palette. The sixteen base colours
    // keep a contrast of at least kBaseColourContrast with the palette's base
    // colour, keeping their hue; the other 240 are drawn as given.
    static QColor TerminalColor(int index, const QPalette& palette);
    static constexpr double kBaseColourContrast = 4.5;
    // The character format that draws a style, with a link when `link` is
    // not empty.
    static QTextCharFormat Format(const TextStyle& style, std::string_view link,
                                  const QPalette& palette, const QFont& font);

protected:
    void MirrorText() override;
    bool DefaultTabStop() const override;

private:
    struct Formats;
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
};

}  // namespace IoPane::platform::forms
