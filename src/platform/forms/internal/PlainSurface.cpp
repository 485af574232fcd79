// SPDX-License-Identifier: MIT
#include "platform/forms/internal/PlainSurface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/forms/RichTextBox.h"
#include "platform/forms/internal/TextSearch.h"
#include "platform/io/internal/Utf8.h"

namespace IoPane::platform::forms {

namespace {

constexpr int kTabColumns = 8;
// Matches drawn highlighted at most: the first ones of the text.
constexpr std::size_t kMostHighlighted = 4096;
// Shown for a carriage return, which the document would make a line end of.
constexpr char16_t kCarriageReturnSymbol = 0x240D;

// One step through the text as the view shows it: `bytes` of the text become
// `units` UTF-16 units, exactly one `shown` unit when it is not 0.
struct Step {
    std::size_t bytes;
    int units;
    char16_t shown;
};

// A step is decided by the bytes from `at` on alone, and a well-formed
// sequence or an ill-formed one never reaches past a byte that starts a
// character: text cut where one starts shows as its two pieces do.
Step StepAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return lead == '\r' ? Step{1, 1, kCarriageReturnSymbol} : Step{1, 1, 0};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const io::utf8::Sequence sequence = io::utf8::Classify(bytes, text.size() - at);
    if (sequence.kind != io::utf8::SequenceKind::Complete) {
        return Step{sequence.length, 1, QChar::ReplacementCharacter};
    }
    if (sequence.length == 4) {
        return Step{4, 2, 0};
    }
    // Characters the document takes for its own structure: a paragraph
    // separator and the marks of a frame's start and end.
    if (sequence.length == 3 &&
        ((lead == 0xE2 && bytes[1] == 0x80 && bytes[2] == 0xA9) ||
         (lead == 0xEF && bytes[1] == 0xB7 && (bytes[2] == 0x90 || bytes[2] == 0x91)))) {
        return Step{3, 1, QChar::ReplacementCharacter};
    }
    return Step{sequence.length, 1, 0};
}

// `text` as the view shows it.
QString Shown(std::string_view text) {
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    std::size_t run = 0;  // the start of bytes that show as they are
    std::size_t at = 0;
    const auto flush = [&](std::size_t end) {
        if (end > run) {
            shown += QString::fromUtf8(text.data() + run, static_cast<qsizetype>(end - run));
        }
    };
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80 && lead != '\r') {
            ++at;
            continue;
        }
        const Step step = StepAt(text, at);
        if (step.shown != 0) {
            flush(at);
            shown += QChar(step.shown);
            run = at + step.bytes;
        }
        at += step.bytes;
    }
    flush(at);
    return shown;
}

