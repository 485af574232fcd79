// SPDX-License-Identifier: MIT
#include "window/internal/StorePane.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/Application.h"
#include "platform/forms/internal/LinkFinder.h"
#include "platform/forms/internal/TextSearch.h"
#include "platform/io/internal/Utf8.h"

namespace IoPane {

namespace {

using platform::forms::TextColor;
using platform::forms::TextStyle;

pane::Color ColorOf(const TextColor& color) {
    switch (color.kind) {
        case TextColor::Kind::Indexed:
            return pane::Color::Indexed(color.index);
        case TextColor::Kind::Rgb:
            return pane::Color::Rgb(color.red, color.green, color.blue);
        case TextColor::Kind::Default:
            break;
    }
    return pane::Color{};
}

pane::Style StyleOf(const TextStyle& style) {
    pane::Style out;
    out.foreground = ColorOf(style.foreground);
    out.background = ColorOf(style.background);
    out.bold = style.bold;
    out.faint = style.faint;
    out.italic = style.italic;
    out.underline = style.underline;
    out.reverse = style.reverse;
    out.strike = style.strike;
    return out;
}

// The view with room below its rows for the find bar, which the toolkit
// draws over the pane's bottom edge.
class MarginedView : public pane::PaneView {
public:
    using PaneView::PaneView;
    void SetBottomMargin(int pixels) { setViewportMargins(0, 0, 0, std::max(pixels, 0)); }
};

// Moves a byte offset back to the start of the character it falls in.
std::size_t CharacterStart(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) {
        --at;
    }
    return at;
}

// The store keeps well-formed UTF-8 only: each ill-formed stretch of what a
// host gives becomes U+FFFD, as the pipes' readers make it.
std::string_view WellFormed(std::string_view text, std::string& buffer) {
    namespace utf8 = platform::io::utf8;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Sequence sequence = utf8::Classify(bytes + at, text.size() - at);
        if (sequence.kind != utf8::SequenceKind::Complete) {
            buffer.assign(text);
            utf8::FinishTail(buffer, utf8::SanitizeTail(buffer, at));
            return buffer;
        }
        at += sequence.length;
    }
    return text;
}

// One line's worth of runs, relative to the start of the piece added.
struct Piece {
    std::string_view text;
    std::vector<pane::StyleRun> runs;
    std::vector<pane::LinkSpan> links;
};

}  // namespace

StorePane::StorePane() {
    // The view is a widget: the application comes first, as for any control.
    platform::forms::Application::EnsureStarted();
    view_ = new MarginedView(store_);
}

StorePane::~StorePane() {
    if (view_ != nullptr) {
        view_->SetHighlights({});
        view_->SetFoundLinks({});
    }
    // The control deletes the view first; a view left over must not outlive
    // the store it reads.
    delete view_.data();
}

QWidget* StorePane::Widget() {
    return view_.data();
}

void StorePane::Attach(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
    if (view_ == nullptr) {
        return;
    }
    pane::PaneView::Hooks hooks;
    hooks.followingChanged = [this] {
        if (callbacks_.followingChanged) {
            callbacks_.followingChanged();
        }
    };
    hooks.sizeChanged = [this] {
        if (callbacks_.resized) {
            callbacks_.resized();
        }
    };
    hooks.key = [this](QKeyEvent* event) { return callbacks_.key && callbacks_.key(event); };
    hooks.linkActivated = [this](const std::string& target) {
        if (callbacks_.linkActivated) {
            callbacks_.linkActivated(LinkOf(target));
        }
    };
    view_->SetHooks(std::move(hooks));
    view_->SetFoundLinks([this](pane::LineNumber, std::string_view text, std::size_t from,
                                std::size_t to) { return FindLinks(text, from, to); });
}

void StorePane::SetBottomMargin(int pixels) {
    if (auto* view = static_cast<MarginedView*>(view_.data())) {
        view->SetBottomMargin(pixels);
    }
}

void StorePane::SetDesignedFont(const QFont& font) {
    if (view_ != nullptr) {
        view_->SetPaneFont(font);
    }
}

std::string StorePane::Text() const {
    return store_.Text();
}

std::uint64_t StorePane::Version() const {
    return store_.Version();
}

std::size_t StorePane::TextSize() const {
    const std::size_t lines = store_.Count();
    return store_.TextBytes() + (lines > 0 ? lines - 1 : 0);
}

int StorePane::LineCount() const {
    const std::size_t lines = store_.Count();
    if (lines == 0) {
        return 0;
    }
    const bool open = !store_.Text(store_.End() - 1).empty();
    return static_cast<int>(lines - 1 + (open ? 1 : 0));
}

void StorePane::SetText(std::string_view text) {
    store_.Clear();
    const Run run{text, TextStyle::Normal, {}};
    Add(std::span(&run, 1));
    Trim();
    Changed();
}

