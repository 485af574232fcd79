// SPDX-License-Identifier: MIT
#include "pane/PaneView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include "pane/PaneAccessible.h"
#include "platform/ArgumentException.h"

namespace IoPane::pane {

namespace {

// Lines re-estimated per turn of the event loop after a width change.
constexpr LineNumber kReflowLinesPerTurn = 200'000;
// Bytes a row's paint walks at most: a row of megabytes of zero-width marks
// draws its start, not all of it.
constexpr std::size_t kMostPaintedBytes = std::size_t{256} * 1024;
// What one frame announces to assistive technology at most, as terminals cap
// what they speak: the last 100 lines, at most 4096 UTF-16 units, of the
// frame's new text.
constexpr std::size_t kMostAnnouncedLines = 100;
constexpr qsizetype kMostAnnouncedUnits = 4096;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsWordCharacter(char32_t code) {
    return code == U'_' || QChar::isLetterOrNumber(code) || QChar::isMark(code);
}

}  // namespace

struct PaneView::Piece {
    std::size_t byte = 0, bytes = 0;  // the bytes it draws
    std::size_t cell = 0, cells = 0;  // its cells within the row (unwrapped: of the line)
    QString text;                     // empty for a tab or spaces drawn as background only
    QColor foreground, background;    // background invalid: the base shows
    int font = 0;                     // index into fonts_
    bool underline = false, strike = false;
    bool ascii = false;  // printable ASCII, one cell each: drawn in one call
};

PaneView::PaneView(LineStore& store, QWidget* parent) : QAbstractScrollArea(parent), store_(store) {
    PaneAccessible::Install();
    setFocusPolicy(Qt::StrongFocus);
    // A bar that comes and goes would change the columns a program was told.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    colours_ = TerminalPalette(palette());
    designed_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(kFrameMilliseconds);
    QObject::connect(frame_, &QTimer::timeout, this, [this] { Frame(); });
    reflow_ = new QTimer(this);
    reflow_->setSingleShot(true);
    reflow_->setInterval(0);
    QObject::connect(reflow_, &QTimer::timeout, this, [this] { Reflow(); });
    QObject::connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        if (std::exchange(barsPending_, false)) {
            UpdateBars();
        }
    });
    rowSums_.Reset(store_.First());
    Measure();
    for (LineNumber line = store_.First(); line < store_.End(); ++line) {
        rowSums_.Push(Estimate(line));
    }
    store_.TakeDamage();
    topLine_ = store_.First();
    caret_ = {store_.First(), 0};
    Relayout(true);
}

// The views with a frame to paint, oldest first, and the pass that paints
// them: as many as fit in kPaintPass, then the event loop has its turn.
struct PaintQueue {
    static constexpr std::chrono::microseconds kPaintPass{1000};
    std::deque<QPointer<PaneView>> waiting;
    QTimer* pass = nullptr;

    static PaintQueue& Get() {
        static PaintQueue queue;
        return queue;
    }
    void Add(PaneView* view) {
        waiting.emplace_back(view);
        if (pass == nullptr) {
            pass = new QTimer(QCoreApplication::instance());
            pass->setInterval(0);
            QObject::connect(pass, &QTimer::timeout, pass, [this] { Pass(); });
        }
        if (!pass->isActive()) {
            pass->start();
        }
    }
    void Pass() {
        const auto start = std::chrono::steady_clock::now();
        // One at least, so that every pass paints something.
        while (!waiting.empty()) {
            const QPointer<PaneView> view = waiting.front();
            waiting.pop_front();
            if (view != nullptr) {
                view->paintQueued_ = false;
                view->viewport()->repaint();
            }
            if (std::chrono::steady_clock::now() - start >= kPaintPass) {
                break;
            }
        }
        if (waiting.empty()) {
            pass->stop();
        }
    }
};

PaneView::~PaneView() = default;

void PaneView::PaintSoon() {
    if (!std::exchange(paintQueued_, true)) {
        PaintQueue::Get().Add(this);
    }
}

void PaneView::SetHooks(Hooks hooks) {
    hooks_ = std::move(hooks);
}

// ---------------------------------------------------------------- geometry

void PaneView::Measure() {
    QFont font = designed_;
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(std::max(1.0, designed_.pointSizeF() + zoom_));
    font.setKerning(false);
    const QFontMetricsF metrics(font);
    cellWidth_ = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    cellHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = static_cast<int>(std::lround(metrics.ascent() + metrics.leading() / 2));
    fonts_[0] = font;
    for (int index = 1; index < 4; ++index) {
        QFont styled = font;
        styled.setBold((index & 1) != 0);
        styled.setItalic((index & 2) != 0);
        // Bold keeps the grid: where the bold face advances wider, its
        // letters move closer by the difference.
        const double wider = QFontMetricsF(styled).horizontalAdvance(QLatin1Char('M')) - cellWidth_;
        if (std::abs(wider) > 0.01) {
            styled.setLetterSpacing(QFont::AbsoluteSpacing, -wider);
        }
        fonts_[index] = styled;
    }
}

int PaneView::Columns() const {
    const_cast<PaneView*>(this)->MeasureHidden();
    return columns_;
}

int PaneView::Rows() const {
    const_cast<PaneView*>(this)->MeasureHidden();
    return rows_;
}

void PaneView::MeasureHidden() {
    if (isVisible()) {
        return;
    }
    // A hidden scroll area lays out its viewport only when shown: polish it
    // (the style and font it is shown with) and have it lay out its children
    // now, which setting the margins does, at the size it was given.
    ensurePolished();
    setViewportMargins(viewportMargins());
    Relayout(false);
}

double PaneView::CellX(std::size_t cell) const {
    // Cell edges on whole device pixels: neighbouring backgrounds meet
    // without a seam at any scale.
    const double ratio = viewport()->devicePixelRatioF();
    return std::round(static_cast<double>(cell) * cellWidth_ * ratio) / ratio;
}

void PaneView::Relayout(bool force) {
    const int columns = std::max(1, static_cast<int>(std::floor(viewport()->width() / cellWidth_)));
    const int rows = std::max(1, viewport()->height() / cellHeight_);
    const bool sized = columns != columns_ || rows != rows_;
    const bool rewrap = force || (wrap_ && columns != columns_);
    columns_ = columns;
    rows_ = rows;
    if (rewrap) {
        layouts_.clear();
        widest_ = 0;
        // The shown lines are wrapped exactly as they are painted; the rest
        // keep the previous width's estimate until Reflow reaches them.
        reflowAt_ = rowSums_.First();
        reflowing_ = true;
        reflow_->start();
    }
    if (topLine_ < rowSums_.End()) {
        topRow_ = std::min(topRow_, RowsOf(topLine_) - 1);
    }
    if (following_) {
        SetAnchor(EndAnchor());
    } else {
        SetAnchor({topLine_, topRow_});
    }
    if (sized && hooks_.sizeChanged) {
        hooks_.sizeChanged();
    }
}

// How the scroll bar settles after a width change: the bar counts rows, a
// sum over lines. Lines that have been laid out at the current width count
// their exact rows (a layout writes them into rowSums_ as it is made); the
// rest count an estimate, their bytes over the columns. A width change
// re-estimates every line, but not at once: the paint that follows needs
// only the shown lines, so this runs after it, kReflowLinesPerTurn lines per
// turn of the event loop, and the bar is set again when it is done. The view's
// position is held by its top line's number, never by the bar's value, so the
// content does not move while the estimates change under it; and while the
// user holds the thumb, the bar is left alone (UpdateBars defers until the
// slider is let go), so it never jumps under the pointer.
void PaneView::Reflow() {
    if (!reflowing_) {
        return;
    }
    reflowAt_ = std::max(reflowAt_, rowSums_.First());
    const LineNumber stop = std::min(rowSums_.End(), reflowAt_ + kReflowLinesPerTurn);
    for (; reflowAt_ < stop; ++reflowAt_) {
        const auto found = layouts_.find(reflowAt_);
        const std::uint32_t rows = found != layouts_.end()
                                       ? static_cast<std::uint32_t>(std::min<std::size_t>(
                                             found->second->Rows(), UINT32_MAX))
                                       : Estimate(reflowAt_);
        if (rowSums_.At(reflowAt_) != rows) {
            rowSums_.Set(reflowAt_, rows);
        }
    }
    if (reflowAt_ < rowSums_.End()) {
        reflow_->start();
        return;
    }
    reflowing_ = false;
    UpdateBars();
}

