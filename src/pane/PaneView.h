// SPDX-License-Identifier: MIT
// The pane's view: a read-only text view that draws the visible rows of a
// LineStore, in cells of a fixed-width font, the way a terminal draws its
// scrollback.
//
// Contract:
// - The view reads the store and never writes it. After changing the store,
//   its owner calls Sync(): the view takes the store's damage, moves
//   selection, caret and scroll position along (they hold line numbers, so a
//   trim never hands them to another line) and paints at most once a frame.
//   A store changed without Sync() is not read until the next Sync().
// - Everything the window needs is a member or a hook here; the view knows
//   neither the form toolkit nor the window. Nothing it shows is opened or
//   run by itself: links are handed to hooks.linkActivated.
// - Scrolling is by whole rows. The vertical scroll bar counts rows: exact
//   for each line wrapped at the current width, estimated from its bytes for
//   the rest (see Reflow in the source for how it settles).
// - Accessibility is served by PaneAccessible (installed by the first view);
//   it costs nothing while no assistive technology is active.
#pragma once

#include <QAbstractScrollArea>
#include <QAccessibleEvent>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pane/LineStore.h"
#include "pane/LineSums.h"
#include "pane/RowLayout.h"
#include "pane/TerminalPalette.h"

namespace IoPane::pane {

class PaneView : public QAbstractScrollArea {
    friend class PaneViewTestAccess;

public:
    static constexpr int kLeastZoom = -8;
    static constexpr int kMostZoom = 24;
    static constexpr int kFrameMilliseconds = 16;

    // Bytes [start, end) of one line.
    struct ByteRange {
        std::size_t start = 0, end = 0;
        friend bool operator==(const ByteRange&, const ByteRange&) = default;
    };
    // A link in a line: the store's own (OSC 8) or one the owner found.
    struct Link {
        Position start, end;
        std::string target;
    };
    struct Selection {
        Position from, to;  // from < to
    };

    // What the window hears of the view. Each may be empty.
    struct Hooks {
        // Following() or HasUnseenText() changed.
        std::function<void()> followingChanged;
        // Ctrl+click on a link, or Enter with the caret on one.
        std::function<void(const std::string& target)> linkActivated;
        // The context menu key or right button; `at` in global coordinates.
        std::function<void(QPoint at)> contextMenu;
        std::function<void()> selectionChanged;
        // Columns() or Rows() changed (a terminal reports them to programs).
        std::function<void()> sizeChanged;
        std::function<void()> zoomChanged;
        // A key the owner takes first (returns true) before the view sees it.
        std::function<bool(QKeyEvent*)> key;
    };

    // The find highlights of bytes [from, to) of a line: asked only for the
    // visible part of visible lines.
    using HighlightsFor =
        std::function<std::vector<ByteRange>(LineNumber line, std::size_t from, std::size_t to)>;
    // Links the owner finds in visible text ([from, to) of `text`, the line's
    // whole text), beside the store's own.
    struct FoundLink {
        std::size_t start = 0, end = 0;
        std::string target;
    };
    using LinksFor = std::function<std::vector<FoundLink>(LineNumber line, std::string_view text,
                                                          std::size_t from, std::size_t to)>;

    explicit PaneView(LineStore& store, QWidget* parent = nullptr);
    ~PaneView() override;
    PaneView(const PaneView&) = delete;
    PaneView& operator=(const PaneView&) = delete;

    const LineStore& Store() const noexcept { return store_; }
    void SetHooks(Hooks hooks);

    // Takes the store's damage and schedules a paint.
    void Sync();

    // Whole cells that fit the viewport's width; rows shown whole. Right for a
    // view resized but not shown yet too (a terminal is told the size before
    // the window shows): the hidden viewport is laid out on asking.
    int Columns() const;
    int Rows() const;
    bool WrapLines() const noexcept { return wrap_; }
    void SetWrapLines(bool wrap);

    // The font the window gives (the designed size); zoom steps are points on top.
    QFont PaneFont() const { return designed_; }
    void SetPaneFont(const QFont& font);
    int Zoom() const noexcept { return zoom_; }
    // kLeastZoom..kMostZoom; ArgumentOutOfRangeException otherwise.
    void SetZoom(int steps);
    double CellWidth() const noexcept { return cellWidth_; }
    int CellHeight() const noexcept { return cellHeight_; }

    // At the bottom the view follows new lines; scrolled up it holds still.
    bool Following() const noexcept { return following_; }
    bool HasUnseenText() const noexcept { return unseen_; }
    void Follow();
    // The first row shown: a line and the row within it.
    LineNumber TopLine() const noexcept { return topLine_; }
    std::size_t TopRow() const noexcept { return topRow_; }
    void ScrollRows(long long rows);
    // SetCaret, SetSelection, ShowPosition and SetCurrentHighlight take
    // positions in kept lines, within their text (a byte inside a character
    // means its start); ArgumentOutOfRangeException otherwise, nothing changed.

    // Scrolls as little as needed to show `position`.
    void ShowPosition(Position position);
    // The first cell shown when lines are not wrapped.
    int HorizontalCell() const noexcept { return horizontal_; }

    // The caret and the selection, in store positions.
    Position Caret() const noexcept { return caret_; }
    // Whether the caret still points into the line the user put it on (a
    // trim of that line leaves it nowhere until it is placed again).
    bool CaretPlaced() const noexcept { return caretPlaced_; }
    void SetCaret(Position position, bool keepAnchor = false);
    std::optional<Selection> Selected() const;
    void SetSelection(Position from, Position to);
    void ClearSelection();
    void SelectAll();
    std::string SelectedText() const;
    // Puts the selection on the clipboard (and nothing when there is none).
    void Copy() const;