void StorePane::Cut(pane::LineNumber line, std::size_t keep) {
    keep = CharacterStart(store_.Text(line), keep);
    const std::string text(store_.Text(line).substr(0, keep));
    std::vector<pane::StyleRun> runs;
    std::vector<pane::LinkSpan> links;
    if (keep > 0) {
        runs = store_.StylesIn(line, 0, keep);
        for (pane::LinkSpan link : store_.LinksIn(line, 0, keep)) {
            link.end = std::min(link.end, keep);
            if (link.start < link.end) {
                links.push_back(link);
            }
        }
    }
    store_.Replace(line, text, runs, links);
}

void StorePane::ReplaceEnd(std::size_t length, std::span<const Run> runs) {
    std::size_t left = length;
    while (left > 0 && store_.Count() > 0) {
        const pane::LineNumber last = store_.End() - 1;
        const std::size_t size = store_.Text(last).size();
        if (left <= size) {
            Cut(last, size - left);
            break;
        }
        // The line and the line feed before it.
        left -= std::min(left, size + 1);
        store_.RemoveFrom(last);
    }
    Add(runs);
    Trim();
    Changed();
}

void StorePane::Add(std::span<const Run> runs) {
    for (const Run& run : runs) {
        const pane::Style style = StyleOf(run.style);
        const pane::LinkId link = run.link.empty() ? 0 : store_.InternLink(run.link);
        std::string buffer;
        std::string_view rest = WellFormed(run.text, buffer);
        while (true) {
            const std::size_t feed = rest.find('\n');
            const std::string_view piece = rest.substr(0, feed);
            if (!piece.empty()) {
                if (store_.Count() == 0) {
                    store_.Append("");
                }
                const pane::StyleRun styled{0, style};
                const pane::LinkSpan linked{0, piece.size(), link};
                const bool plain = style == pane::Style{};
                store_.Extend(
                    piece, plain ? std::span<const pane::StyleRun>{} : std::span(&styled, 1),
                    link == 0 ? std::span<const pane::LinkSpan>{} : std::span(&linked, 1));
            }
            if (run.style.error && (!piece.empty() || feed != std::string_view::npos)) {
                if (store_.Count() == 0) {
                    store_.Append("");
                }
                const pane::LineNumber last = store_.End() - 1;
                store_.SetFlags(last, store_.Flags(last) | pane::kErrorLine);
            }
            if (feed == std::string_view::npos) {
                break;
            }
            if (store_.Count() == 0) {
                store_.Append("");
            }
            store_.Append("");
            rest.remove_prefix(feed + 1);
        }
    }
}

void StorePane::InsertAboveLastLine(std::span<const Run> runs) {
    if (store_.Count() == 0) {
        store_.Append("");
    }
    // Gathers each whole line with its runs, then puts it above the line in progress.
    std::string text;
    std::vector<pane::StyleRun> styles;
    std::vector<pane::LinkSpan> links;
    std::uint8_t flags = 0;
    for (const Run& run : runs) {
        const pane::Style style = StyleOf(run.style);
        const pane::LinkId link = run.link.empty() ? 0 : store_.InternLink(run.link);
        std::string buffer;
        std::string_view rest = WellFormed(run.text, buffer);
        while (!rest.empty()) {
            const std::size_t feed = rest.find('\n');
            const std::string_view piece = rest.substr(0, feed);
            if (!piece.empty()) {
                if (styles.empty() || !(styles.back().style == style)) {
                    styles.push_back(pane::StyleRun{text.size(), style});
                }
                if (link != 0) {
                    links.push_back(pane::LinkSpan{text.size(), text.size() + piece.size(), link});
                }
                text.append(piece);
            }
            if (run.style.error) {
                flags |= pane::kErrorLine;
            }
            if (feed == std::string_view::npos) {
                break;
            }
            if (styles.size() == 1 && styles.front().style == pane::Style{}) {
                styles.clear();
            }
            store_.InsertAbove(store_.End() - 1, text, styles, links, flags);
            text.clear();
            styles.clear();
            links.clear();
            flags = 0;
            rest.remove_prefix(feed + 1);
        }
    }
    Trim();
    Changed();
}

void StorePane::SetMaximumLines(int lines) {
    maximumLines_ = std::max(lines, 0);
    Trim();
    Changed();
}

void StorePane::Trim() {
    if (maximumLines_ <= 0 || store_.Count() == 0) {
        return;
    }
    const bool emptyLast = store_.Text(store_.End() - 1).empty();
    const std::size_t keep = static_cast<std::size_t>(maximumLines_) + (emptyLast ? 1 : 0);
    if (store_.Count() > keep) {
        // The store's own limit would count the empty last line as a line;
        // the limit is applied here, after each change, and let go again.
        store_.SetMaximumLines(keep);
        store_.SetMaximumLines(0);
    }
}