std::uint32_t PaneView::Estimate(LineNumber line) const {
    if (!wrap_) {
        return 1;
    }
    const std::size_t bytes = store_.Text(line).size();
    const auto columns = static_cast<std::size_t>(columns_);
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>((bytes + columns - 1) / columns, 1, UINT32_MAX));
}

const RowLayout& PaneView::Layout(LineNumber line) const {
    const auto found = layouts_.find(line);
    if (found != layouts_.end()) {
        return *found->second;
    }
    auto layout = std::make_unique<RowLayout>(store_.Text(line), wrap_ ? columns_ : 0);
    if (wrap_ && line >= rowSums_.First() && line < rowSums_.End()) {
        const auto rows =
            static_cast<std::uint32_t>(std::min<std::size_t>(layout->Rows(), UINT32_MAX));
        if (rowSums_.At(line) != rows) {
            rowSums_.Set(line, rows);
            rowsChanged_ = true;
        }
    }
    if (!wrap_ && layout->Cells() > widest_) {
        const_cast<PaneView*>(this)->widest_ = layout->Cells();
        rowsChanged_ = true;
    }
    return *layouts_.emplace(line, std::move(layout)).first->second;
}

std::size_t PaneView::RowsOf(LineNumber line) const {
    return wrap_ ? Layout(line).Rows() : 1;
}

void PaneView::Evict() {
    const std::size_t most = std::max<std::size_t>(256, static_cast<std::size_t>(rows_) * 8);
    if (layouts_.size() <= most) {
        return;
    }
    // Keep a few screens around the top; what scrolled far away is made again.
    const auto reach = static_cast<LineNumber>(rows_) * 3;
    const LineNumber low = topLine_ > reach ? topLine_ - reach : 0;
    const LineNumber high = topLine_ + reach + static_cast<LineNumber>(rows_);
    for (auto at = layouts_.begin(); at != layouts_.end();) {
        at = at->first < low || at->first > high ? layouts_.erase(at) : std::next(at);
    }
}

// ---------------------------------------------------------------- scrolling

PaneView::Anchor PaneView::EndAnchor() const {
    const LineNumber first = std::max(store_.First(), rowSums_.First());
    const LineNumber end = std::min(store_.End(), rowSums_.End());
    if (first >= end) {
        return {first, 0};
    }
    auto remaining = static_cast<std::size_t>(rows_);
    for (LineNumber line = end; line-- > first;) {
        const std::size_t rows = RowsOf(line);
        if (rows >= remaining) {
            return {line, rows - remaining};
        }
        remaining -= rows;
    }
    return {first, 0};
}

void PaneView::SetAnchor(Anchor anchor) {
    const LineNumber first = rowSums_.First();
    const LineNumber end = rowSums_.End();
    if (anchor.line < first || first >= end) {
        anchor = {first, 0};
    } else if (anchor.line >= end) {
        anchor = {end - 1, RowsOf(end - 1) - 1};
    }
    if (first < end) {
        anchor.row = std::min(anchor.row, RowsOf(anchor.line) - 1);
        const Anchor last = EndAnchor();
        if (std::pair(anchor.line, anchor.row) > std::pair(last.line, last.row)) {
            anchor = last;
        }
    }
    if (anchor.line != topLine_ || anchor.row != topRow_) {
        topLine_ = anchor.line;
        topRow_ = anchor.row;
        RequestPaint();
    }
    UpdateBars();
}

void PaneView::ScrollRows(long long rows) {
    Anchor anchor{topLine_, topRow_};
    const LineNumber first = rowSums_.First();
    const LineNumber end = rowSums_.End();
    if (first >= end) {
        return;
    }
    if (rows > 0) {
        const Anchor last = EndAnchor();
        for (long long step = 0; step < rows; ++step) {
            if (std::pair(anchor.line, anchor.row) >= std::pair(last.line, last.row)) {
                break;
            }
            if (anchor.row + 1 < RowsOf(anchor.line)) {
                ++anchor.row;
            } else {
                ++anchor.line;
                anchor.row = 0;
            }
        }
    } else {
        for (long long step = 0; step > rows; --step) {
            if (anchor.row > 0) {
                --anchor.row;
            } else if (anchor.line > first) {
                --anchor.line;
                anchor.row = RowsOf(anchor.line) - 1;
            } else {
                break;
            }
        }
    }
    SetAnchor(anchor);
    AfterUserScroll();
}

void PaneView::AfterUserScroll() {
    const Anchor last = EndAnchor();
    SetFollowing(std::pair(topLine_, topRow_) >= std::pair(last.line, last.row));
}

void PaneView::SetFollowing(bool following) {
    const bool unseen = following ? false : unseen_;
    if (following == following_ && unseen == unseen_) {
        return;
    }
    following_ = following;
    unseen_ = unseen;
    if (hooks_.followingChanged) {
        hooks_.followingChanged();
    }
}

void PaneView::Follow() {
    SetAnchor(EndAnchor());
    SetFollowing(true);
}

void PaneView::Check(Position position, const char* operation) const {
    const auto where = [&] {
        return std::string("PaneView::") + operation + ": line " + std::to_string(position.line);
    };
    if (position.line < store_.First() || position.line >= store_.End()) {
        throw platform::ArgumentOutOfRangeException(
            "position", where() + " is not kept; the store keeps lines " +
                            std::to_string(store_.First()) + " to " + std::to_string(store_.End()) +
                            " (not included)");
    }
    const std::size_t size = store_.Text(position.line).size();
    if (position.byte > size) {
        throw platform::ArgumentOutOfRangeException(
            "position", where() + " has " + std::to_string(size) + " bytes; byte " +
                            std::to_string(position.byte) + " lies past its end");
    }
}

void PaneView::ShowPosition(Position position) {
    Check(position, "ShowPosition");
    position = Clamp(position);
    if (position.line >= rowSums_.End()) {
        return;
    }
    const RowLayout& layout = Layout(position.line);
    const std::size_t row = layout.RowOf(position.byte);
    if (std::pair(position.line, row) < std::pair(topLine_, topRow_)) {
        SetAnchor({position.line, row});
    } else {
        // Is it within the rows shown whole?
        Anchor at{topLine_, topRow_};
        bool shown = false;
        for (int step = 0; step < rows_; ++step) {
            if (at.line == position.line && at.row == row) {
                shown = true;
                break;
            }
            if (at.row + 1 < RowsOf(at.line)) {
                ++at.row;
            } else if (at.line + 1 < rowSums_.End()) {
                ++at.line;
                at.row = 0;
            } else {
                break;
            }
        }
        if (!shown) {
            // Put it on the last row: walk rows_ - 1 rows back from it.
            Anchor top{position.line, row};
            for (int step = 1; step < rows_; ++step) {
                if (top.row > 0) {
                    --top.row;
                } else if (top.line > rowSums_.First()) {
                    --top.line;
                    top.row = RowsOf(top.line) - 1;
                } else {
                    break;
                }
            }
            SetAnchor(top);
        }
    }
    if (!wrap_) {
        const auto cell = static_cast<int>(std::min<std::size_t>(
            layout.CellOf(store_.Text(position.line), position.byte), INT_MAX / 2));
        if (cell < horizontal_) {
            horizontal_ = cell;
        } else if (cell >= horizontal_ + columns_) {
            horizontal_ = cell - columns_ + 1;
        }
        UpdateBars();
        RequestPaint();
    }
    AfterUserScroll();
}

