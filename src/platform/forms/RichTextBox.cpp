// SPDX-License-Identifier: MIT
#include "platform/forms/RichTextBox.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/TextSurface.h"
#include "platform/forms/internal/FixedWidthFont.h"
#include "platform/forms/internal/KeySequenceText.h"
#include "platform/forms/internal/PlainSurface.h"

namespace IoPane::platform::forms {

namespace {

std::vector<TextSurface::Run> SurfaceRuns(std::span<const RichTextBox::TextRun> runs) {
    std::vector<TextSurface::Run> out;
    out.reserve(runs.size());
    for (const RichTextBox::TextRun& run : runs) {
        out.push_back(TextSurface::Run{run.text, run.style, run.link});
    }
    return out;
}

}  // namespace

RichTextBox::RichTextBox() : RichTextBox(std::make_unique<PlainSurface>()) {}

RichTextBox::RichTextBox(std::unique_ptr<TextSurface> surface)
    : Control([&surface] {
          if (!surface || surface->Widget() == nullptr) {
              throw ArgumentException("surface",
                                      "RichTextBox: a surface must be given, with its widget");
          }
          return surface->Widget();
      }),
      surface_(std::move(surface)) {
    surface_->SetDesignedFont(FixedWidthFont());
    surface_->Attach(TextSurface::Callbacks{
        .followingChanged =
            [this] {
                EventArgs args;
                FollowingChanged.Raise(*this, args);
            },
        .resized =
            [this] {
                EventArgs args;
                Resize.Raise(*this, args);
            },
        .key = [this](QKeyEvent* event) { return event != nullptr && RaiseKeyPress(*event); },
        .linkActivated = [this](const forms::Link& link) { ActivateLink(link); },
        .findChanged = [this] { OnFindStatus(); },
    });
}

RichTextBox::~RichTextBox() {
    // The surface's widget reads what the surface keeps: it goes first.
    delete Widget();
}

const std::string& RichTextBox::Text() const {
    if (surfaceVersion_ != surface_->Version()) {
        surfaceText_ = surface_->Text();
        surfaceVersion_ = surface_->Version();
    }
    return surfaceText_;
}

void RichTextBox::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_) {
        return;
    }
    readOnly_ = readOnly;
    ApplyFocusPolicy();
}

bool RichTextBox::DefaultTabStop() const {
    // A read-only pane is no stop for Tab: the keyboard goes to what takes input.
    return !readOnly_;
}

bool RichTextBox::RaiseKeyPress(const QKeyEvent& event) {
    const std::u32string typed = TypedCharacters(event);
    bool handled = false;
    try {
        for (const char32_t character : typed) {
            KeyPressEventArgs args(character);
            KeyPress.Raise(*this, args);
            handled = handled || args.Handled();
        }
    } catch (...) {
        // Exceptions cannot cross Qt's event loop.
        Application::OnThreadException(std::current_exception());
    }
    return handled;
}

void RichTextBox::SetText(std::string text) {
    surface_->SetText(text);
}

void RichTextBox::AppendText(std::string_view text, const TextStyle& style) {
    if (text.empty()) {
        return;
    }
    const TextRun run{text, style};
    ReplaceEnd(0, std::span(&run, 1));
}

void RichTextBox::ReplaceEnd(std::size_t length, std::span<const TextRun> runs) {
    const std::size_t size = surface_->TextSize();
    if (length > size) {
        throw ArgumentOutOfRangeException(
            "length", "RichTextBox::ReplaceEnd: cannot replace the last " + std::to_string(length) +
                          " bytes of a text of " + std::to_string(size) + " bytes");
    }
    surface_->ReplaceEnd(length, SurfaceRuns(runs));
}

void RichTextBox::InsertAboveLastLine(std::span<const TextRun> runs) {
    const TextRun* last = nullptr;
    for (const TextRun& run : runs) {
        if (!run.text.empty()) {
            last = &run;
        }
    }
    if (last == nullptr) {
        return;
    }
    if (last->text.back() != '\n') {
        throw ArgumentException("runs",
                                "RichTextBox::InsertAboveLastLine: the text inserted must be "
                                "whole lines, ending in a line feed");
    }
    surface_->InsertAboveLastLine(SurfaceRuns(runs));
}

