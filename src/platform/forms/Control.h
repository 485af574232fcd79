// SPDX-License-Identifier: MIT
// A visible element of a window, owning the Qt widget that draws it.
//
// Properties read back exactly what was set; the widget mirrors them. Geometry
// is the designed geometry: on screen it is scaled by the form's automatic
// scaling, while Location() and Size() keep the designed values.
//
// A control belongs to the user-interface thread: create, change and dispose it
// there. Invoke is the one operation for other threads: it runs a call on the
// user-interface thread. Disposal destroys the widget; the object stays usable
// for reading its properties.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/forms/AnchorStyles.h"
#include "platform/forms/Component.h"
#include "platform/forms/ControlParent.h"
#include "platform/forms/Point.h"
#include "platform/forms/Size.h"
#include "platform/forms/SizeF.h"

class QWidget;

namespace IoPane::platform::forms {

class Control : public Component {
public:
    ~Control() override;

    using Component::Dispose;

    // The control's name, also its widget's object name, by which code finds it.
    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name);

    // The control's text, read back exactly as set and mirrored into its widget.
    const std::string& Text() const noexcept { return text_; }
    virtual void SetText(std::string text);

    // The designed top left within the parent's client area, before scaling.
    Point Location() const noexcept { return location_; }
    void SetLocation(Point location);

    // The designed size, before scaling.
    forms::Size Size() const noexcept { return size_; }
    void SetSize(forms::Size size);

    // The control's place in the parent's tab order, lowest first.
    int TabIndex() const noexcept { return tabIndex_; }
    void SetTabIndex(int tabIndex);

    // Whether Tab stops at this control. Until set, the kind of control
    // decides: a label never takes the keyboard, a read-only pane is skipped.
    bool TabStop() const { return tabStop_.value_or(DefaultTabStop()); }
    void SetTabStop(bool tabStop);

    // The edges of the parent this control follows when the parent's client
    // area is larger or smaller on screen than designed; Top and Left, which
    // keep the designed place, unless set.
    AnchorStyles Anchor() const noexcept { return anchor_; }
    void SetAnchor(AnchorStyles anchor);

    // The control (a form) this control was added to, or null.
    Control* Parent() const noexcept {
        return parent_ != nullptr ? &parent_->ParentControl() : nullptr;
    }

    // Gives the keyboard focus to this control.
    void Focus();
    // Whether the keyboard is in this control or in one of its children.
    bool ContainsFocus() const;

    // Whether the control is drawn with its form; every control is, until
    // hidden. A control drawn over others (an overlay) starts hidden.
    bool Shown() const;
    void SetShown(bool shown);

    // The Qt widget that draws this control, for hosts that show, embed or
    // capture it; null once the control is disposed. Owned by the control,
    // but a host may delete it, say with the window it was embedded in:
    // the control then draws nothing more and refuses Invoke.
    QWidget* Widget() const noexcept;

    // Runs `call` on the user-interface thread and returns when it has
    // finished, passing on what it throws. On that thread it is a direct call;
    // from another thread it waits for the event loop to run it. Throws
    // ObjectDisposedException once the control is disposed or its widget is
    // gone, also to a caller still waiting when that happens.
    void Invoke(const std::function<void()>& call);

    // Queues `call` for the user-interface thread and returns at once, from
    // any thread, that one included: the call runs on a later turn of the
    // event loop. What it throws goes to Application::OnThreadException.
    // Throws ObjectDisposedException once the control is disposed; a call
    // still queued then is dropped.
    void BeginInvoke(std::function<void()> call);

protected:
    // Starts the application if needed, checks the thread, then makes the widget.
    explicit Control(const std::function<QWidget*()>& makeWidget);

    // Puts the designed geometry, scaled, onto the widget.
    virtual void ApplyGeometry();
    // The size on screen for the given scale factor.
    virtual forms::Size ScreenSize(SizeF factor) const;
    // Shows Text() in the widget.
    virtual void MirrorText() {}
    // Whether Tab stops here while TabStop was never set.
    virtual bool DefaultTabStop() const { return true; }
    // Puts TabStop() onto a widget that takes the keyboard at all.
    void ApplyFocusPolicy();

    void Dispose(bool disposing) override;

    // Runs the calls that other threads are waiting on in Invoke, for a
    // user-interface thread that must wait itself and cannot return to the
    // event loop meanwhile.
    void RunPendingInvokes();

    // Kept current by controls whose widget the user edits.
    std::string text_;

private:
    friend class ControlParent;

    struct InvokeQueue;
    std::shared_ptr<InvokeQueue> invokes_;
    QPointer<QWidget> widget_;
    ControlParent* parent_ = nullptr;
    std::string name_;
    Point location_;
    forms::Size size_;
    int tabIndex_ = 0;
    std::optional<bool> tabStop_;
    AnchorStyles anchor_ = AnchorStyles::Top | AnchorStyles::Left;
};

}  // namespace IoPane::platform::forms