bool StartsACharacter(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::size_t CountLineFeeds(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string Joined(std::span<const TextSurface::Run> runs) {
    std::string text;
    for (const TextSurface::Run& run : runs) {
        text.append(run.text);
    }
    return text;
}

}  // namespace

class PlainSurface::View : public QPlainTextEdit {
public:
    explicit View(PlainSurface& surface) : surface_(surface) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A view nobody edits gains nothing from undo steps but their memory.
        setUndoRedoEnabled(false);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setTabStopDistance(kTabColumns * QFontMetricsF(font()).horizontalAdvance(u' '));
        QScrollBar* bar = verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (surface_.moving_ == 0) {
                surface_.UserMoved();
            }
        });
        // Dragging the bar, its arrows and its page areas; the action is
        // taken after the signal, so the view looks once it is done.
        QObject::connect(bar, &QScrollBar::sliderReleased, this, [this] { surface_.UserMoved(); });
        QObject::connect(bar, &QScrollBar::actionTriggered, this, [this](int) {
            QMetaObject::invokeMethod(
                this, [this] { surface_.UserMoved(); }, Qt::QueuedConnection);
        });
        // More of a long line laid out, a resize, a wrap: the end moved.
        QObject::connect(bar, &QScrollBar::rangeChanged, this, [this] {
            if (surface_.following_) {
                surface_.ScrollToEnd();
            }
        });
    }

    // Whether the end of the text is in view; the bar alone may not know,
    // with blocks it has not laid out yet.
    bool ShowsTheEnd() const {
        const QScrollBar* bar = verticalScrollBar();
        if (bar->value() >= bar->maximum()) {
            return true;
        }
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        return cursorRect(end).bottom() <= viewport()->height();
    }

    // Qt lays a hidden view's viewport out only once it is first shown: this
    // lays it out first, with the style and font it will be shown with.
    QSize ViewportSize() {
        if (!isVisible()) {
            ensurePolished();
            setViewportMargins(viewportMargins());
        }
        return viewport()->size();
    }

    void SetBottomMargin(int pixels) { setViewportMargins(0, 0, 0, pixels); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (surface_.callbacks_.key && surface_.callbacks_.key(event)) {
            event->accept();
            return;
        }
        if (event->modifiers().testFlag(Qt::ControlModifier)) {
            const int zoom = surface_.zoom_;
            std::optional<int> wanted;
            switch (event->key()) {
                case Qt::Key_Equal:
                case Qt::Key_Plus:
                    wanted = std::min(zoom + 1, RichTextBox::kMostZoom);
                    break;
                case Qt::Key_Minus:
                    wanted = std::max(zoom - 1, RichTextBox::kLeastZoom);
                    break;
                case Qt::Key_0:
                    wanted = 0;
                    break;
                default:
                    break;
            }
            if (wanted) {
                surface_.SetZoom(*wanted);
                event->accept();
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(event);
        surface_.UserMoved();
    }

    void wheelEvent(QWheelEvent* event) override {
        if (event->modifiers().testFlag(Qt::ControlModifier)) {
            const int steps = event->angleDelta().y() > 0 ? 1 : -1;
            surface_.SetZoom(std::clamp(surface_.zoom_ + steps, RichTextBox::kLeastZoom,
                                        RichTextBox::kMostZoom));
            event->accept();
            return;
        }
        QPlainTextEdit::wheelEvent(event);
        surface_.UserMoved();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Selecting past the view's edge scrolls it.
        QPlainTextEdit::mouseMoveEvent(event);
        if (event->buttons() != Qt::NoButton) {
            surface_.UserMoved();
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QPlainTextEdit::mouseDoubleClickEvent(event);
        sinceDoubleClick_.start();
        doubleClickAt_ = event->position().toPoint();
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The third click of a triple click selects the line, without the
        // line end that Qt's block selection takes along.
        const bool third = event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
                           sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                           (event->position().toPoint() - doubleClickAt_).manhattanLength() <
                               QApplication::startDragDistance();
        sinceDoubleClick_.invalidate();
        if (!third) {
            QPlainTextEdit::mousePressEvent(event);
            return;
        }
        const QTextBlock block = cursorForPosition(event->position().toPoint()).block();
        QTextCursor cursor = textCursor();
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        event->accept();
    }

    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            setTabStopDistance(kTabColumns * QFontMetricsF(font()).horizontalAdvance(u' '));
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        ++surface_.moving_;
        QPlainTextEdit::resizeEvent(event);
        --surface_.moving_;
        if (surface_.following_) {
            surface_.ScrollToEnd();
        }
        if (surface_.callbacks_.resized) {
            surface_.callbacks_.resized();
        }
    }

    // A copy, the clipboard's and the primary selection's, holds the bytes
    // of the text selected, not the symbols the view shows for some.
    QMimeData* createMimeDataFromSelection() const override {
        auto* mime = new QMimeData;
        const auto [from, to] = surface_.SelectedBytes();
        const std::string_view text = std::string_view(surface_.text_).substr(from, to - from);
        mime->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return mime;
    }

private:
    PlainSurface& surface_;
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickAt_;
};

PlainSurface::PlainSurface() = default;

PlainSurface::~PlainSurface() {
    // The control deletes the widget first; a surface never attached still owns it.
    delete view_.data();
}

QWidget* PlainSurface::Widget() {
    // Made when the control asks, once it has started the application and
    // checked the thread.
    if (!made_) {
        made_ = true;
        view_ = new View(*this);
    }
    return view_.data();
}

void PlainSurface::Attach(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
}

void PlainSurface::SetDesignedFont(const QFont& font) {
    designed_ = font;
    SetZoom(zoom_);
}

void PlainSurface::SetBottomMargin(int pixels) {
    if (view_ != nullptr) {
        view_->SetBottomMargin(pixels);
    }
}

void PlainSurface::SetText(std::string_view text) {
    Splice(0, text);
    Changed(!text.empty());
}

void PlainSurface::ReplaceEnd(std::size_t length, std::span<const Run> runs) {
    length = std::min(length, text_.size());
    Splice(text_.size() - length, Joined(runs));
    Changed(!runs.empty());
}

void PlainSurface::InsertAboveLastLine(std::span<const Run> runs) {
    const std::string text = Joined(runs);
    if (text.empty()) {
        return;
    }
    const std::size_t feed = text_.rfind('\n');
    const std::size_t at = feed == std::string::npos ? 0 : feed + 1;
    // Whole lines after a line end: what the view shows before and after
    // them stays as it was.
    if (view_ != nullptr) {
        ++moving_;
        QTextCursor cursor(view_->document());
        cursor.setPosition(view_->document()->characterCount() - 1 - UnitsOf(at, text_.size()));
        cursor.insertText(Shown(text));
        --moving_;
    }
    text_.insert(at, text);
    lineFeeds_ += CountLineFeeds(text);
    Changed(true);
}

void PlainSurface::Splice(std::size_t from, std::string_view text) {
    const bool clean = StartsACharacter(text_, from) && StartsACharacter(text, 0);
    if (view_ != nullptr) {
        ++moving_;
        QTextCursor cursor(view_->document());
        if (clean) {
            const int end = view_->document()->characterCount() - 1;
            cursor.setPosition(end - UnitsOf(from, text_.size()));
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.insertText(Shown(text));
        } else {
            // The new bytes may complete a character cut short: all of it
            // shows anew.
            cursor.select(QTextCursor::Document);
            const std::string whole = text_.substr(0, from) + std::string(text);
            cursor.insertText(Shown(whole));
        }
        --moving_;
    }
    lineFeeds_ -= CountLineFeeds(std::string_view(text_).substr(from));
    text_.resize(from);
    text_.append(text);
    lineFeeds_ += CountLineFeeds(text);
}

int PlainSurface::UnitsOf(std::size_t from, std::size_t to) const {
    const std::string_view text(text_);
    int units = 0;
    for (std::size_t at = from; at < to;) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++units;
            ++at;
            continue;
        }
        const Step step = StepAt(text, at);
        units += step.units;
        at += step.bytes;
    }
    return units;
}