void PaneView::UpdateBars() {
    QScrollBar* vertical = verticalScrollBar();
    if (vertical->isSliderDown()) {
        barsPending_ = true;  // never under the user's thumb
        return;
    }
    ++changingBars_;
    const std::uint64_t total = rowSums_.Total();
    const auto shown = static_cast<std::uint64_t>(rows_);
    const std::uint64_t most = total > shown ? total - shown : 0;
    const auto clip = [](std::uint64_t value) {
        return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX));
    };
    vertical->setRange(0, clip(most));
    vertical->setPageStep(rows_);
    vertical->setSingleStep(1);
    const std::uint64_t value =
        following_ ? most : std::min(most, rowSums_.Before(topLine_) + topRow_);
    vertical->setValue(clip(value));
    QScrollBar* horizontal = horizontalScrollBar();
    const std::size_t wide = wrap_ ? 0 : widest_;
    const auto columns = static_cast<std::size_t>(columns_);
    horizontal->setRange(0, wide > columns ? clip(wide - columns + 1) : 0);
    horizontal->setPageStep(columns_);
    horizontal_ = std::min(horizontal_, horizontal->maximum());
    horizontal->setValue(horizontal_);
    --changingBars_;
    rowsChanged_ = false;
}

void PaneView::scrollContentsBy(int, int) {
    if (changingBars_ > 0) {
        return;
    }
    // The user (or a host for the user) moved a bar.
    horizontal_ = horizontalScrollBar()->value();
    const auto value = static_cast<std::uint64_t>(verticalScrollBar()->value());
    if (rowSums_.First() < rowSums_.End()) {
        const auto [line, row] = rowSums_.Find(value);
        if (line < rowSums_.End()) {
            topLine_ = line;
            topRow_ = std::min<std::size_t>(row, RowsOf(line) - 1);
        }
    }
    const bool atEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    if (atEnd) {
        topLine_ = EndAnchor().line;
        topRow_ = EndAnchor().row;
    }
    SetFollowing(atEnd);
    RequestPaint();
}

// ---------------------------------------------------------------- store changes

void PaneView::Drop(LineNumber from) {
    for (auto at = layouts_.begin(); at != layouts_.end();) {
        at = at->first >= from || at->first < store_.First() ? layouts_.erase(at) : std::next(at);
    }
}

void PaneView::Sync() {
    const LineStore::Damage damage = store_.TakeDamage();
    const LineNumber first = store_.First();
    const LineNumber end = store_.End();
    const LineNumber oldEnd = rowSums_.End();
    LineNumber changed = std::max(std::min(damage.changedFrom, oldEnd), first);
    const bool reset = damage.cleared || first >= oldEnd;
    if (!reset && changed >= end && oldEnd == end && first == rowSums_.First()) {
        return;  // nothing to show anew
    }
    if (reset) {
        changed = first;
        layouts_.clear();
        widest_ = 0;
        rowSums_.Reset(first);
        for (LineNumber line = first; line < end; ++line) {
            rowSums_.Push(Estimate(line));
        }
    } else {
        if (first > rowSums_.First()) {
            rowSums_.TrimTo(first);
        }
        if (changed < end || oldEnd != end) {
            // The line that was newest most often only grew or was rewritten
            // near its end (a terminal's line in progress): its layout goes on
            // from the first byte the store says changed, so a long line
            // arriving in pieces is not laid out again from its start.
            std::unique_ptr<RowLayout> grown;
            const LineNumber newest = oldEnd - 1;
            if (!damage.renumbered && newest >= changed && newest < end) {
                if (const auto found = layouts_.find(newest); found != layouts_.end()) {
                    grown = std::move(found->second);
                    layouts_.erase(found);
                    if (!grown->Grow(store_.Text(newest), damage.newestFrom)) {
                        grown.reset();
                    }
                }
            }
            rowSums_.TruncateFrom(changed);
            Drop(changed);
            for (LineNumber line = changed; line < end; ++line) {
                rowSums_.Push(Estimate(line));
            }
            if (grown) {
                if (wrap_) {
                    rowSums_.Set(newest, static_cast<std::uint32_t>(
                                             std::min<std::size_t>(grown->Rows(), UINT32_MAX)));
                } else {
                    widest_ = std::max(widest_, grown->Cells());
                }
                layouts_.emplace(newest, std::move(grown));
            }
        }
        Drop(end);
    }
    SyncOffsets(damage, changed);
    const bool grew = end > oldEnd || changed < end;
    MoveAlong(damage);

    // What the user holds refers to lines by number; lines trimmed from
    // under it clip it to what is kept, or clear it.
    if (first >= end) {
        caret_ = {first, 0};
        anchor_.reset();
        current_.reset();
    } else {
        const Position start{first, 0};
        if (caret_.line < first) {
            caret_ = start;
            caretPlaced_ = false;
        }
        if (anchor_ && anchor_->line < first) {
            anchor_ = start;
        }
        caret_ = Clamp(caret_);
        if (anchor_) {
            anchor_ = Clamp(*anchor_);
            if (*anchor_ == caret_) {
                anchor_.reset();
            }
        }
        dragOrigin_ = {Clamp(dragOrigin_.from), Clamp(dragOrigin_.to)};
        if (current_ && current_->to.line < first) {
            current_.reset();
        } else if (current_) {
            current_->from = Clamp(std::max(current_->from, start));
            current_->to = Clamp(current_->to);
        }
    }
    if (topLine_ < first || reset) {
        topLine_ = first;
        topRow_ = 0;
    }
    if (following_) {
        const Anchor last = EndAnchor();
        topLine_ = last.line;
        topRow_ = last.row;
    } else if (grew && !unseen_) {
        unseen_ = true;
        if (hooks_.followingChanged) {
            hooks_.followingChanged();
        }
    }
    if (topLine_ >= end && first < end) {
        topLine_ = end - 1;
        topRow_ = 0;
    }
    if (topLine_ < end) {
        topRow_ = std::min(topRow_, RowsOf(topLine_) - 1);  // its line may have shrunk
    }
    RequestPaint();
}

void PaneView::MoveAlong(const LineStore::Damage& damage) {
    // Lines inserted above what the user holds push it down with its text;
    // without the list (too many inserts at once) it stays on its numbers.
    if (!damage.renumbered || damage.inserted.empty()) {
        return;
    }
    const auto along = [&](LineNumber& line) {
        for (const LineNumber at : damage.inserted) {
            line += line >= at ? 1 : 0;
        }
    };
    along(caret_.line);
    if (anchor_) {
        along(anchor_->line);
    }
    if (current_) {
        along(current_->from.line);
        along(current_->to.line);
    }
    along(dragOrigin_.from.line);
    along(dragOrigin_.to.line);
    if (!following_) {
        along(topLine_);
    }
}

void PaneView::RequestPaint() {
    if (frame_->isActive()) {
        paintPending_ = true;  // this frame has painted: the next one shows it
        return;
    }
    UpdateBars();
    PaintSoon();
    frame_->start();
}

void PaneView::Frame() {
    if (!std::exchange(paintPending_, false)) {
        return;
    }
    if (following_) {
        const Anchor last = EndAnchor();
        topLine_ = last.line;
        topRow_ = last.row;
    }
    UpdateBars();
    PaintSoon();
    frame_->start();  // a flood goes on: the next change waits for this frame's end
}

// ---------------------------------------------------------------- settings

