// SPDX-License-Identifier: MIT
// What assistive technology reads of a PaneView: a read-only, multi-line
// text (the role and states Qt gives a read-only plain-text editor) with
// Qt's text interface over the store.
//
// Offsets are UTF-16 units over the whole text, a line feed between lines
// and nothing else: the view's cumulative index maps them to store positions
// without walking the lines. A "line" is the whole logical line, however it
// wraps. There is no editable-text interface: text inserted through
// accessibility is refused, as typing is.
#pragma once

#include <QAccessibleWidget>
#include <QPointer>

namespace IoPane::pane {

class PaneView;

class PaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PaneAccessible(PaneView* view);

    // Registers the factory once; every view calls it.
    static void Install();
    // Whether assistive technology listens, as Qt last said (its activation
    // observers hear it even where the platform keeps no flag of its own).
    static bool Listening() noexcept;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    PaneView* View() const;
    bool Empty() const;
    // The unit of `boundary` around `offset`: [start, end).
    std::pair<int, int> UnitAt(int offset, QAccessible::TextBoundaryType boundary) const;
};

}  // namespace IoPane::pane
