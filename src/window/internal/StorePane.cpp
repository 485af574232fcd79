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

// The start of the character `count` characters before `at` (or 0), and the
// end of the one `count` characters from `at` (or the end): at most four
// bytes a character are looked at.
std::size_t CharactersBefore(std::string_view text, std::size_t at, std::size_t count) {
    at = CharacterStart(text, at);
    while (at > 0 && count > 0) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U) {
            --count;
        }
    }
    return at;
}

std::size_t CharactersAfter(std::string_view text, std::size_t at, std::size_t count) {
    at = CharacterStart(text, at);
    while (at < text.size() && count > 0) {
        ++at;
        if (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U) {
            --count;
        }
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
    findChanged_ = std::make_unique<QTimer>();
    findChanged_->setSingleShot(true);
    findChanged_->setInterval(0);
    QObject::connect(findChanged_.get(), &QTimer::timeout, [this] {
        if (typed_ && !TypedSlice()) {
            findChanged_->start();  // more of the pane to search
        }
        if (highlight_ && callbacks_.findChanged) {
            callbacks_.findChanged();
        }
    });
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
    Writing();
    store_.Clear();
    countValid_ = false;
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
    Writing();
    std::size_t left = length;
    while (left > 0 && store_.Count() > 0) {
        const pane::LineNumber last = store_.End() - 1;
        Touched(last);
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
    Touched(store_.Count() > 0 ? store_.End() - 1 : store_.End());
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
    Writing();
    if (store_.Count() == 0) {
        store_.Append("");
    }
    // The last line moves one up, below the lines inserted above it.
    Touched(store_.End() - 1);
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
    Writing();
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

void StorePane::Writing() {
    if (store_.Version() != knownVersion_) {
        countValid_ = false;  // written by another since the count knew it
    }
}

void StorePane::Wrote() {
    // What was written is counted again; the view takes the damage itself.
    Touched(store_.ChangedFrom());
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
    knownVersion_ = store_.Version();
    if (highlight_ && !findChanged_->isActive()) {
        findChanged_->start();
    }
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
    // Only a window around what is shown is looked at: a link that reaches
    // into [from, to) starts and ends at most kMaxLinkLength UTF-16 units
    // away, and no character is fewer than one unit.
    const std::size_t reach = static_cast<std::size_t>(platform::forms::kMaxLinkLength) + 1;
    const std::size_t start = CharactersBefore(text, from, reach);
    const std::size_t end = CharactersAfter(text, to, reach);
    const std::string_view window = text.substr(start, end - start);
    const QString wide = QString::fromUtf8(window.data(), static_cast<qsizetype>(window.size()));
    std::size_t examined = 0;
    const std::vector<platform::forms::FoundLink> found =
        platform::forms::FindLinks(wide, &examined);
    linkExamined_ += examined;
    std::vector<pane::PaneView::FoundLink> links;
    for (const platform::forms::FoundLink& link : found) {
        // A link cut by the window's edges may be no link, or another one.
        if ((link.start == 0 && start > 0) ||
            (link.start + link.length == wide.size() && end < text.size())) {
            continue;
        }
        const auto first =
            static_cast<std::size_t>(QStringView(wide).left(link.start).toUtf8().size());
        const auto last = static_cast<std::size_t>(
            QStringView(wide).left(link.start + link.length).toUtf8().size());
        if (start + last <= from || start + first >= to) {
            continue;
        }
        std::string target = link.target.toStdString();
        if (link.kind == platform::forms::FoundLink::Kind::FileLine) {
            platform::forms::Link place{platform::forms::Link::Kind::FilePlace, target, link.line,
                                        link.column};
            target += ":" + std::to_string(link.line);
            if (link.column > 0) {
                target += ":" + std::to_string(link.column);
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

std::optional<pane::PaneView::Selection> StorePane::Search(
    platform::forms::TextSearch& search, pane::Position from, bool forward,
    std::optional<pane::Position> skipEmpty) const {
    const pane::LineNumber first = store_.First();
    const std::size_t count = store_.Count();
    const pane::LineNumber start = std::clamp(from.line, first, store_.End() - 1);
    if (start != from.line) {
        from = {start, from.line < start ? 0 : store_.Text(start).size()};
    }
    const auto at = [](pane::LineNumber line, const platform::forms::TextMatch& match) {
        return pane::PaneView::Selection{{line, match.offset}, {line, match.offset + match.length}};
    };
    // Matches never span a line end: each line is searched alone, from the
    // starting line round past the end and back to it.
    pane::LineNumber line = start;
    for (std::size_t step = 0; step <= count; ++step) {
        const std::string_view text = store_.Text(line);
        if (forward && step == 0) {
            // One of the matches the count counts, never one overlapping them.
            const std::size_t after = std::min(from.byte, text.size());
            std::vector<platform::forms::TextMatch> found;
            search.FindAll(text, 0, text.size(), found);
            for (const platform::forms::TextMatch& match : found) {
                const bool skipped = match.length == 0 && skipEmpty &&
                                     *skipEmpty == pane::Position{line, match.offset};
                if (match.offset >= after && !skipped) {
                    return at(line, match);
                }
            }
        } else if (forward) {
            if (const auto match = search.FindNext(text, 0, false)) {
                if (step == count && match->offset >= from.byte) {
                    return std::nullopt;  // back at the start: only what lies before it
                }
                return at(line, *match);
            }
        } else {
            const std::size_t before =
                step == 0 ? std::min(from.byte, text.size()) : text.size() + 1;
            auto match = search.FindPrevious(text, std::min(before, text.size()), false);
            if (!match && step > 0 && before > text.size()) {
                // A match at the very end of the line (an empty one) is before it too.
                match = search.FindNext(text, text.size(), false);
            }
            if (match) {
                if (step == count && match->offset < from.byte) {
                    return std::nullopt;
                }
                return at(line, *match);
            }
        }
        line = forward ? (line + 1 == store_.End() ? first : line + 1)
                       : (line == first ? store_.End() - 1 : line - 1);
    }
    return std::nullopt;
}

void StorePane::Choose(pane::PaneView::Selection match) {
    view_->SetSelection(match.from, match.to);
    view_->ShowPosition(match.from);
    view_->SetCurrentHighlight(match);
    chosen_ = match;
}

bool StorePane::Find(std::string_view pattern, platform::forms::FindOptions options, bool forward) {
    typed_.reset();  // a step of the user's own goes from where they are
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
    // An empty match found last, where the caret still is: the next is further on.
    std::optional<pane::Position> skip;
    if (!selected && chosen_ && chosen_->from == chosen_->to && chosen_->from == from) {
        skip = from;
    }
    const auto match = Search(search, from, forward, skip);
    if (!match) {
        return false;
    }
    Choose(*match);
    return true;
}

bool StorePane::FindAsTyped(std::string_view pattern, platform::forms::FindOptions options) {
    typed_.reset();
    if (view_ == nullptr) {
        return false;
    }
    // From the first character shown: the start of the top row, or of the
    // top line when lines run on past the view's edge.
    pane::Position top{view_->TopLine(), 0};
    if (view_->WrapLines() && store_.Count() > 0) {
        top = view_->PositionAt(QPoint(0, 0)).value_or(top);
    }
    typed_ = Typed{std::make_unique<platform::forms::TextSearch>(pattern, options), top, 0};
    if (TypedSlice()) {
        return chosen_.has_value();
    }
    findChanged_->start();
    return false;
}

bool StorePane::TypedSlice() {
    if (!typed_) {
        return true;
    }
    const pane::LineNumber first = store_.First();
    const std::size_t count = store_.Count();
    if (typed_->search->FindsNothing() || count == 0 || view_ == nullptr) {
        NoTypedMatch();
        return true;
    }
    pane::Position top = typed_->top;
    if (top.line < first) {
        top = {first, 0};
    } else if (top.line >= store_.End()) {
        top = {store_.End() - 1, store_.Text(store_.End() - 1).size()};
    }
    // Round the lines from the top one, a stretch of them at a time: one
    // step for each line, and the top line again for what lies before the
    // top. The pane may change between stretches; the count stays exact.
    std::vector<platform::forms::TextMatch> found;
    std::size_t spent = 0;
    for (; typed_->step <= count; ++typed_->step) {
        if (spent >= kCountedPerCall) {
            return false;
        }
        const pane::LineNumber line =
            first + static_cast<pane::LineNumber>((top.line - first + typed_->step) % count);
        const std::string_view text = store_.Text(line);
        spent += text.size() + kLineCountCost;
        found.clear();
        typed_->search->FindAll(text, 0, text.size(), found);
        for (const platform::forms::TextMatch& match : found) {
            const bool after = match.offset >= top.byte;
            if ((typed_->step == 0 && !after) || (typed_->step == count && after)) {
                continue;
            }
            typed_.reset();
            Choose({{line, match.offset}, {line, match.offset + match.length}});
            return true;
        }
    }
    NoTypedMatch();
    return true;
}

void StorePane::NoTypedMatch() {
    typed_.reset();
    if (view_ == nullptr) {
        return;
    }
    const auto selected = view_->Selected();
    if (selected && chosen_ && selected->from == chosen_->from && selected->to == chosen_->to) {
        view_->ClearSelection();
    }
    chosen_.reset();
    view_->SetCurrentHighlight(std::nullopt);
}

const std::vector<platform::forms::TextMatch>& StorePane::MatchesIn(pane::LineNumber line) const {
    // A paint asks for each row of a line, and again for the next paint:
    // the last line searched is searched again only once it changed.
    if (line != matchedLine_ || matchedVersion_ != store_.Version()) {
        matched_.clear();
        if (highlight_ && line >= store_.First() && line < store_.End()) {
            const std::string_view text = store_.Text(line);
            highlight_->FindAll(text, 0, text.size(), matched_);
        }
        matchedLine_ = line;
        matchedVersion_ = store_.Version();
    }
    return matched_;
}

void StorePane::SetHighlights(std::string_view pattern, platform::forms::FindOptions options) {
    if (pattern.empty()) {
        highlight_.reset();
    } else {
        highlight_ = std::make_unique<platform::forms::TextSearch>(pattern, options);
    }
    countValid_ = false;
    matchedVersion_ = UINT64_MAX;
    typed_.reset();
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
        const std::string_view text = store_.Text(line);
        if (!highlight_) {
            return ranges;
        }
        if (text.size() > platform::forms::TextSearch::kLongLineBytes) {
            // A long line is searched around what is shown only, as the
            // search itself takes a long line in windows: a match longer
            // than the look-behind or -ahead is not drawn. A match that
            // touches the window's edge may be the edge's doing (an anchor,
            // a word's end): it is left out.
            using platform::forms::TextSearch;
            const std::size_t start = CharacterStart(text, from > TextSearch::kLookBehindBytes
                                                               ? from - TextSearch::kLookBehindBytes
                                                               : 0);
            const std::size_t end = CharacterStart(text, to + TextSearch::kLookAheadBytes);
            std::vector<platform::forms::TextMatch> found;
            highlight_->FindAll(text.substr(start, end - start), 0, end - start, found);
            for (const platform::forms::TextMatch& match : found) {
                const std::size_t first = start + match.offset;
                const std::size_t last = first + match.length;
                if ((start > 0 && match.offset == 0) || (end < text.size() && last == end)) {
                    continue;
                }
                if (last > from && first < to) {
                    ranges.push_back(pane::PaneView::ByteRange{first, last});
                }
            }
            return ranges;
        }
        for (const platform::forms::TextMatch& match : MatchesIn(line)) {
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
    const pane::LineNumber first = store_.First();
    if (!countValid_ || store_.Version() != knownVersion_ || counted_.End() < first) {
        counted_.Reset(first);
        countValid_ = true;
        knownVersion_ = store_.Version();
    }
    counted_.TrimTo(first);
    if (dirtyFrom_ < counted_.End()) {
        counted_.TruncateFrom(dirtyFrom_);
    }
    dirtyFrom_ = UINT64_MAX;
    // A stretch of the text at a time: a count over a million lines goes on
    // over turns of the event loop instead of holding the user up.
    std::vector<platform::forms::TextMatch> found;
    std::size_t spent = 0;
    for (pane::LineNumber line = counted_.End(); line < store_.End(); ++line) {
        if (spent >= kCountedPerCall) {
            count.complete = false;
            findChanged_->start();
            break;
        }
        const std::string_view text = store_.Text(line);
        found.clear();
        highlight_->FindAll(text, 0, text.size(), found);
        counted_.Push(static_cast<std::uint32_t>(std::min<std::size_t>(found.size(), UINT32_MAX)));
        spent += text.size() + kLineCountCost;
    }
    count.matches = static_cast<std::size_t>(counted_.Total());
    if (typed_) {
        count.complete = false;  // the search as typed has yet to choose
    }
    const auto selected = view_ != nullptr ? view_->Selected() : std::nullopt;
    if (selected && selected->from.line == selected->to.line && selected->from.line >= first &&
        selected->from.line < counted_.End()) {
        const std::vector<platform::forms::TextMatch>& matches = MatchesIn(selected->from.line);
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (matches[i].offset == selected->from.byte &&
                matches[i].offset + matches[i].length == selected->to.byte) {
                count.current =
                    static_cast<std::size_t>(counted_.Before(selected->from.line)) + i + 1;
                break;
            }
        }
    }
    return count;
}

}  // namespace IoPane