void PaneView::SetWrapLines(bool wrap) {
    if (wrap == wrap_) {
        return;
    }
    wrap_ = wrap;
    horizontal_ = 0;
    if (!wrap_) {
        for (LineNumber line = rowSums_.First(); line < rowSums_.End(); ++line) {
            if (rowSums_.At(line) != 1) {
                rowSums_.Set(line, 1);
            }
        }
        topRow_ = 0;
    }
    Relayout(true);
    if (!wrap_) {
        // The horizontal bar spans the widest line laid out, which paints
        // widen as they lay out more: the lines shown now are laid out at
        // once, so that the bar is there before the first paint.
        const LineNumber end = std::min(store_.End(), rowSums_.End());
        LineNumber line = std::max(topLine_, rowSums_.First());
        for (int row = 0; row < rows_ && line < end; ++row, ++line) {
            Layout(line);
        }
        UpdateBars();
    }
    viewport()->update();
}

void PaneView::SetPaneFont(const QFont& font) {
    designed_ = font;
    Measure();
    Relayout(true);
    viewport()->update();
}

void PaneView::SetZoom(int steps) {
    if (steps < kLeastZoom || steps > kMostZoom) {
        throw platform::ArgumentOutOfRangeException(
            "steps", "PaneView::SetZoom: " + std::to_string(steps) +
                         " steps are out of range; give " + std::to_string(kLeastZoom) + " to " +
                         std::to_string(kMostZoom));
    }
    if (steps == zoom_) {
        return;
    }
    zoom_ = steps;
    Measure();
    Relayout(true);
    viewport()->update();
    if (hooks_.zoomChanged) {
        hooks_.zoomChanged();
    }
}

void PaneView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        colours_ = TerminalPalette(palette());
        viewport()->update();
    }
}

void PaneView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Relayout(false);
}

// ---------------------------------------------------------------- painting

std::vector<PaneView::Link> PaneView::LinksOf(LineNumber line, std::size_t from,
                                              std::size_t to) const {
    std::vector<Link> links;
    for (const LinkSpan& span : store_.LinksIn(line, from, to)) {
        const std::string_view target = store_.LinkTarget(span.link);
        if (!target.empty()) {
            links.push_back({{line, span.start}, {line, span.end}, std::string(target)});
        }
    }
    if (foundLinks_) {
        const std::string_view text = store_.Text(line);
        for (FoundLink& found : foundLinks_(line, text, from, to)) {
            if (found.start < found.end && found.end <= text.size() && !found.target.empty()) {
                links.push_back({{line, found.start}, {line, found.end}, std::move(found.target)});
            }
        }
    }
    return links;
}

std::vector<PaneView::Piece> PaneView::PiecesOf(LineNumber line, std::size_t from, std::size_t to,
                                                std::size_t cell,
                                                const std::vector<Link>& shownLinks) const {
    std::vector<Piece> pieces;
    const std::string_view text = store_.Text(line);
    to = std::min({to, text.size(), from + kMostPaintedBytes});
    const std::vector<StyleRun> runs = store_.StylesIn(line, from, to);
    std::vector<const Link*> links;
    for (const Link& shown : shownLinks) {
        if (shown.end.byte > from && shown.start.byte < to) {
            links.push_back(&shown);
        }
    }
    const bool error = (store_.Flags(line) & kErrorLine) != 0;
    const std::size_t lastCell =
        wrap_ ? SIZE_MAX
              : static_cast<std::size_t>(horizontal_) + static_cast<std::size_t>(columns_) + 2;
    std::size_t run = 0;
    std::size_t link = 0;
    Style style = runs.empty() ? Style{} : runs.front().style;
    QColor foreground, background;
    int font = 0;
    bool underline = false, strike = false;
    const auto resolve = [&] {
        foreground = colours_.Resolve(style.foreground);
        background = colours_.Resolve(style.background);
        if (!foreground.isValid() && error) {
            foreground = colours_.Error();
        }
        if (style.reverse) {
            const QColor front = foreground.isValid() ? foreground : colours_.Text();
            foreground = background.isValid() ? background : colours_.Base();
            background = front;
        }
        if (background.isValid() && !foreground.isValid()) {
            // The palette's text may not show on the program's background.
            foreground = TerminalPalette::Contrast(Qt::black, background) >=
                                 TerminalPalette::Contrast(Qt::white, background)
                             ? QColor(Qt::black)
                             : QColor(Qt::white);
        }
        if (!foreground.isValid()) {
            foreground = colours_.Text();
        }
        if (style.faint) {
            const QColor back = background.isValid() ? background : colours_.Base();
            foreground =
                QColor((foreground.red() + back.red()) / 2, (foreground.green() + back.green()) / 2,
                       (foreground.blue() + back.blue()) / 2);
        }
        font = (style.bold ? 1 : 0) | (style.italic ? 2 : 0);
        strike = style.strike;
    };
    resolve();
    RowLayout::Walk(text, from, to, cell, wrap_ ? columns_ : 0,
                    [&](std::size_t at, std::size_t length, char32_t code, std::size_t first,
                        std::size_t cells) {
                        if (first >= lastCell) {
                            return false;
                        }
                        bool restyled = false;
                        while (run + 1 < runs.size() && runs[run + 1].start <= at) {
                            ++run;
                            restyled = true;
                        }
                        if (restyled) {
                            style = runs[run].style;
                            resolve();
                        }
                        while (link < links.size() && links[link]->end.byte <= at) {
                            ++link;
                        }
                        const bool linked = link < links.size() && links[link]->start.byte <= at;
                        underline = style.underline || linked;
                        if (cells == 0) {
                            // A combining mark joins the character before it.
                            if (!pieces.empty()) {
                                Piece& last = pieces.back();
                                if (last.ascii && last.text.size() > 1) {
                                    Piece split = last;
                                    split.text = last.text.right(1);
                                    split.byte = last.byte + last.bytes - 1;
                                    split.bytes = 1;
                                    split.cell = last.cell + last.cells - 1;
                                    split.cells = 1;
                                    split.ascii = false;
                                    last.text.chop(1);
                                    last.bytes -= 1;
                                    last.cells -= 1;
                                    pieces.push_back(split);
                                }
                                Piece& base = pieces.back();
                                base.ascii = false;
                                base.text += QString::fromUcs4(&code, 1);
                                base.bytes += length;
                            }
                            return true;
                        }
                        const bool printable = code >= 0x20 && code < 0x7f;
                        if (printable && !pieces.empty()) {
                            Piece& last = pieces.back();
                            if (last.ascii && last.cell + last.cells == first &&
                                last.font == font && last.underline == underline &&
                                last.strike == strike && last.foreground == foreground &&
                                last.background == background) {
                                last.text += QChar(static_cast<char16_t>(code));
                                last.bytes += length;
                                last.cells += 1;
                                return true;
                            }
                        }
                        Piece piece;
                        piece.byte = at;
                        piece.bytes = length;
                        piece.cell = first;
                        piece.cells = cells;
                        piece.foreground = foreground;
                        piece.background = background;
                        piece.font = font;
                        piece.underline = underline;
                        piece.strike = strike;
                        piece.ascii = printable;
                        if (printable) {
                            piece.text = QChar(static_cast<char16_t>(code));
                        } else if (code == U'\t') {
                            // Its cells carry its style: background, underline.
                        } else if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
                            piece.text = QChar(0xfffd);
                        } else {
                            piece.text = QString::fromUcs4(&code, 1);
                        }
                        pieces.push_back(std::move(piece));
                        return true;
                    });
    return pieces;
}