std::size_t PlainSurface::ByteAt(int units) const {
    const std::string_view text(text_);
    std::size_t at = 0;
    while (at < text.size() && units > 0) {
        const Step step = StepAt(text, at);
        units -= step.units;
        at += step.bytes;
    }
    return at;
}

int PlainSurface::LineCount() const {
    const bool open = !text_.empty() && text_.back() != '\n';
    return static_cast<int>(lineFeeds_) + (open ? 1 : 0);
}

void PlainSurface::SetMaximumLines(int lines) {
    maximumLines_ = lines;
    const std::uint64_t before = version_;
    Trim();
    if (version_ != before) {
        Changed(false);
    }
}

void PlainSurface::Trim() {
    const auto limit = static_cast<std::size_t>(maximumLines_);
    const auto lines = static_cast<std::size_t>(LineCount());
    if (limit == 0 || lines <= limit) {
        return;
    }
    std::size_t bytes = 0;
    for (std::size_t drop = lines - limit; drop > 0; --drop) {
        const std::size_t feed = text_.find('\n', bytes);
        bytes = feed == std::string::npos ? text_.size() : feed + 1;
    }
    if (view_ != nullptr) {
        ++moving_;
        QTextCursor cursor(view_->document());
        cursor.setPosition(UnitsOf(0, bytes), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        --moving_;
    }
    lineFeeds_ -= CountLineFeeds(std::string_view(text_).substr(0, bytes));
    text_.erase(0, bytes);
    ++version_;
}

void PlainSurface::Changed(bool added) {
    Trim();
    ++version_;
    if (changes_ == 0 && following_) {
        ScrollToEnd();
    }
    if (highlight_) {
        Highlight();
    }
    if (added && !following_) {
        SetFollowing(false, true);
    }
}

void PlainSurface::BeginChanges() {
    if (changes_++ == 0 && view_ != nullptr) {
        view_->viewport()->setUpdatesEnabled(false);
    }
}

void PlainSurface::EndChanges() {
    if (changes_ == 0 || --changes_ > 0) {
        return;
    }
    if (view_ != nullptr) {
        view_->viewport()->setUpdatesEnabled(true);
        view_->viewport()->update();
    }
    if (following_) {
        ScrollToEnd();
    }
}

void PlainSurface::ScrollToEnd() {
    if (view_ == nullptr) {
        return;
    }
    ++moving_;
    QScrollBar* bar = view_->verticalScrollBar();
    // Showing the end lays out the blocks there, which may move the end again.
    for (int pass = 0; pass < 2 && bar->value() < bar->maximum(); ++pass) {
        bar->setValue(bar->maximum());
    }
    --moving_;
}

void PlainSurface::UserMoved() {
    if (view_ == nullptr) {
        return;
    }
    const bool atEnd = view_->ShowsTheEnd();
    SetFollowing(atEnd, atEnd ? false : unseen_);
}

void PlainSurface::SetFollowing(bool following, bool unseen) {
    if (following == following_ && unseen == unseen_) {
        return;
    }
    following_ = following;
    unseen_ = unseen;
    if (callbacks_.followingChanged) {
        callbacks_.followingChanged();
    }
}

void PlainSurface::Follow() {
    SetFollowing(true, false);
    ScrollToEnd();
}

std::pair<std::size_t, std::size_t> PlainSurface::SelectedBytes() const {
    if (view_ == nullptr) {
        return {0, 0};
    }
    const QTextCursor cursor = view_->textCursor();
    const std::size_t from = ByteAt(cursor.selectionStart());
    return {from, std::max(from, ByteAt(cursor.selectionEnd()))};
}

void PlainSurface::SelectBytes(std::size_t from, std::size_t to) {
    if (view_ == nullptr) {
        return;
    }
    QTextCursor cursor(view_->document());
    cursor.setPosition(UnitsOf(0, from));
    cursor.setPosition(UnitsOf(0, to), QTextCursor::KeepAnchor);
    view_->setTextCursor(cursor);
    view_->ensureCursorVisible();
    // Shown away from the end, the view stops following, as the user's own move would.
    UserMoved();
}

bool PlainSurface::HasSelection() const {
    return view_ != nullptr && view_->textCursor().hasSelection();
}

void PlainSurface::Copy() {
    if (view_ != nullptr) {
        view_->copy();
    }
}

void PlainSurface::SelectAll() {
    if (view_ != nullptr) {
        view_->selectAll();
    }
}

void PlainSurface::SetWordWrap(bool wrap) {
    if (view_ != nullptr) {
        view_->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }
}

void PlainSurface::SetZoom(int steps) {
    zoom_ = steps;
    if (view_ == nullptr) {
        return;
    }
    QFont zoomed = designed_;
    zoomed.setPointSizeF(std::max(1.0, designed_.pointSizeF() + steps));
    view_->setFont(zoomed);
}

int PlainSurface::VisibleRows() const {
    if (view_ == nullptr) {
        return 1;
    }
    const QFontMetricsF metrics(view_->font());
    return std::max(1, static_cast<int>(view_->ViewportSize().height() / metrics.lineSpacing()));
}

int PlainSurface::VisibleColumns() const {
    if (view_ == nullptr) {
        return 1;
    }
    const QFontMetricsF metrics(view_->font());
    const qreal margins = 2 * view_->document()->documentMargin();
    return std::max(1, static_cast<int>((view_->ViewportSize().width() - margins) /
                                        metrics.horizontalAdvance(u' ')));
}

bool PlainSurface::Find(std::string_view pattern, FindOptions options, bool forward) {
    TextSearch search(pattern, options);
    if (search.FindsNothing()) {
        return false;
    }
    const std::pair<std::size_t, std::size_t> selection = SelectedBytes();
    const std::size_t start = selection.first;
    const std::size_t end = selection.second;
    const auto selected = [&](const std::optional<TextMatch>& m) {
        return m && m->offset == start && m->offset + m->length == end;
    };
    std::optional<TextMatch> found =
        forward ? search.FindNext(text_, end) : search.FindPrevious(text_, start);
    // An empty match where the caret is: the next one is further on.
    if (selected(found) && found->length == 0) {
        found = forward ? search.FindNext(text_, std::min(end + 1, text_.size()))
                        : search.FindPrevious(text_, start == 0 ? 0 : start - 1);
    }
    if (!found) {
        return false;
    }
    SelectBytes(found->offset, found->offset + found->length);
    return true;
}

void PlainSurface::SetHighlights(std::string_view pattern, FindOptions options) {
    if (pattern.empty()) {
        highlight_.reset();
    } else {
        highlight_ = std::make_unique<TextSearch>(pattern, options);
    }
    Highlight();
}

void PlainSurface::Highlight() {
    if (view_ == nullptr) {
        return;
    }
    QList<QTextEdit::ExtraSelection> drawn;
    if (highlight_ && !highlight_->FindsNothing()) {
        std::vector<TextMatch> matches;
        highlight_->FindAll(text_, 0, text_.size(), matches);
        const QPalette palette = view_->palette();
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        const QColor base = palette.color(QPalette::Active, QPalette::Base);
        // Between the highlight and the base: the selected match stands out.
        QTextCharFormat format;
        format.setBackground(QColor((highlight.red() * 2 + base.red() * 3) / 5,
                                    (highlight.green() * 2 + base.green() * 3) / 5,
                                    (highlight.blue() * 2 + base.blue() * 3) / 5));
        // One walk of the text for every match, in order.
        std::size_t at = 0;
        int units = 0;
        const auto to = [&](std::size_t offset) {
            units += UnitsOf(at, offset);
            at = offset;
            return units;
        };
        for (std::size_t i = 0; i < matches.size() && i < kMostHighlighted; ++i) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(view_->document());
            selection.cursor.setPosition(to(matches[i].offset));
            selection.cursor.setPosition(to(matches[i].offset + matches[i].length),
                                         QTextCursor::KeepAnchor);
            selection.format = format;
            drawn.push_back(selection);
        }
    }
    view_->setExtraSelections(drawn);
}

TextSurface::Count PlainSurface::CountMatches() const {
    Count count;
    if (!highlight_) {
        return count;
    }
    count.error = highlight_->Error();
    if (highlight_->FindsNothing()) {
        return count;
    }
    std::vector<TextMatch> matches;
    highlight_->FindAll(text_, 0, text_.size(), matches);
    count.matches = matches.size();
    const auto [start, end] = SelectedBytes();
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i].offset == start && matches[i].offset + matches[i].length == end) {
            count.current = i + 1;
            break;
        }
    }
    return count;
}

std::optional<Link> PlainSurface::LinkAt(int, int) const {
    return std::nullopt;
}

std::optional<Link> PlainSurface::LinkAtCaret() const {
    return std::nullopt;
}

}  // namespace IoPane::platform::forms
