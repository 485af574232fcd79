// SPDX-License-Identifier: MIT
// The plain-text editor that draws a RichTextBox: a QPlainTextEdit that
// follows new text while the user is at the bottom, copies the pane's own
// text rather than the document's, selects a line of the text on a triple
// click, and keeps tab stops every eight columns of its font.
//
// Following is a state, not a look at the scroll bar after each change: the
// editor counts lines of blocks it has not laid out yet as one each, so the
// bar's range and value move whenever it lays out more of a long line, a
// resize or a wrap, and for some keys (Page Up) it moves the bar without a
// signal. What the user does with keys, the wheel and the bar decides: after
// each such action the view follows if it is at the end, and not otherwise.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QPlainTextEdit>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <utility>

class QMimeData;

namespace IoPane::platform::forms {

class PaneEditor : public QPlainTextEdit {
public:
    // The pane's text between two document positions.
    using TextBetween = std::function<QString(int from, int to)>;
    // The document range of the pane's line at a position.
    using LineAround = std::function<std::pair<int, int>(int position)>;

    PaneEditor(TextBetween textBetween, LineAround lineAround, std::function<void()> resized);

    // What the pane adds to the editor: its decorations, drawn from what is
    // in view just before each paint; a word when following starts or stops;
    // and keys and clicks it takes for itself (a link's), true when taken.
    struct Hooks {
        std::function<void()> beforePaint;
        std::function<void()> followingChanged;
        std::function<bool(QKeyEvent*)> key;
        std::function<bool(QMouseEvent*)> click;
        std::function<void(QPoint)> hover;
    };
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Scrolls the caret into view as the user's own move: away from the end,
    // the view no longer follows.
    void ShowCaret();

    // Room left free along the bottom of the view, for a bar drawn over it.
    void SetBottomMargin(int pixels);
    // The viewport's size as the editor lays it out. Qt lays a hidden
    // editor's viewport out only once it is first shown, so until then its
    // size is a default unrelated to the editor's: this lays it out first.
    QSize ViewportSize();

    bool Following() const noexcept { return following_; }
    // Shows the end and follows new text from now on.
    void Follow();
    // Around a change of a stream of them: the view is drawn, and follows
    // the end if it does, at once for the first change of a frame and at the
    // frame's end for the rest. Meanwhile the document's layout tells the
    // editor nothing: laying out the end of the view for its scroll bar
    // after every change cost more than the changes.
    void BeginFramedChange();
    void EndFramedChange();
    // The font at zoom 0; zooming changes only its size, so that the grid
    // and the tab stops stay.
    void SetDesignedFont(const QFont& font);
    int Zoom() const;
    void SetZoom(int steps);

    // Around a change of the text: what the bar does meanwhile is the
    // editor's own doing, not the user's.
    void BeginChange() noexcept { ++changing_; }
    void EndChange() noexcept { --changing_; }

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyTabStops();
    void ScrollToEnd();

    TextBetween textBetween_;
    LineAround lineAround_;
    std::function<void()> resized_;
    // After the user moved the view: it follows if it shows the end.
    void UserMoved();
    bool ShowsTheEnd() const;
    void SetFollowing(bool following);

    Hooks hooks_;

    void EndFrame();

    bool following_ = true;
    int changing_ = 0;
    QTimer* frame_;           // runs while a frame's changes wait to be drawn
    bool behind_ = false;     // changes this frame wait for its end
    bool quiet_ = false;      // the document's layout is kept from telling
    qreal designedSize_ = 0;  // points
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickAt_;
};

}  // namespace IoPane::platform::forms