PaneView::Decorations PaneView::DecorationsOf(LineNumber line, std::size_t row, int y) const {
    Decorations decorations;
    decorations.line = line;
    const RowLayout& layout = Layout(line);
    const std::string_view text = store_.Text(line);
    std::size_t from = 0;
    std::size_t to = 0;
    if (wrap_) {
        // This row and the line's rows below it that the paint still shows.
        const auto below = static_cast<std::size_t>(
            std::max(0, (viewport()->height() - y + cellHeight_ - 1) / cellHeight_ - 1));
        from = layout.RowStart(row);
        to = layout.RowEnd(std::min(layout.Rows() - 1, row + below));
    } else {
        const auto shift = static_cast<std::size_t>(horizontal_);
        from = layout.StartNear(0, shift).byte;
        // The character past the last cell shown, and one more cell's worth.
        to = layout.ByteAt(text, 0, shift + static_cast<std::size_t>(columns_) + 2);
    }
    to = std::min({to, text.size(), from + kMostPaintedBytes});
    decorations.links = LinksOf(line, from, to);
    std::sort(decorations.links.begin(), decorations.links.end(),
              [](const Link& a, const Link& b) { return a.start < b.start; });
    if (highlights_) {
        decorations.highlights = highlights_(line, from, to);
    }
    return decorations;
}

void PaneView::PaintRow(QPainter& painter, LineNumber line, std::size_t row, int y,
                        const Decorations& decorations) {
    const RowLayout& layout = Layout(line);
    const std::string_view text = store_.Text(line);
    std::size_t from = 0;
    std::size_t to = text.size();
    std::size_t startCell = 0;
    std::size_t shift = 0;  // cells scrolled off to the left
    if (wrap_) {
        from = layout.RowStart(row);
        to = layout.RowEnd(row);
    } else {
        const RowLayout::Start start = layout.StartNear(0, static_cast<std::size_t>(horizontal_));
        from = start.byte;
        startCell = start.cell;
        shift = static_cast<std::size_t>(horizontal_);
        // To the columns in view and a wide character's cell past them: what
        // is drawn, and what links and highlights are looked for in.
        const std::size_t past = shift + static_cast<std::size_t>(Columns()) + 2;
        to = std::max(from, layout.ByteAt(text, 0, past));
    }
    const std::vector<Piece> pieces = PiecesOf(line, from, to, startCell, decorations.links);
    const auto left = [&](std::size_t cell) {
        return cell >= shift ? CellX(cell - shift) : -CellX(shift - cell);
    };
    const double height = cellHeight_;
    // The cell where a byte of this row is drawn (the row's end past the last piece).
    const auto cellAt = [&](std::size_t byte) -> std::size_t {
        for (const Piece& piece : pieces) {
            if (byte < piece.byte + piece.bytes) {
                if (byte <= piece.byte) {
                    return piece.cell;
                }
                return piece.ascii ? piece.cell + (byte - piece.byte) : piece.cell;
            }
        }
        return pieces.empty() ? startCell : pieces.back().cell + pieces.back().cells;
    };
    const auto fill = [&](std::size_t a, std::size_t b, const QColor& colour) {
        if (b > a) {
            painter.fillRect(QRectF(QPointF(left(a), y), QPointF(left(b), y + height)), colour);
        }
    };
    for (const Piece& piece : pieces) {
        if (piece.background.isValid()) {
            fill(piece.cell, piece.cell + piece.cells, piece.background);
        }
    }
    for (const ByteRange& range : decorations.highlights) {
        if (range.end > from && range.start < to && range.start < range.end) {
            fill(cellAt(std::max(range.start, from)),
                 range.end >= to ? cellAt(to) : cellAt(range.end), QColor(255, 226, 102));
        }
    }
    if (current_ && current_->from.line <= line && line <= current_->to.line) {
        const std::size_t a = current_->from.line == line ? current_->from.byte : 0;
        const std::size_t b = current_->to.line == line ? current_->to.byte : text.size();
        if (b > from && a < to) {
            fill(cellAt(std::max(a, from)), b >= to ? cellAt(to) : cellAt(b), QColor(255, 150, 50));
        }
    }
    // The selection's cells in this row.
    std::size_t selectedFrom = 0, selectedTo = 0;
    if (const std::optional<Selection> selected = Selected();
        selected && selected->from.line <= line && line <= selected->to.line) {
        const std::size_t a = selected->from.line == line ? selected->from.byte : 0;
        const bool throughEnd = selected->to.line > line;
        const std::size_t b = selected->to.line == line ? selected->to.byte : text.size();
        const bool lastRow = to >= text.size();
        if ((b > from || (throughEnd && lastRow)) && (a < to || (a == to && lastRow))) {
            selectedFrom = cellAt(std::max(a, from));
            selectedTo = b >= to ? cellAt(to) : cellAt(b);
            if (throughEnd && lastRow) {
                ++selectedTo;  // the line end is selected too
            }
        }
    }
    const QPalette& palette = this->palette();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    fill(selectedFrom, selectedTo, palette.color(group, QPalette::Highlight));
    const auto drawTexts = [&](const QColor* colour) {
        for (const Piece& piece : pieces) {
            const QColor& ink = colour != nullptr ? *colour : piece.foreground;
            const double x = left(piece.cell);
            if (!piece.text.isEmpty()) {
                painter.setFont(fonts_[piece.font]);
                painter.setPen(ink);
                painter.drawText(QPointF(x, y + ascent_), piece.text);
            }
            if (piece.underline || piece.strike) {
                const QFontMetricsF metrics(fonts_[0]);
                const double width = std::max(1.0, metrics.lineWidth());
                const double right = left(piece.cell + piece.cells);
                if (piece.underline) {
                    const double at = y + ascent_ + std::max(1.0, metrics.underlinePos());
                    painter.fillRect(QRectF(x, at, right - x, width), ink);
                }
                if (piece.strike) {
                    const double at = y + ascent_ - metrics.strikeOutPos();
                    painter.fillRect(QRectF(x, at, right - x, width), ink);
                }
            }
        }
    };
    if (selectedTo > selectedFrom) {
        const QRectF selected(QPointF(left(selectedFrom), y),
                              QPointF(left(selectedTo), y + height));
        painter.save();
        QRegion outside(QRect(0, y, viewport()->width(), cellHeight_));
        outside -= QRegion(selected.toAlignedRect());
        painter.setClipRegion(outside);
        drawTexts(nullptr);
        painter.restore();
        painter.save();
        painter.setClipRect(selected);
        const QColor ink = palette.color(group, QPalette::HighlightedText);
        drawTexts(&ink);
        painter.restore();
    } else {
        drawTexts(nullptr);
    }
    if (hasFocus() && caretPlaced_ && caret_.line == line && layout.RowOf(caret_.byte) == row) {
        const std::size_t cell = layout.CellOf(text, caret_.byte);
        if (cell >= shift) {
            painter.fillRect(QRectF(left(cell), y, 1, height), colours_.Text());
        }
    }
}

void PaneView::paintEvent(QPaintEvent*) {
    Evict();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), colours_.Base());
    const LineNumber end = std::min(store_.End(), rowSums_.End());
    LineNumber line = std::max(topLine_, std::max(store_.First(), rowSums_.First()));
    std::size_t row = line == topLine_ ? topRow_ : 0;
    std::optional<Decorations> decorations;
    for (int y = 0; y < viewport()->height() && line < end; y += cellHeight_) {
        if (!decorations || decorations->line != line) {
            decorations = DecorationsOf(line, row, y);
        }
        PaintRow(painter, line, row, y, *decorations);
        if (row + 1 < RowsOf(line)) {
            ++row;
        } else {
            ++line;
            row = 0;
        }
    }
    painter.end();
    if (rowsChanged_) {
        // Layouts made for this paint made rows exact: the bar follows, after.
        QMetaObject::invokeMethod(
            this, [this] { UpdateBars(); }, Qt::QueuedConnection);
        rowsChanged_ = false;
    }
}