void RichTextBox::BeginChanges() {
    surface_->BeginChanges();
}

void RichTextBox::EndChanges() {
    surface_->EndChanges();
}

int RichTextBox::LineCount() const noexcept {
    return surface_->LineCount();
}

void RichTextBox::SetMaximumLines(int lines) {
    if (lines < 0) {
        throw ArgumentOutOfRangeException(
            "lines", "RichTextBox::SetMaximumLines: the number of lines to keep is " +
                         std::to_string(lines) + "; it must be 0 (keep all) or more");
    }
    maximumLines_ = lines;
    surface_->SetMaximumLines(lines);
}

bool RichTextBox::Following() const noexcept {
    return surface_->Following();
}

void RichTextBox::Follow() {
    surface_->Follow();
}

bool RichTextBox::HasUnseenText() const noexcept {
    return surface_->HasUnseenText();
}

bool RichTextBox::HasSelection() const {
    return surface_->HasSelection();
}

void RichTextBox::Copy() {
    surface_->Copy();
}

void RichTextBox::SelectAll() {
    surface_->SelectAll();
}

void RichTextBox::SetFind(std::string_view pattern, FindOptions options) {
    surface_->SetHighlights(pattern, options);
    if (!pattern.empty()) {
        surface_->FindAsTyped(pattern, options);
    }
    OnFindStatus();
}

void RichTextBox::ClearFind() {
    surface_->SetHighlights({}, FindOptions{});
    OnFindStatus();
}

RichTextBox::FindStatus RichTextBox::GetFindStatus() const {
    TextSurface::Count count = surface_->CountMatches();
    return FindStatus{count.matches, count.current, count.complete, std::move(count.error)};
}

void RichTextBox::OnFindStatus() {
    EventArgs args;
    FindStatusChanged.Raise(*this, args);
}

bool RichTextBox::FindNext(std::string_view pattern, FindOptions options) {
    return Step(pattern, options, true);
}

bool RichTextBox::FindPrevious(std::string_view pattern, FindOptions options) {
    return Step(pattern, options, false);
}

bool RichTextBox::Step(std::string_view pattern, FindOptions options, bool forward) {
    const bool found = surface_->Find(pattern, options, forward);
    if (found) {
        OnFindStatus();
    }
    return found;
}

std::optional<forms::Link> RichTextBox::LinkAt(Point location) const {
    return surface_->LinkAt(location.X, location.Y);
}

std::optional<forms::Link> RichTextBox::LinkAtCaret() const {
    return surface_->LinkAtCaret();
}

void RichTextBox::ActivateLink(const forms::Link& link) {
    try {
        LinkActivatedEventArgs args(link);
        LinkActivated.Raise(*this, args);
    } catch (...) {
        // Exceptions cannot cross Qt's event loop.
        Application::OnThreadException(std::current_exception());
    }
}

void RichTextBox::SetWordWrap(bool wrap) {
    if (wrap == wordWrap_) {
        return;
    }
    wordWrap_ = wrap;
    surface_->SetWordWrap(wrap);
}

int RichTextBox::Zoom() const {
    return surface_->Zoom();
}

void RichTextBox::SetZoom(int steps) {
    if (steps < kLeastZoom || steps > kMostZoom) {
        throw ArgumentOutOfRangeException(
            "steps", "RichTextBox::SetZoom: " + std::to_string(steps) +
                         " steps are out of range; give " + std::to_string(kLeastZoom) + " to " +
                         std::to_string(kMostZoom));
    }
    surface_->SetZoom(steps);
}

int RichTextBox::VisibleRows() const {
    return surface_->VisibleRows();
}

int RichTextBox::VisibleColumns() const {
    return surface_->VisibleColumns();
}

// Keeps the pane's overlays over its bottom edge, in the form's widget: their
// place follows the pane's, and the view's room for the bar follows whether
// it is shown.
class RichTextBox::Overlays : public QObject {
public:
    Overlays(QAbstractScrollArea& pane, std::function<void(int)> bottomMargin, Control* bar,
             Control* corner)
        : pane_(&pane),
          bottomMargin_(std::move(bottomMargin)),
          bar_(bar != nullptr ? bar->Widget() : nullptr),
          corner_(corner != nullptr ? corner->Widget() : nullptr) {
        QWidget* window = pane.parentWidget();
        pane.installEventFilter(this);
        for (QWidget* overlay : {bar_.data(), corner_.data()}) {
            if (overlay != nullptr) {
                overlay->setParent(window);
                overlay->hide();
                overlay->installEventFilter(this);
            }
        }
        Place();
    }

