// SPDX-License-Identifier: MIT
#include "platform/forms/internal/PaneEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/forms/RichTextBox.h"

namespace IoPane::platform::forms {

namespace {

constexpr int kTabColumns = 8;
constexpr int kFrameMilliseconds = 16;
constexpr int kLeastZoom = RichTextBox::kLeastZoom;
constexpr int kMostZoom = RichTextBox::kMostZoom;

}  // namespace

PaneEditor::PaneEditor(TextBetween textBetween, LineAround lineAround,
                       std::function<void()> resized)
    : textBetween_(std::move(textBetween)),
      lineAround_(std::move(lineAround)),
      resized_(std::move(resized)) {
    // Moves without a button pressed, for the pointing hand over links.
    viewport()->setMouseTracking(true);
    QScrollBar* bar = verticalScrollBar();
    // Whoever moves the bar while the editor is not changing it itself: the
    // user, or a host on the user's behalf.
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this](int) {
        if (changing_ == 0) {
            UserMoved();
        }
    });
    // Dragging the bar, its arrows and its page areas.
    QObject::connect(bar, &QScrollBar::sliderReleased, this, [this] { UserMoved(); });
    QObject::connect(bar, &QScrollBar::actionTriggered, this, [this](int) {
        // The action is taken after this signal: look once it is done.
        QMetaObject::invokeMethod(
            this, [this] { UserMoved(); }, Qt::QueuedConnection);
    });
    // More of a long line laid out, a resize, a wrap: the end moved. Within a
    // change the range moves at every step of the layout; the change itself
    // ends at the end once.
    QObject::connect(bar, &QScrollBar::rangeChanged, this, [this](int, int) {
        if (following_ && changing_ == 0) {
            ScrollToEnd();
        }
    });
    ApplyTabStops();
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(kFrameMilliseconds);
    QObject::connect(frame_, &QTimer::timeout, this, [this] { EndFrame(); });
}

void PaneEditor::BeginFramedChange() {
    if (!frame_->isActive()) {
        return;  // the first change of a frame shows at once
    }
    if (!behind_) {
        behind_ = true;
        viewport()->setUpdatesEnabled(false);
    }
    quiet_ = true;
    document()->documentLayout()->blockSignals(true);
}

void PaneEditor::EndFramedChange() {
    if (quiet_) {
        document()->documentLayout()->blockSignals(false);
        return;  // the frame's end tells and draws it all
    }
    frame_->start();
    if (following_) {
        ScrollToEnd();
    }
}

void PaneEditor::EndFrame() {
    if (!behind_) {
        return;
    }
    behind_ = false;
    if (std::exchange(quiet_, false)) {
        // What the layout kept to itself: the document's size, for the bar.
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }
    if (following_) {
        ScrollToEnd();
    }
    viewport()->setUpdatesEnabled(true);  // and draws it all
    frame_->start();  // a flood goes on: the next change waits for this frame's end
}

void PaneEditor::Follow() {
    ScrollToEnd();
    SetFollowing(true);
}

void PaneEditor::SetFollowing(bool following) {
    if (following == following_) {
        return;
    }
    following_ = following;
    if (hooks_.followingChanged) {
        hooks_.followingChanged();
    }
}

void PaneEditor::ShowCaret() {
    ensureCursorVisible();
    UserMoved();
}

void PaneEditor::SetBottomMargin(int pixels) {
    setViewportMargins(0, 0, 0, pixels);
}

QSize PaneEditor::ViewportSize() {
    if (!isVisible()) {
        // The style and font the editor is shown with, and then the scroll
        // area's layout of its children, which setting the margins redoes.
        ensurePolished();
        setViewportMargins(viewportMargins());
    }
    return viewport()->size();
}

void PaneEditor::paintEvent(QPaintEvent* event) {
    if (hooks_.beforePaint) {
        hooks_.beforePaint();
    }
    QPlainTextEdit::paintEvent(event);
}

void PaneEditor::ScrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    BeginChange();
    // Showing the end lays out the blocks there, which may move the end again.
    for (int pass = 0; pass < 2 && bar->value() < bar->maximum(); ++pass) {
        bar->setValue(bar->maximum());
    }
    EndChange();
}

bool PaneEditor::ShowsTheEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    if (bar->value() >= bar->maximum()) {
        return true;
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    return cursorRect(end).bottom() <= viewport()->height();
}

void PaneEditor::UserMoved() {
    SetFollowing(ShowsTheEnd());
}

void PaneEditor::resizeEvent(QResizeEvent* event) {
    BeginChange();
    QPlainTextEdit::resizeEvent(event);
    EndChange();
    if (following_) {
        ScrollToEnd();
    }
    resized_();
}

void PaneEditor::SetDesignedFont(const QFont& font) {
    designedSize_ = font.pointSizeF();
    setFont(font);
}

int PaneEditor::Zoom() const {
    return static_cast<int>(std::lround(font().pointSizeF() - designedSize_));
}

void PaneEditor::SetZoom(int steps) {
    QFont zoomed = font();
    zoomed.setPointSizeF(std::max(1.0, designedSize_ + steps));
    setFont(zoomed);
}

void PaneEditor::keyPressEvent(QKeyEvent* event) {
    if (hooks_.key && hooks_.key(event)) {
        event->accept();
        return;
    }
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const int zoom = Zoom();
        int wanted = zoom;
        switch (event->key()) {
            case Qt::Key_Equal:
            case Qt::Key_Plus:
                wanted = std::min(zoom + 1, kMostZoom);
                break;
            case Qt::Key_Minus:
                wanted = std::max(zoom - 1, kLeastZoom);
                break;
            case Qt::Key_0:
                wanted = 0;
                break;
            default:
                break;
        }
        if (wanted != zoom || event->key() == Qt::Key_0) {
            SetZoom(wanted);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
    UserMoved();
}

void PaneEditor::wheelEvent(QWheelEvent* event) {
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // The editor's own Ctrl+wheel zoom, held within the same range.
        const int steps = event->angleDelta().y() > 0 ? 1 : -1;
        SetZoom(std::clamp(Zoom() + steps, kLeastZoom, kMostZoom));
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
    UserMoved();
}

void PaneEditor::mouseMoveEvent(QMouseEvent* event) {
    // Selecting past the view's edge scrolls it.
    QPlainTextEdit::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) {
        UserMoved();
    } else if (hooks_.hover) {
        hooks_.hover(event->position().toPoint());
    }
}

void PaneEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (hooks_.click && event->button() == Qt::LeftButton && hooks_.click(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

QMimeData* PaneEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(textBetween_(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

void PaneEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    sinceDoubleClick_.start();
    doubleClickAt_ = event->position().toPoint();
}

void PaneEditor::mousePressEvent(QMouseEvent* event) {
    // The third click of a triple click selects the line of the text, which
    // a block of the document is not.
    const bool third = event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
                       sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                       (event->position().toPoint() - doubleClickAt_).manhattanLength() <
                           QApplication::startDragDistance();
    sinceDoubleClick_.invalidate();
    if (!third) {
        QPlainTextEdit::mousePressEvent(event);
        return;
    }
    const auto [start, end] =
        lineAround_(cursorForPosition(event->position().toPoint()).position());
    QTextCursor cursor = textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    event->accept();
}

void PaneEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ApplyTabStops();
    }
}

void PaneEditor::ApplyTabStops() {
    // A console's tab stops: every eight columns of the font's advance.
    setTabStopDistance(kTabColumns * QFontMetricsF(font()).horizontalAdvance(u' '));
}

}  // namespace IoPane::platform::forms