double PaneView::MeasureRepaint() {
    layouts_.clear();
    QElapsedTimer timer;
    timer.start();
    viewport()->repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// ---------------------------------------------------------------- positions

Position PaneView::Clamp(Position position) const {
    const LineNumber first = std::max(store_.First(), rowSums_.First());
    const LineNumber end = std::min(store_.End(), rowSums_.End());
    if (first >= end) {
        return {first, 0};
    }
    if (position.line < first) {
        return {first, 0};
    }
    if (position.line >= end) {
        return {end - 1, store_.Text(end - 1).size()};
    }
    const std::string_view text = store_.Text(position.line);
    std::size_t byte = std::min(position.byte, text.size());
    while (byte > 0 && byte < text.size() &&
           (static_cast<unsigned char>(text[byte]) & 0xc0) == 0x80) {
        --byte;
    }
    return {position.line, byte};
}

std::optional<Position> PaneView::PositionAt(QPoint point) const {
    const LineNumber end = std::min(store_.End(), rowSums_.End());
    if (rowSums_.First() >= end) {
        return std::nullopt;
    }
    LineNumber line = topLine_;
    std::size_t row = topRow_;
    for (int y = std::max(0, point.y()) / cellHeight_; y > 0; --y) {
        if (row + 1 < RowsOf(line)) {
            ++row;
        } else if (line + 1 < end) {
            ++line;
            row = 0;
        } else {
            return Position{line, store_.Text(line).size()};
        }
    }
    const double x = std::max(0, point.x()) / cellWidth_;
    const auto cell =
        static_cast<std::size_t>(x) + (wrap_ ? 0 : static_cast<std::size_t>(horizontal_));
    return Position{line, Layout(line).ByteAt(store_.Text(line), row, cell)};
}

QRect PaneView::CellRect(Position position) const {
    position = Clamp(position);
    const LineNumber end = std::min(store_.End(), rowSums_.End());
    if (position.line < topLine_ || position.line >= end) {
        return {};
    }
    const RowLayout& layout = Layout(position.line);
    const std::size_t wanted = layout.RowOf(position.byte);
    LineNumber line = topLine_;
    std::size_t row = topRow_;
    for (int y = 0; y <= viewport()->height(); y += cellHeight_) {
        if (line == position.line && row == wanted) {
            const std::string_view text = store_.Text(line);
            const std::size_t cell = layout.CellOf(text, position.byte);
            std::size_t cells = 1;
            if (position.byte < text.size()) {
                RowLayout::Walk(
                    text, position.byte, text.size(), cell, wrap_ ? columns_ : 0,
                    [&](std::size_t, std::size_t, char32_t, std::size_t, std::size_t n) {
                        cells = std::max<std::size_t>(n, 1);
                        return false;
                    });
            }
            const std::size_t shift = wrap_ ? 0 : static_cast<std::size_t>(horizontal_);
            if (cell < shift) {
                return {};
            }
            const double x = CellX(cell - shift);
            const double right = CellX(cell - shift + cells);
            return QRectF(QPointF(x, y), QPointF(right, y + cellHeight_)).toAlignedRect();
        }
        if (row + 1 < RowsOf(line)) {
            ++row;
        } else if (line + 1 < end) {
            ++line;
            row = 0;
        } else {
            break;
        }
    }
    return {};
}

// ---------------------------------------------------------------- selection

std::optional<PaneView::Selection> PaneView::Selected() const {
    if (!anchor_ || *anchor_ == caret_) {
        return std::nullopt;
    }
    return Selection{std::min(*anchor_, caret_), std::max(*anchor_, caret_)};
}

void PaneView::SetCaret(Position position, bool keepAnchor) {
    Check(position, "SetCaret");
    position = Clamp(position);
    if (keepAnchor && !anchor_) {
        anchor_ = caret_;
    } else if (!keepAnchor) {
        anchor_.reset();
    }
    caret_ = position;
    caretPlaced_ = true;
    SelectionChanged();
}

void PaneView::SetSelection(Position from, Position to) {
    Check(from, "SetSelection");
    Check(to, "SetSelection");
    anchor_ = Clamp(from);
    caret_ = Clamp(to);
    caretPlaced_ = true;
    SelectionChanged();
}

void PaneView::ClearSelection() {
    anchor_.reset();
    SelectionChanged();
}

void PaneView::SelectAll() {
    if (store_.First() >= store_.End()) {
        return;
    }
    SetSelection({store_.First(), 0}, {store_.End() - 1, store_.Text(store_.End() - 1).size()});
    OfferPrimary();
}

std::string PaneView::SelectedText() const {
    const std::optional<Selection> selected = Selected();
    return selected ? store_.TextBetween(selected->from, selected->to) : std::string();
}

void PaneView::Copy() const {
    if (Selected()) {
        QGuiApplication::clipboard()->setText(FromUtf8(SelectedText()), QClipboard::Clipboard);
    }
}

void PaneView::OfferPrimary() const {
    // X11's primary selection holds what the user selected last: offered once
    // a selection is made (a button let go, a key), not at every step of a drag.
    if (Selected() && QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->setText(FromUtf8(SelectedText()), QClipboard::Selection);
    }
}

void PaneView::SelectionChanged() {
    viewport()->update();
    if (hooks_.selectionChanged) {
        hooks_.selectionChanged();
    }
    if (offsets_ && PaneAccessible::Listening()) {
        QAccessibleTextCursorEvent moved(this, static_cast<int>(OffsetOf(caret_)));
        Tell(moved);
    }
}

std::pair<Position, Position> PaneView::WordAround(Position position) const {
    const std::string_view text = store_.Text(position.line);
    if (text.empty()) {
        return {position, position};
    }
    std::size_t at = std::min(position.byte, text.size() - 1);
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
        --at;
    }
    const auto codeAt = [&](std::size_t byte) { return DecodeAt(text, byte); };
    const DecodedCharacter here = codeAt(at);
    const bool word = IsWordCharacter(here.code);
    const bool space = here.code == U' ' || here.code == U'\t';
    const auto same = [&](char32_t code) {
        return word ? IsWordCharacter(code) : space && (code == U' ' || code == U'\t');
    };
    std::size_t start = at;
    std::size_t end = at + std::max<std::size_t>(here.length, 1);
    if (word || space) {
        while (start > 0) {
            std::size_t before = start - 1;
            while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xc0) == 0x80) {
                --before;
            }
            if (!same(codeAt(before).code)) {
                break;
            }
            start = before;
        }
        while (end < text.size()) {
            const DecodedCharacter next = codeAt(end);
            if (!same(next.code)) {
                break;
            }
            end += std::max<std::size_t>(next.length, 1);
        }
    }
    return {{position.line, start}, {position.line, end}};
}

// ---------------------------------------------------------------- links and decorations

void PaneView::SetHighlights(HighlightsFor highlights) {
    highlights_ = std::move(highlights);
    viewport()->update();
}

void PaneView::SetCurrentHighlight(std::optional<Selection> range) {
    if (range) {
        Check(range->from, "SetCurrentHighlight");
        Check(range->to, "SetCurrentHighlight");
        if (range->to < range->from) {
            std::swap(range->from, range->to);
        }
    }
    current_ = range;
    viewport()->update();
}

void PaneView::SetFoundLinks(LinksFor links) {
    foundLinks_ = std::move(links);
    viewport()->update();
}

std::optional<PaneView::Link> PaneView::LinkAt(QPoint point) const {
    const std::optional<Position> position = PositionAt(point);
    if (!position || position->byte >= store_.Text(position->line).size()) {
        return std::nullopt;
    }
    // Past the end of a row's text is not on a link.
    const QRect cell = CellRect(*position);
    if (cell.isEmpty() || point.x() >= cell.right() + 1) {
        return std::nullopt;
    }
    for (Link& link : LinksOf(position->line, position->byte, position->byte + 1)) {
        if (link.start.byte <= position->byte && position->byte < link.end.byte) {
            return std::move(link);
        }
    }
    return std::nullopt;
}