    ~Overlays() override {
        for (QObject* watched :
             {static_cast<QObject*>(pane_.data()), static_cast<QObject*>(bar_.data()),
              static_cast<QObject*>(corner_.data())}) {
            if (watched != nullptr) {
                watched->removeEventFilter(this);
            }
        }
    }

    void Place() {
        if (pane_ == nullptr) {
            return;
        }
        const QRect pane = pane_->geometry();
        const QRect view = pane_->viewport()->geometry();
        // The view's width, inside the pane's frame, so that the scroll bar stays in reach.
        const int left = pane.x() + view.x();
        const int width = view.width();
        int bottom = pane.y() + pane.height() - pane_->frameWidth();
        int margin = 0;
        if (bar_ != nullptr && !bar_->isHidden()) {
            const int height =
                bar_->hasHeightForWidth() ? bar_->heightForWidth(width) : bar_->sizeHint().height();
            bar_->setGeometry(left, bottom - height, width, height);
            bar_->raise();
            bottom -= height;
            margin = height;
        }
        if (margin != margin_) {
            margin_ = margin;
            if (bottomMargin_) {
                bottomMargin_(margin);
            }
        }
        if (corner_ != nullptr && !corner_->isHidden()) {
            const QSize size = corner_->sizeHint();
            const int gap = 4;
            corner_->setGeometry(left + width - size.width() - gap, bottom - size.height() - gap,
                                 size.width(), size.height());
            corner_->raise();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                if (watched == pane_) {
                    Place();
                }
                break;
            case QEvent::Show:
            case QEvent::Hide:
                if (watched != pane_) {
                    Place();
                    if (event->type() == QEvent::Show) {
                        ChainAfterPane();
                    }
                }
                break;
            case QEvent::LayoutRequest:
                if (watched == bar_) {
                    Place();
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    // Tab from the pane reaches the corner control, then every part of the bar.
    void ChainAfterPane() {
        QWidget* previous = pane_;
        for (QWidget* overlay : {corner_.data(), bar_.data()}) {
            if (overlay == nullptr || overlay->isHidden()) {
                continue;
            }
            std::vector<QWidget*> parts;
            if (overlay->focusPolicy() & Qt::TabFocus) {
                parts.push_back(overlay);
            }
            for (QWidget* child : overlay->findChildren<QWidget*>()) {
                if ((child->focusPolicy() & Qt::TabFocus) != 0) {
                    parts.push_back(child);
                }
            }
            // In the overlay's own order.
            std::vector<QWidget*> ordered;
            QWidget* walk = parts.empty() ? nullptr : parts.front();
            for (std::size_t guard = 0; walk != nullptr && guard < 4 * parts.size() + 8; ++guard) {
                if (std::find(parts.begin(), parts.end(), walk) != parts.end() &&
                    std::find(ordered.begin(), ordered.end(), walk) == ordered.end()) {
                    ordered.push_back(walk);
                }
                walk = walk->nextInFocusChain();
                if (walk == parts.front()) {
                    break;
                }
            }
            for (QWidget* part : ordered) {
                QWidget::setTabOrder(previous, part);
                previous = part;
            }
        }
    }

    QPointer<QAbstractScrollArea> pane_;
    std::function<void(int)> bottomMargin_;
    QPointer<QWidget> bar_;
    QPointer<QWidget> corner_;
    int margin_ = 0;
};

void RichTextBox::SetOverlays(Control* bottomBar, Control* corner) {
    auto* area = qobject_cast<QAbstractScrollArea*>(Widget());
    if (area == nullptr || area->parentWidget() == nullptr) {
        throw InvalidOperationException(
            "RichTextBox::SetOverlays: the pane must be on a form before controls go over it");
    }
    overlays_.reset();
    overlays_ = std::make_unique<Overlays>(
        *area, [surface = surface_.get()](int height) { surface->SetBottomMargin(height); },
        bottomBar, corner);
}

}  // namespace IoPane::platform::forms