void StorePane::Wrote() {
    Trim();
    Changed();
}

void StorePane::BeginChanges() {
    ++changes_;
}

void StorePane::EndChanges() {
    if (changes_ > 0 && --changes_ == 0) {
        Changed();
    }
}

void StorePane::Changed() {
    if (changes_ == 0 && view_ != nullptr) {
        view_->Sync();
    }
}

bool StorePane::Following() const {
    return view_ != nullptr && view_->Following();
}

bool StorePane::HasUnseenText() const {
    return view_ != nullptr && view_->HasUnseenText();
}

void StorePane::Follow() {
    if (view_ != nullptr) {
        view_->Follow();
    }
}

bool StorePane::HasSelection() const {
    return view_ != nullptr && view_->Selected().has_value();
}

void StorePane::Copy() {
    if (view_ != nullptr) {
        view_->Copy();
    }
}

void StorePane::SelectAll() {
    if (view_ != nullptr) {
        view_->SelectAll();
    }
}

void StorePane::SetWordWrap(bool wrap) {
    if (view_ != nullptr) {
        view_->SetWrapLines(wrap);
    }
}

int StorePane::Zoom() const {
    return view_ != nullptr ? view_->Zoom() : 0;
}

void StorePane::SetZoom(int steps) {
    if (view_ != nullptr) {
        view_->SetZoom(steps);
    }
}

QSize StorePane::HiddenCells() const {
    // A hidden widget lays out its viewport only once shown, but programs
    // behind a capture ask for the size the pane will show before then: the
    // view's own reckoning over the viewport it will have (inside the frame,
    // beside the vertical bar, which is always there).
    const int frame = 2 * view_->frameWidth();
    const int width = view_->width() - frame - view_->verticalScrollBar()->sizeHint().width();
    const int height = view_->height() - frame;
    const double cell = view_->CellWidth() > 0 ? view_->CellWidth() : 1;
    const int rows = std::max(1, height / std::max(1, view_->CellHeight()));
    const int columns = std::max(1, static_cast<int>(std::floor(width / cell)));
    return QSize(columns, rows);
}

int StorePane::VisibleRows() const {
    if (view_ == nullptr) {
        return 1;
    }
    return view_->isVisible() ? std::max(1, view_->Rows()) : HiddenCells().height();
}

int StorePane::VisibleColumns() const {
    if (view_ == nullptr) {
        return 1;
    }
    return view_->isVisible() ? std::max(1, view_->Columns()) : HiddenCells().width();
}

namespace {

constexpr std::size_t kMostFoundPlaces = 512;

}  // namespace

std::vector<pane::PaneView::FoundLink> StorePane::FindLinks(std::string_view text, std::size_t from,
                                                            std::size_t to) {
    // Only a window around what is shown is looked at: a link reaches at
    // most kMaxLinkLength characters (each at most four bytes) either side.
    const auto reach = static_cast<std::size_t>(platform::forms::kMaxLinkLength) * 4;
    const std::size_t start = CharacterStart(text, from > reach ? from - reach : 0);
    const std::size_t end = CharacterStart(text, to + reach);
    const std::string_view window = text.substr(start, end - start);
    const QString wide = QString::fromUtf8(window.data(), static_cast<qsizetype>(window.size()));
    std::vector<pane::PaneView::FoundLink> links;
    for (const platform::forms::FoundLink& found : platform::forms::FindLinks(wide)) {
        const auto first =
            static_cast<std::size_t>(QStringView(wide).left(found.start).toUtf8().size());
        const auto last = static_cast<std::size_t>(
            QStringView(wide).left(found.start + found.length).toUtf8().size());
        if (start + last <= from || start + first >= to) {
            continue;
        }
        std::string target = found.target.toStdString();
        if (found.kind == platform::forms::FoundLink::Kind::FileLine) {
            platform::forms::Link place{platform::forms::Link::Kind::FilePlace, target, found.line,
                                        found.column};
            target += ":" + std::to_string(found.line);
            if (found.column > 0) {
                target += ":" + std::to_string(found.column);
            }
            if (found_.size() >= kMostFoundPlaces) {
                found_.clear();
            }
            found_[target] = std::move(place);
        }
        links.push_back(pane::PaneView::FoundLink{start + first, start + last, std::move(target)});
    }
    return links;
}

platform::forms::Link StorePane::LinkOf(const std::string& target) const {
    const auto place = found_.find(target);
    if (place != found_.end()) {
        return place->second;
    }
    return platform::forms::Link{platform::forms::Link::Kind::Url, target, 0, 0};
}