std::optional<PaneView::Link> PaneView::LinkAtCaret() const {
    if (!caretPlaced_ || caret_.line < store_.First() || caret_.line >= store_.End()) {
        return std::nullopt;
    }
    for (Link& link : LinksOf(caret_.line, caret_.byte, caret_.byte + 1)) {
        if (link.start.byte <= caret_.byte && caret_.byte < link.end.byte) {
            return std::move(link);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- keys

Position PaneView::Step(Position position, int direction) const {
    const std::string_view text = store_.Text(position.line);
    if (direction < 0) {
        if (position.byte == 0) {
            return position.line > store_.First()
                       ? Position{position.line - 1, store_.Text(position.line - 1).size()}
                       : position;
        }
        std::size_t at = position.byte - 1;
        // Back over a character and the marks that belong to it.
        while (true) {
            while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
                --at;
            }
            if (at == 0 || ColumnsOf(DecodeAt(text, at).code) != 0) {
                break;
            }
            --at;
        }
        return {position.line, at};
    }
    if (position.byte >= text.size()) {
        return position.line + 1 < store_.End() ? Position{position.line + 1, 0} : position;
    }
    std::size_t at = position.byte + std::max<std::size_t>(DecodeAt(text, position.byte).length, 1);
    while (at < text.size() && ColumnsOf(DecodeAt(text, at).code) == 0) {
        at += std::max<std::size_t>(DecodeAt(text, at).length, 1);
    }
    return {position.line, std::min(at, text.size())};
}

Position PaneView::RowMove(Position position, long long rows) const {
    const RowLayout& layout = Layout(position.line);
    const std::string_view text = store_.Text(position.line);
    const std::size_t cell = layout.CellOf(text, position.byte);
    LineNumber line = position.line;
    std::size_t row = layout.RowOf(position.byte);
    for (; rows > 0; --rows) {
        if (row + 1 < RowsOf(line)) {
            ++row;
        } else if (line + 1 < store_.End()) {
            ++line;
            row = 0;
        } else {
            return {line, store_.Text(line).size()};
        }
    }
    for (; rows < 0; ++rows) {
        if (row > 0) {
            --row;
        } else if (line > store_.First()) {
            --line;
            row = RowsOf(line) - 1;
        } else {
            return {line, 0};
        }
    }
    return {line, Layout(line).ByteAt(store_.Text(line), row, cell)};
}

void PaneView::MoveCaret(QKeyEvent* event) {
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    Position to = caret_;
    switch (event->key()) {
        case Qt::Key_Left:
            to = Step(caret_, -1);
            break;
        case Qt::Key_Right:
            to = Step(caret_, 1);
            break;
        case Qt::Key_Up:
            to = RowMove(caret_, -1);
            break;
        case Qt::Key_Down:
            to = RowMove(caret_, 1);
            break;
        case Qt::Key_PageUp:
            to = RowMove(caret_, -rows_);
            ScrollRows(-rows_);
            break;
        case Qt::Key_PageDown:
            to = RowMove(caret_, rows_);
            ScrollRows(rows_);
            break;
        case Qt::Key_Home:
            to = control ? Position{store_.First(), 0} : Position{caret_.line, 0};
            break;
        case Qt::Key_End:
            to = control ? Clamp({store_.End(), 0})
                         : Position{caret_.line, store_.Text(caret_.line).size()};
            break;
        default:
            return;
    }
    SetCaret(to, shift);
    ShowPosition(caret_);
    if (shift) {
        OfferPrimary();
    }
}

void PaneView::keyPressEvent(QKeyEvent* event) {
    if (hooks_.key && hooks_.key(event)) {
        event->accept();
        return;
    }
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    if (event->matches(QKeySequence::Copy) || (control && event->key() == Qt::Key_Insert)) {
        Copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        event->accept();
        return;
    }
    if (control) {
        switch (event->key()) {
            case Qt::Key_Equal:
            case Qt::Key_Plus:
                SetZoom(std::min(zoom_ + 1, kMostZoom));
                event->accept();
                return;
            case Qt::Key_Minus:
                SetZoom(std::max(zoom_ - 1, kLeastZoom));
                event->accept();
                return;
            case Qt::Key_0:
                SetZoom(0);
                event->accept();
                return;
            default:
                break;
        }
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (const std::optional<Link> link = LinkAtCaret(); link && hooks_.linkActivated) {
                hooks_.linkActivated(link->target);
                event->accept();
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (store_.First() < store_.End()) {
                MoveCaret(event);
            }
            event->accept();
            return;
        default:
            break;
    }
    // Read-only: typing changes nothing and goes on to the parent.
    event->ignore();
}

// ---------------------------------------------------------------- mouse

void PaneView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const bool third =
        sinceDoubleClick_.isValid() &&
        sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
        (point - doubleClickAt_).manhattanLength() < QApplication::startDragDistance();
    sinceDoubleClick_.invalidate();
    // Half a cell to the right: a click on a character's right half puts the caret after it.
    const std::optional<Position> at =
        PositionAt(point + QPoint(static_cast<int>(cellWidth_ / 2), 0));
    if (!at) {
        return;
    }
    pressAt_ = point;
    pressedOnLink_ = event->modifiers().testFlag(Qt::ControlModifier) && LinkAt(point).has_value();
    dragging_ = true;
    if (third) {
        // The whole logical line, however it wraps.
        dragUnit_ = Unit::Line;
        dragOrigin_ = {{at->line, 0}, {at->line, store_.Text(at->line).size()}};
        SetSelection(dragOrigin_.from, dragOrigin_.to);
    } else if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        dragUnit_ = Unit::Character;
        SetCaret(*at, true);
    } else {
        dragUnit_ = Unit::Character;
        SetCaret(*at, false);
        dragOrigin_ = {*at, *at};
    }
    event->accept();
}

void PaneView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton) || !dragging_) {
        viewport()->setCursor(LinkAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    if ((point - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        pressedOnLink_ = false;
    }
    // Selecting past the view's edge scrolls it.
    if (point.y() < 0) {
        ScrollRows(-1);
    } else if (point.y() >= viewport()->height()) {
        ScrollRows(1);
    }
    const QPoint inside(point.x(), std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    const std::optional<Position> at =
        PositionAt(inside + QPoint(static_cast<int>(cellWidth_ / 2), 0));
    if (!at) {
        return;
    }
    switch (dragUnit_) {
        case Unit::Character:
            SetCaret(*at, true);
            break;
        case Unit::Word: {
            const auto [start, end] = WordAround(*PositionAt(inside));
            if (*at < dragOrigin_.from) {
                SetSelection(dragOrigin_.to, start);
            } else {
                SetSelection(dragOrigin_.from, std::max(end, dragOrigin_.to));
            }
            break;
        }
        case Unit::Line:
            if (at->line < dragOrigin_.from.line) {
                SetSelection(dragOrigin_.to, {at->line, 0});
            } else {
                SetSelection(dragOrigin_.from, {at->line, store_.Text(at->line).size()});
            }
            break;
    }
    event->accept();
}

void PaneView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    OfferPrimary();
    if (std::exchange(pressedOnLink_, false) && event->modifiers().testFlag(Qt::ControlModifier)) {
        if (const std::optional<Link> link = LinkAt(event->position().toPoint());
            link && hooks_.linkActivated) {
            hooks_.linkActivated(link->target);
        }
    }
    event->accept();
}

void PaneView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    sinceDoubleClick_.start();
    doubleClickAt_ = point;
    const std::optional<Position> at = PositionAt(point);
    if (!at) {
        return;
    }
    const auto [start, end] = WordAround(*at);
    dragUnit_ = Unit::Word;
    dragging_ = true;
    dragOrigin_ = {start, end};
    SetSelection(start, end);
    event->accept();
}

void PaneView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        if (delta.y() != 0) {
            SetZoom(std::clamp(zoom_ + (delta.y() > 0 ? 1 : -1), kLeastZoom, kMostZoom));
        }
        event->accept();
        return;
    }
    if (!wrap_ && delta.x() != 0 && delta.y() == 0) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() - delta.x() / 120 * QApplication::wheelScrollLines());
        event->accept();
        return;
    }
    // A notch is 120 units; a smooth wheel's parts add up to notches.
    wheelRemainder_ += delta.y();
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0) {
        ScrollRows(-static_cast<long long>(notches) * QApplication::wheelScrollLines());
    }
    event->accept();
}

