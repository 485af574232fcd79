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
// Text may carry a style: error text is drawn in a colour derived from the
// widget's palette, while Text() stays plain.
//
// Hazard for code that reads the editor's document: added text keeps up to
// sixteen lines to a block, apart by line separators (U+2028), since each
// block costs the document far more than a line. The editor's plain text and
// its copies read them back as line feeds; a block is not a line.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/forms/Control.h"
#include "platform/forms/TextStyle.h"

class QColor;
class QPalette;
class QString;

namespace IoPane::platform::forms {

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

    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool readOnly);

    void SetText(std::string text) override;
    // Same as SetText(Text() + text), without building the whole text again.
    void AppendText(std::string_view text, const TextStyle& style = TextStyle::Normal);
    // Replaces the last `length` bytes of Text() with the runs, in order, as
    // one change. Throws ArgumentOutOfRangeException, changing nothing, when
    // Text() is shorter than `length`.
    void ReplaceEnd(std::size_t length, std::span<const TextRun> runs);

    // Lines shown: every line feed ends one, and text after the last one is
    // one more.
    int LineCount() const noexcept;
    // 0, the default, keeps every line. Throws ArgumentOutOfRangeException for
    // a negative count; a smaller limit trims at once.
    int MaximumLines() const noexcept { return maximumLines_; }
    void SetMaximumLines(int lines);

    // The colour of error text on this palette: a red that keeps its contrast
    // with the palette's base colour, light or dark.
    static QColor ErrorColor(const QPalette& palette);

protected:
    void MirrorText() override;
    bool DefaultTabStop() const override;

private:
    // Where the first `lines` lines of Text() end.
    std::size_t EndOfLines(std::size_t lines) const;
    void Trim();
    // Text for the document: line feeds become line separators but for every
    // so many lines, which start a new block.
    QString ToDocument(std::string_view text);
    void CountLastBlock();

    bool readOnly_ = false;
    int maximumLines_ = 0;
    std::size_t lineFeeds_ = 0;  // in text_
    int blockLines_ = 0;         // lines ended in the document's last block
};

}  // namespace IoPane::platform::forms