std::optional<platform::forms::Link> StorePane::LinkAt(int x, int y) const {
    if (view_ == nullptr) {
        return std::nullopt;
    }
    const auto link = view_->LinkAt(view_->viewport()->mapFrom(view_.data(), QPoint(x, y)));
    return link ? std::optional(LinkOf(link->target)) : std::nullopt;
}

std::optional<platform::forms::Link> StorePane::LinkAtCaret() const {
    if (view_ == nullptr) {
        return std::nullopt;
    }
    const auto link = view_->LinkAtCaret();
    return link ? std::optional(LinkOf(link->target)) : std::nullopt;
}

bool StorePane::Find(std::string_view pattern, platform::forms::FindOptions options, bool forward) {
    if (view_ == nullptr || store_.Count() == 0) {
        return false;
    }
    platform::forms::TextSearch search(pattern, options);
    if (search.FindsNothing()) {
        return false;
    }
    const auto selected = view_->Selected();
    const pane::Position from =
        selected ? (forward ? selected->to : selected->from) : view_->Caret();
    const pane::LineNumber first = store_.First();
    const std::size_t count = store_.Count();
    const pane::LineNumber start = std::clamp(from.line, first, store_.End() - 1);
    // Matches never span a line end: each line is searched alone, from the
    // starting line round past the end and back to it.
    std::optional<platform::forms::TextMatch> match;
    pane::LineNumber line = start;
    for (std::size_t step = 0; step <= count && !match; ++step) {
        const std::string_view text = store_.Text(line);
        if (forward) {
            const std::size_t at = step == 0 ? std::min(from.byte, text.size()) : 0;
            match = search.FindNext(text, at, false);
            if (match && step == count && match->offset >= from.byte) {
                match.reset();  // back at the start: only what lies before it
            }
            if (match && step == 0 && selected && match->offset == selected->from.byte &&
                match->offset + match->length == selected->to.byte && match->length == 0) {
                match = search.FindNext(text, at + 1, false);
            }
        } else {
            const std::size_t before =
                step == 0 ? std::min(from.byte, text.size()) : text.size() + 1;
            match = search.FindPrevious(text, std::min(before, text.size()), false);
            if (!match && step > 0 && before > text.size()) {
                // A match at the very end of the line (an empty one) is before it too.
                match = search.FindNext(text, text.size(), false);
            }
            if (match && step == count && match->offset < from.byte) {
                match.reset();
            }
        }
        if (!match) {
            line = forward ? (line + 1 == store_.End() ? first : line + 1)
                           : (line == first ? store_.End() - 1 : line - 1);
        }
    }
    if (!match) {
        return false;
    }
    const pane::Position at{line, match->offset};
    const pane::Position end{line, match->offset + match->length};
    view_->SetSelection(at, end);
    view_->ShowPosition(at);
    view_->SetCurrentHighlight(pane::PaneView::Selection{at, end});
    return true;
}

void StorePane::SetHighlights(std::string_view pattern, platform::forms::FindOptions options) {
    if (pattern.empty()) {
        highlight_.reset();
    } else {
        highlight_ = std::make_unique<platform::forms::TextSearch>(pattern, options);
    }
    if (view_ == nullptr) {
        return;
    }
    if (!highlight_ || highlight_->FindsNothing()) {
        view_->SetHighlights({});
        view_->SetCurrentHighlight(std::nullopt);
        return;
    }
    view_->SetHighlights([this](pane::LineNumber line, std::size_t from, std::size_t to) {
        std::vector<pane::PaneView::ByteRange> ranges;
        if (!highlight_) {
            return ranges;
        }
        const std::string_view text = store_.Text(line);
        std::vector<platform::forms::TextMatch> found;
        highlight_->FindAll(text, 0, text.size(), found);
        for (const platform::forms::TextMatch& match : found) {
            if (match.offset + match.length > from && match.offset < to) {
                ranges.push_back(
                    pane::PaneView::ByteRange{match.offset, match.offset + match.length});
            }
        }
        return ranges;
    });
}

StorePane::Count StorePane::CountMatches() const {
    Count count;
    if (!highlight_) {
        return count;
    }
    count.error = highlight_->Error();
    if (highlight_->FindsNothing()) {
        return count;
    }
    const auto selected = view_ != nullptr ? view_->Selected() : std::nullopt;
    std::vector<platform::forms::TextMatch> found;
    for (pane::LineNumber line = store_.First(); line < store_.End(); ++line) {
        const std::string_view text = store_.Text(line);
        found.clear();
        highlight_->FindAll(text, 0, text.size(), found);
        for (const platform::forms::TextMatch& match : found) {
            ++count.matches;
            if (selected && selected->from == pane::Position{line, match.offset} &&
                selected->to == pane::Position{line, match.offset + match.length}) {
                count.current = count.matches;
            }
        }
    }
    return count;
}

}  // namespace IoPane