void PaneView::contextMenuEvent(QContextMenuEvent* event) {
    if (hooks_.contextMenu) {
        hooks_.contextMenu(event->globalPos());
        event->accept();
        return;
    }
    event->ignore();
}

void PaneView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PaneView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---------------------------------------------------------------- accessibility

void PaneView::Tell(QAccessibleEvent& event) {
    if (watcher_) {
        watcher_(event);
    }
    QAccessible::updateAccessibility(&event);
}

void PaneView::EnsureOffsets() {
    if (offsets_) {
        return;
    }
    offsets_ = std::make_unique<LineSums>();
    offsets_->Reset(store_.First());
    seen_.clear();
    for (LineNumber line = store_.First(); line < store_.End(); ++line) {
        const std::string_view text = store_.Text(line);
        offsets_->Push(static_cast<std::uint32_t>(store_.Utf16Length(line) + 1));
        seen_.push_back(SeenOf(text, text.size()));
    }
}

std::size_t PaneView::TextLength16() {
    EnsureOffsets();
    return offsets_->Total() > 0 ? static_cast<std::size_t>(offsets_->Total() - 1) : 0;
}

std::size_t PaneView::OffsetOf(Position position) {
    EnsureOffsets();
    position = Clamp(position);
    if (position.line >= offsets_->End()) {
        return TextLength16();
    }
    return static_cast<std::size_t>(offsets_->Before(position.line)) +
           store_.Utf16Offset(position.line, position.byte);
}

Position PaneView::PositionOfOffset(std::size_t offset) {
    EnsureOffsets();
    if (offsets_->Total() == 0) {
        return {store_.First(), 0};
    }
    const auto [line, within] =
        offsets_->Find(std::min<std::uint64_t>(offset, offsets_->Total() - 1));
    if (line >= store_.End()) {
        return Clamp({store_.End(), 0});
    }
    return {line, store_.ByteOffset(line, static_cast<std::size_t>(within))};
}

PaneView::Seen PaneView::SeenOf(std::string_view text, std::size_t bytes) {
    // Exact for lines up to twice kSeenBytes; a longer line is known by its
    // length, its start and the end of the part asked about, which tells a
    // line that grew from one rewritten without reading megabytes a frame.
    constexpr std::size_t kSeenBytes = 4096;
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
        }
    };
    bytes = std::min(bytes, text.size());
    add(0, std::min(bytes, kSeenBytes));
    add(std::max(kSeenBytes, bytes > kSeenBytes ? bytes - kSeenBytes : 0), bytes);
    return {hash, bytes};
}

void PaneView::TellInserted(LineNumber line, std::size_t byte, bool newline) {
    // The text from (line, byte) to the end, capped at its last lines and
    // units: what was left out lies before what is told, and what is told
    // always runs to the end of the whole text.
    const LineNumber end = store_.End();
    LineNumber from = std::max(line, end > kMostAnnouncedLines ? end - kMostAnnouncedLines : 0);
    qsizetype units = 0;
    LineNumber shown = end;
    while (shown > from && units <= kMostAnnouncedUnits) {
        --shown;
        units += static_cast<qsizetype>(store_.Utf16Length(shown)) + 1;
    }
    QString text;
    for (LineNumber at = shown; at < end; ++at) {
        if (at > shown || newline || at > line) {
            text += QLatin1Char('\n');
        }
        const std::string_view whole = store_.Text(at);
        text += FromUtf8(at == line ? whole.substr(std::min(byte, whole.size())) : whole);
    }
    if (text.isEmpty()) {
        return;
    }
    if (text.size() > kMostAnnouncedUnits) {
        text = text.right(kMostAnnouncedUnits);
    }
    const auto length = static_cast<qsizetype>(TextLength16());
    QAccessibleTextInsertEvent inserted(this, static_cast<int>(length - text.size()), text);
    Tell(inserted);
}

void PaneView::TellRemoved(std::uint64_t at, std::uint64_t units) {
    if (units == 0) {
        return;
    }
    // The removed text is gone from the store: its length is what is told.
    QAccessibleTextRemoveEvent removed(
        this, static_cast<int>(std::min<std::uint64_t>(at, INT_MAX)),
        QString(static_cast<qsizetype>(std::min<std::uint64_t>(units, INT_MAX)), QLatin1Char(' ')));
    Tell(removed);
}

void PaneView::SyncOffsets(const LineStore::Damage& damage, LineNumber changed) {
    if (!offsets_) {
        return;
    }
    if (!PaneAccessible::Listening()) {
        offsets_.reset();  // nobody listens: nothing to keep up
        seen_.clear();
        return;
    }
    const LineNumber first = store_.First();
    const LineNumber end = store_.End();
    const auto push = [&](LineNumber line) {
        const std::string_view text = store_.Text(line);
        offsets_->Push(static_cast<std::uint32_t>(store_.Utf16Length(line) + 1));
        seen_.push_back(SeenOf(text, text.size()));
    };
    const auto oldLength = [&] { return offsets_->Total() > 0 ? offsets_->Total() - 1 : 0; };
    if (damage.cleared || first >= offsets_->End()) {
        TellRemoved(0, oldLength());
        offsets_->Reset(first);
        seen_.clear();
        for (LineNumber line = first; line < end; ++line) {
            push(line);
        }
        TellInserted(first, 0, false);
        return;
    }
    if (first > offsets_->First()) {
        const std::uint64_t units = offsets_->Before(first);
        seen_.erase(seen_.begin(),
                    seen_.begin() + static_cast<std::ptrdiff_t>(first - offsets_->First()));
        offsets_->TrimTo(first);
        TellRemoved(0, units);
    }
    const LineNumber oldEnd = offsets_->End();
    // Lines the store rewrote as they were (a terminal's tail often is) are
    // not news: skip to the first that differs.
    LineNumber line = std::max(changed, first);
    const auto seenAt = [&](LineNumber at) -> Seen& {
        return seen_[static_cast<std::size_t>(at - offsets_->First())];
    };
    while (line < std::min(oldEnd, end) && seenAt(line) == SeenOf(store_.Text(line), SIZE_MAX)) {
        ++line;
    }
    if (line >= end && oldEnd == end) {
        return;
    }
    const std::uint64_t before = offsets_->Before(line);
    const std::uint64_t old = oldLength();
    bool grew = false;
    std::uint32_t oldUnits = 0;
    if (line + 1 == oldEnd && line < end) {
        const Seen was = seenAt(line);
        const std::string_view text = store_.Text(line);
        oldUnits = offsets_->At(line) - 1;
        grew = text.size() >= was.bytes && SeenOf(text, was.bytes) == was;
    }
    offsets_->TruncateFrom(line);
    seen_.resize(static_cast<std::size_t>(line - offsets_->First()));
    for (LineNumber at = line; at < end; ++at) {
        push(at);
    }
    if (grew) {
        // The last line grew (and perhaps lines came after it): its new part.
        TellInserted(line, store_.ByteOffset(line, oldUnits), false);
    } else if (line >= oldEnd) {
        TellInserted(line, 0, line > first);  // only new lines: after the old text
    } else {
        // Rewritten lines of the tail: they go, and come again as they are now.
        const std::uint64_t at = line > first ? before - 1 : before;
        TellRemoved(at, old - at);
        TellInserted(line, 0, line > first);
    }
}

}  // namespace IoPane::pane
