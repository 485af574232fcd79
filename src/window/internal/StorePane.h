// SPDX-License-Identifier: MIT
// The window's pane drawn from a line store: the toolkit's TextSurface over
// the pane layer's LineStore and PaneView.
//
// The store is the only copy of the text: Text() is built from it when asked.
// The text the control is given maps onto the store's lines one to one (a
// line feed between two lines; text ending in a line feed ends in an empty
// line), so that byte lengths of Text() address the store's tail directly.
// The line limit counts lines as the control does: a last, empty line is the
// place the next line goes, not a line of its own.
#pragma once

#include <QPointer>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pane/LineStore.h"
#include "pane/PaneView.h"
#include "platform/forms/TextSurface.h"

namespace IoPane {

namespace platform::forms {
class TextSearch;
}

class StorePane : public platform::forms::TextSurface {
public:
    StorePane();
    ~StorePane() override;
    StorePane(const StorePane&) = delete;
    StorePane& operator=(const StorePane&) = delete;

    pane::LineStore& Store() noexcept { return store_; }
    const pane::LineStore& Store() const noexcept { return store_; }
    // The store was written to directly: the line limit trims it, and the
    // view takes the change (unless changes are being gathered).
    void Wrote();
    // Null once the control has deleted it.
    pane::PaneView* View() const noexcept { return view_.data(); }

    QWidget* Widget() override;
    void Attach(Callbacks callbacks) override;
    void SetDesignedFont(const QFont& font) override;
    void SetBottomMargin(int pixels) override;

    std::string Text() const override;
    std::uint64_t Version() const override;
    std::size_t TextSize() const override;
    void SetText(std::string_view text) override;
    void ReplaceEnd(std::size_t length, std::span<const Run> runs) override;
    void InsertAboveLastLine(std::span<const Run> runs) override;
    void BeginChanges() override;
    void EndChanges() override;
    int LineCount() const override;
    void SetMaximumLines(int lines) override;

    bool Following() const override;
    bool HasUnseenText() const override;
    void Follow() override;
    bool HasSelection() const override;
    void Copy() override;
    void SelectAll() override;
    void SetWordWrap(bool wrap) override;
    int Zoom() const override;
    void SetZoom(int steps) override;
    int VisibleRows() const override;
    int VisibleColumns() const override;
    bool Find(std::string_view pattern, platform::forms::FindOptions options,
              bool forward) override;
    void SetHighlights(std::string_view pattern, platform::forms::FindOptions options) override;
    Count CountMatches() const override;
    std::optional<platform::forms::Link> LinkAt(int x, int y) const override;
    std::optional<platform::forms::Link> LinkAtCaret() const override;

private:
    // Keeps bytes [0, keep) of `line`, with their styles and links.
    void Cut(pane::LineNumber line, std::size_t keep);
    // Adds the runs at the end of the text.
    void Add(std::span<const Run> runs);
    void Trim();
    void Changed();
    // Columns and rows the hidden view will show at its size now.
    QSize HiddenCells() const;
    // Links found in the text of `line` that lie in bytes [from, to).
    std::vector<pane::PaneView::FoundLink> FindLinks(std::string_view text, std::size_t from,
                                                     std::size_t to);
    platform::forms::Link LinkOf(const std::string& target) const;

    // The highlighted search; null while none.
    std::unique_ptr<platform::forms::TextSearch> highlight_;
    pane::LineStore store_;
    QPointer<pane::PaneView> view_;
    Callbacks callbacks_;
    // Places in files found lately, by the target the view was given: a
    // found link's kind and line go back to the control with it. Bounded.
    std::unordered_map<std::string, platform::forms::Link> found_;
    int maximumLines_ = 0;
    int changes_ = 0;
};

}  // namespace IoPane