    // Decorations of visible text.
    void SetHighlights(HighlightsFor highlights);
    void SetCurrentHighlight(std::optional<Selection> range);
    void SetFoundLinks(LinksFor links);
    std::optional<Link> LinkAt(QPoint viewportPoint) const;
    std::optional<Link> LinkAtCaret() const;

    // Geometry: the store position of the character drawn at a viewport point
    // (below the last row, the end of the last line; nothing for an empty
    // store), and the cell rectangle of a position (empty when not shown).
    std::optional<Position> PositionAt(QPoint viewportPoint) const;
    QRect CellRect(Position position) const;

    // One full repaint of what is shown, painted into the widget at once:
    // the milliseconds it took (for the benchmarks' floor).
    double MeasureRepaint();

    // Clamps a position to the store's kept text, at a character start.
    Position Clamp(Position position) const;
    std::string_view LineText(LineNumber line) const { return store_.Text(line); }

    // Accessibility's UTF-16 offsets over the whole text ('\n' between lines),
    // kept only once asked for.
    std::size_t OffsetOf(Position position);
    Position PositionOfOffset(std::size_t offset);
    std::size_t TextLength16();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Piece;
    const RowLayout& Layout(LineNumber line) const;
    std::size_t RowsOf(LineNumber line) const;
    std::uint32_t Estimate(LineNumber line) const;
    void Measure();
    void Relayout(bool force);
    void Reflow();
    void UpdateBars();
    void BarMoved(int value);
    void Frame();
    void RequestPaint();
    struct Anchor {
        LineNumber line = 0;
        std::size_t row = 0;
    };
    Anchor EndAnchor() const;
    void SetAnchor(Anchor anchor);
    void MoveAlong(const LineStore::Damage& damage);
    void MeasureHidden();
    void SetFollowing(bool following);
    void AfterUserScroll();
    void Drop(LineNumber from);
    void Evict();
    // A line's links and find highlights over the part of it a paint shows,
    // asked for once per line and paint, not per row.
    struct Decorations {
        LineNumber line = 0;
        std::vector<Link> links;
        std::vector<ByteRange> highlights;
    };
    Decorations DecorationsOf(LineNumber line, std::size_t row, int y) const;
    void PaintRow(QPainter& painter, LineNumber line, std::size_t row, int y,
                  const Decorations& decorations);
    std::vector<Piece> PiecesOf(LineNumber line, std::size_t from, std::size_t to, std::size_t cell,
                                const std::vector<Link>& links) const;
    std::vector<Link> LinksOf(LineNumber line, std::size_t from, std::size_t to) const;
    double CellX(std::size_t cell) const;
    void SelectionChanged();
    void OfferPrimary() const;
    void Check(Position position, const char* operation) const;
    void MoveCaret(QKeyEvent* event);
    Position Step(Position position, int direction) const;
    Position RowMove(Position position, long long rows) const;
    std::pair<Position, Position> WordAround(Position position) const;
    void SyncOffsets(const LineStore::Damage& damage, LineNumber changed);
    void EnsureOffsets();
    void Tell(QAccessibleEvent& event);
    void TellInserted(LineNumber line, std::size_t byte, bool newline);
    void TellRemoved(std::uint64_t at, std::uint64_t units);
    // What accessibility last knew of a line, to tell a rewrite from growth.
    struct Seen {
        std::uint64_t hash = 0;
        std::size_t bytes = 0;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    static Seen SeenOf(std::string_view text, std::size_t bytes);

    LineStore& store_;
    Hooks hooks_;
    TerminalPalette colours_;
    QFont designed_;
    QFont fonts_[4];  // regular, bold, italic, bold italic
    int zoom_ = 0;
    double cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    int columns_ = 1;
    int rows_ = 1;
    bool wrap_ = true;

    // Layouts of the lines shown lately, at the current width.
    mutable std::unordered_map<LineNumber, std::unique_ptr<RowLayout>> layouts_;
    // Rows per line: exact where a layout was made at this width.
    mutable LineSums rowSums_;
    mutable bool rowsChanged_ = false;
    LineNumber reflowAt_ = 0;  // lines below this still hold the previous width's estimate
    bool reflowing_ = false;
    QTimer* reflow_ = nullptr;

    LineNumber topLine_ = 0;
    std::size_t topRow_ = 0;
    int horizontal_ = 0;
    std::size_t widest_ = 0;
    bool following_ = true;
    bool unseen_ = false;
    int changingBars_ = 0;
    int wheelRemainder_ = 0;

    Position caret_;
    bool caretPlaced_ = true;
    std::optional<Position> anchor_;  // the selection's fixed end
    std::optional<Selection> current_;
    HighlightsFor highlights_;
    LinksFor foundLinks_;

    enum class Unit { Character, Word, Line };
    Unit dragUnit_ = Unit::Character;
    bool dragging_ = false;
    bool pressedOnLink_ = false;
    QPoint pressAt_;
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickAt_;
    Selection dragOrigin_;

    QTimer* frame_ = nullptr;
    bool paintPending_ = false;
    bool paintQueued_ = false;  // waits in the process's queue of frames to paint
    // Paints the frame soon: views of many windows flooding at once paint one
    // after another, a little at a time, not all in one pass of the event
    // loop (which would hold every timer and key up for all of them).
    void PaintSoon();
    friend struct PaintQueue;
    bool barsPending_ = false;

    // Accessibility: the UTF-16 length + 1 of each line, once asked for.
    std::unique_ptr<LineSums> offsets_;
    std::deque<Seen> seen_;                           // per line from offsets_->First()
    std::function<void(QAccessibleEvent&)> watcher_;  // hears what is told, beside Qt
};

}  // namespace IoPane::pane
