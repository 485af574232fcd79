// SPDX-License-Identifier: MIT
#include "pane/PaneAccessible.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

#include "pane/PaneView.h"

namespace IoPane::pane {

namespace {

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    // The view has no meta-object of its own: Qt asks by its base's name.
    if (key == QLatin1String("QAbstractScrollArea")) {
        if (auto* view = dynamic_cast<PaneView*>(object)) {
            return new PaneAccessible(view);
        }
    }
    return nullptr;
}

bool listening = false;

class Observer : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override { listening = active; }
};

int Clip(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, INT_MAX));
}

}  // namespace

PaneAccessible::PaneAccessible(PaneView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void PaneAccessible::Install() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        static Observer observer;
        listening = QAccessible::isActive();
        QAccessible::installActivationObserver(&observer);
        return true;
    }();
    (void)installed;
}

bool PaneAccessible::Listening() noexcept {
    return listening || QAccessible::isActive();
}

PaneView* PaneAccessible::View() const {
    return static_cast<PaneView*>(widget());
}

bool PaneAccessible::Empty() const {
    return View()->Store().First() == View()->Store().End();
}

void* PaneAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State PaneAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.editable = false;
    state.selectableText = true;
    return state;
}

QString PaneAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return text(0, characterCount());
    }
    return QAccessibleWidget::text(kind);
}

void PaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
    const std::optional<PaneView::Selection> selected = View()->Selected();
    if (selectionIndex == 0 && selected) {
        *startOffset = Clip(View()->OffsetOf(selected->from));
        *endOffset = Clip(View()->OffsetOf(selected->to));
    }
}

int PaneAccessible::selectionCount() const {
    return View()->Selected() ? 1 : 0;
}

void PaneAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void PaneAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) {
        View()->ClearSelection();
    }
}

void PaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0 || startOffset < 0 || endOffset < 0 || Empty()) {
        return;
    }
    PaneView* view = View();
    view->SetSelection(view->PositionOfOffset(static_cast<std::size_t>(startOffset)),
                       view->PositionOfOffset(static_cast<std::size_t>(endOffset)));
}

int PaneAccessible::cursorPosition() const {
    return Clip(View()->OffsetOf(View()->Caret()));
}

void PaneAccessible::setCursorPosition(int position) {
    if (position >= 0 && !Empty()) {
        View()->SetCaret(View()->PositionOfOffset(static_cast<std::size_t>(position)));
    }
}

QString PaneAccessible::text(int startOffset, int endOffset) const {
    PaneView* view = View();
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    endOffset = endOffset < 0 ? count : std::clamp(endOffset, startOffset, count);
    if (startOffset >= endOffset) {
        return {};
    }
    const std::string text =
        view->Store().TextBetween(view->PositionOfOffset(static_cast<std::size_t>(startOffset)),
                                  view->PositionOfOffset(static_cast<std::size_t>(endOffset)));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int PaneAccessible::characterCount() const {
    return Clip(View()->TextLength16());
}

std::pair<int, int> PaneAccessible::UnitAt(int offset,
                                           QAccessible::TextBoundaryType boundary) const {
    PaneView* view = View();
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    if (boundary == QAccessible::NoBoundary || Empty()) {
        return {0, count};
    }
    const Position position = view->PositionOfOffset(static_cast<std::size_t>(offset));
    const int lineStart = Clip(view->OffsetOf({position.line, 0}));
    const std::string_view bytes = view->LineText(position.line);
    const QString line = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const int lineEnd = lineStart + static_cast<int>(line.size());
    const int within = offset - lineStart;
    switch (boundary) {
        case QAccessible::CharBoundary: {
            if (offset >= count) {
                return {count, count};
            }
            if (within >= line.size()) {
                return {offset, offset + 1};  // the line feed
            }
            const bool pair = line.at(within).isHighSurrogate() && within + 1 < line.size();
            return {offset, offset + (pair ? 2 : 1)};
        }
        case QAccessible::WordBoundary: {
            if (within >= line.size()) {
                return {offset, std::min(offset + 1, count)};
            }
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line);
            finder.setPosition(within);
            int start =
                finder.isAtBoundary() ? within : static_cast<int>(finder.toPreviousBoundary());
            finder.setPosition(within);
            int end = static_cast<int>(finder.toNextBoundary());
            if (start < 0) {
                start = 0;
            }
            if (end < 0) {
                end = static_cast<int>(line.size());
            }
            return {lineStart + start, lineStart + end};
        }
        default:
            // Sentence, paragraph and line: the whole logical line.
            return {lineStart, lineEnd};
    }
}

QString PaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                     int* startOffset, int* endOffset) const {
    const auto [start, end] = UnitAt(offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return text(start, end);
}

namespace {

bool ByLines(QAccessible::TextBoundaryType boundary) {
    return boundary != QAccessible::CharBoundary && boundary != QAccessible::WordBoundary &&
           boundary != QAccessible::NoBoundary;
}

}  // namespace

QString PaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    const int start = UnitAt(offset, boundaryType).first;
    *startOffset = -1;
    *endOffset = -1;
    if (start <= 0 || boundaryType == QAccessible::NoBoundary) {
        return {};
    }
    // Offset start - 1 lies in the unit before (for lines, the line feed
    // that ends the line before).
    const auto [from, to] = UnitAt(start - 1, boundaryType);
    *startOffset = from;
    *endOffset = std::min(to, start);
    return text(*startOffset, *endOffset);
}

QString PaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    const int end = UnitAt(offset, boundaryType).second;
    *startOffset = -1;
    *endOffset = -1;
    const int next = ByLines(boundaryType) ? end + 1 : end;  // over the line feed
    if (next >= characterCount() + (ByLines(boundaryType) ? 1 : 0) ||
        boundaryType == QAccessible::NoBoundary) {
        return {};
    }
    const auto [from, to] = UnitAt(next, boundaryType);
    *startOffset = from;
    *endOffset = to;
    return text(from, to);
}

QRect PaneAccessible::characterRect(int offset) const {
    PaneView* view = View();
    if (offset < 0 || offset > characterCount()) {
        return {};
    }
    const QRect cell = view->CellRect(view->PositionOfOffset(static_cast<std::size_t>(offset)));
    if (cell.isEmpty()) {
        return {};
    }
    return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

int PaneAccessible::offsetAtPoint(const QPoint& point) const {
    PaneView* view = View();
    const QPoint local = view->viewport()->mapFromGlobal(point);
    if (!view->viewport()->rect().contains(local)) {
        return -1;
    }
    const std::optional<Position> position = view->PositionAt(local);
    return position ? Clip(view->OffsetOf(*position)) : -1;
}

void PaneAccessible::scrollToSubstring(int startIndex, int endIndex) {
    PaneView* view = View();
    if (startIndex < 0 || endIndex < startIndex || Empty()) {
        return;
    }
    view->ShowPosition(view->PositionOfOffset(static_cast<std::size_t>(endIndex)));
    view->ShowPosition(view->PositionOfOffset(static_cast<std::size_t>(startIndex)));
}

QString PaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

}  // namespace IoPane::pane
