// SPDX-License-Identifier: MIT
// What draws a RichTextBox made without a surface of its own: a read-only
// plain-text view of the control's text, in the designed fixed-width font,
// with tab stops every eight columns. Styles and links of the runs it is
// given are not drawn (their text is); it finds no links.
//
// The text is kept as given, bytes and all; the view shows it decoded, each
// ill-formed sequence as U+FFFD, and a carriage return (which Qt's document
// would take for a line end) as U+240D, so that every line feed of the text
// is a line of the view and positions map back onto the text's bytes. A copy
// gives the bytes of the text selected, not what the view shows.
//
// Meant for small texts: a change costs the text it touches, but finding a
// match or mapping a position walks the text from its start.
#pragma once

#include <QFont>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/forms/TextSurface.h"

namespace IoPane::platform::forms {

class TextSearch;

class PlainSurface : public TextSurface {
public:
    PlainSurface();
    ~PlainSurface() override;
    PlainSurface(const PlainSurface&) = delete;
    PlainSurface& operator=(const PlainSurface&) = delete;

    QWidget* Widget() override;
    void Attach(Callbacks callbacks) override;
    void SetDesignedFont(const QFont& font) override;
    void SetBottomMargin(int pixels) override;

    std::string Text() const override { return text_; }
    std::uint64_t Version() const override { return version_; }
    std::size_t TextSize() const override { return text_.size(); }
    void SetText(std::string_view text) override;
    void ReplaceEnd(std::size_t length, std::span<const Run> runs) override;
    void InsertAboveLastLine(std::span<const Run> runs) override;
    void BeginChanges() override;
    void EndChanges() override;
    int LineCount() const override;
    void SetMaximumLines(int lines) override;

    bool Following() const override { return following_; }
    bool HasUnseenText() const override { return unseen_; }
    void Follow() override;
    bool HasSelection() const override;
    void Copy() override;
    void SelectAll() override;
    void SetWordWrap(bool wrap) override;
    int Zoom() const override { return zoom_; }
    void SetZoom(int steps) override;
    int VisibleRows() const override;
    int VisibleColumns() const override;

    bool Find(std::string_view pattern, FindOptions options, bool forward) override;
    void SetHighlights(std::string_view pattern, FindOptions options) override;
    Count CountMatches() const override;

    // No links: a plain surface draws none.
    std::optional<Link> LinkAt(int x, int y) const override;
    std::optional<Link> LinkAtCaret() const override;

private:
    class View;
    friend class View;

    // Replaces text_[from, end) with `text` in the text and the view.
    void Splice(std::size_t from, std::string_view text);
    // Text_[from, to) as the view shows it.
    int UnitsOf(std::size_t from, std::size_t to) const;
    // The byte of text_ where the view's position `units` falls.
    std::size_t ByteAt(int units) const;
    void Trim();
    // After a change of the text: following, the unseen mark, highlights.
    void Changed(bool added);
    void Highlight();
    void ScrollToEnd();
    // The user moved the view: it follows when it shows the end.
    void UserMoved();
    void SetFollowing(bool following, bool unseen);
    // The selection as bytes of text_, [first, second).
    std::pair<std::size_t, std::size_t> SelectedBytes() const;
    void SelectBytes(std::size_t from, std::size_t to);

    QPointer<View> view_;
    bool made_ = false;
    Callbacks callbacks_;
    std::string text_;
    std::size_t lineFeeds_ = 0;
    std::uint64_t version_ = 0;
    int maximumLines_ = 0;
    int changes_ = 0;
    // Moves of the bar that are the surface's own doing, not the user's.
    int moving_ = 0;
    bool following_ = true;
    bool unseen_ = false;
    int zoom_ = 0;
    QFont designed_;
    // The highlighted search; null while none.
    std::unique_ptr<TextSearch> highlight_;
};

}  // namespace IoPane::platform::forms
