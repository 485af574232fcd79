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
#include <QTimer>
#include <algorithm>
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
#include "pane/LineSums.h"
#include "pane/PaneView.h"
#include "platform/forms/TextSurface.h"
#include "platform/forms/internal/TextSearch.h"

namespace IoPane {

class StorePane : public platform::forms::TextSurface {
public:
    StorePane();
    ~StorePane() override;
    StorePane(const StorePane&) = delete;
    StorePane& operator=(const StorePane&) = delete;

    // What one CountMatches counts at most before it says it is not done:
    // the lines' bytes and kLineCountCost for each line.
    static constexpr std::size_t kCountedPerCall = std::size_t{256} * 1024;
    static constexpr std::size_t kLineCountCost = 64;

    pane::LineStore& Store() noexcept { return store_; }
    const pane::LineStore& Store() const noexcept { return store_; }
    // The store was written to directly: the line limit trims it, and the
    // view takes the change (unless changes are being gathered). Called
    // before anything else takes the store's damage, so that the count of
    // matches learns which lines changed.
    void Wrote();
    // UTF-16 units the link finder has looked at so far, for tests to see
    // that it stays bounded by the view, however long the line.
    std::size_t LinkCharactersExamined() const noexcept { return linkExamined_; }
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
    bool FindAsTyped(std::string_view pattern, platform::forms::FindOptions options) override;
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
    // Before a write of the pane's own: a write since the last one that
    // did not say so (no Wrote) makes the count start over.
    void Writing();
    // Lines from `line` on changed: their matches are counted again.
    void Touched(pane::LineNumber line) noexcept { dirtyFrom_ = std::min(dirtyFrom_, line); }
    // The first match of `search` from `from` on (forward) or before it,
    // going round; an empty match at `skipEmpty` is passed over.
    std::optional<pane::PaneView::Selection> Search(platform::forms::TextSearch& search,
                                                    pane::Position from, bool forward,
                                                    std::optional<pane::Position> skipEmpty) const;
    void Choose(pane::PaneView::Selection match);
    // The search as typed goes on for a stretch of the pane: true when it
    // is over (its match chosen, or none found), false when there is more.
    bool TypedSlice();
    // The search as typed found nothing: the selection it made goes.
    void NoTypedMatch();
    // The matches of the highlighted search in one line.
    const std::vector<platform::forms::TextMatch>& MatchesIn(pane::LineNumber line) const;

    // The highlighted search; null while none.
    std::unique_ptr<platform::forms::TextSearch> highlight_;
    pane::LineStore store_;
    QPointer<pane::PaneView> view_;
    Callbacks callbacks_;
    // Places in files found lately, by the target the view was given: a
    // found link's kind and line go back to the control with it. Bounded.
    std::unordered_map<std::string, platform::forms::Link> found_;
    int maximumLines_ = 0;
    std::size_t linkExamined_ = 0;
    // The selection the last search made, to tell it from the user's own.
    std::optional<pane::PaneView::Selection> chosen_;
    // The search as typed while it goes on over turns of the event loop:
    // from `top`, `step` lines round so far.
    struct Typed {
        std::unique_ptr<platform::forms::TextSearch> search;
        pane::Position top;
        std::size_t step = 0;
    };
    std::optional<Typed> typed_;
    // The highlighted search's matches per line, counted from the first kept
    // line up to counted_.End(): a count goes on from there and counts again
    // the lines touched since (dirtyFrom_ on), so that it costs the lines
    // that changed, not the whole store. A write the pane did not make
    // (the store's version moved past knownVersion_) counts all again.
    mutable pane::LineSums counted_;
    mutable bool countValid_ = false;
    mutable pane::LineNumber dirtyFrom_ = UINT64_MAX;
    mutable std::uint64_t knownVersion_ = 0;
    // The last line's matches asked for, while its text is as it was.
    mutable pane::LineNumber matchedLine_ = 0;
    mutable std::uint64_t matchedVersion_ = UINT64_MAX;
    mutable std::vector<platform::forms::TextMatch> matched_;
    // Tells the control once a turn that the count may have changed.
    std::unique_ptr<QTimer> findChanged_;
    int changes_ = 0;
};

}  // namespace IoPane
