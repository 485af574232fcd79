#include "platform/forms/Control.h"

#include <QRect>
#include <QWidget>

#include "platform/forms/Application.h"
#include "platform/forms/AutoScale.h"
#include "platform/forms/Form.h"

namespace IoPane::platform::forms {

Control::Control(const std::function<QWidget*()>& makeWidget) {
    Application::EnsureStarted();
    widget_ = makeWidget();
}

Control::~Control() {
    if (!IsDisposed()) {
        Control::Dispose(true);
    }
}

QWidget* Control::Widget() const noexcept {
    return widget_.data();
}

void Control::SetName(std::string name) {
    if (name == name_) {
        return;
    }
    name_ = std::move(name);
    if (widget_) {
        widget_->setObjectName(QString::fromStdString(name_));
    }
}

void Control::SetText(std::string text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    if (widget_) {
        MirrorText();
    }
}

void Control::SetLocation(Point location) {
    if (location == location_) {
        return;
    }
    location_ = location;
    ApplyGeometry();
}

void Control::SetSize(forms::Size size) {
    if (size == size_) {
        return;
    }
    size_ = size;
    ApplyGeometry();
}

void Control::SetTabIndex(int tabIndex) {
    tabIndex_ = tabIndex;
    if (parent_ != nullptr && !parent_->LayoutSuspended()) {
        parent_->ApplyTabOrder();
    }
}

void Control::Focus() {
    if (widget_) {
        widget_->setFocus(Qt::OtherFocusReason);
    }
}

void Control::ApplyGeometry() {
    if (!widget_) {
        return;
    }
    SizeF factor{1, 1};
    if (parent_ != nullptr) {
        if (parent_->LayoutSuspended()) {
            return;
        }
        factor = parent_->ScaleFactor();
    }
    const Point at = ScalePoint(location_, factor);
    const forms::Size size = ScreenSize(factor);
    widget_->setGeometry(QRect(at.X, at.Y, size.Width, size.Height));
}

forms::Size Control::ScreenSize(SizeF factor) const {
    return ScaleSize(size_, factor);
}

void Control::Dispose(bool disposing) {
    delete widget_.data();
    widget_.clear();
    Component::Dispose(disposing);
}

}  // namespace IoPane::platform::forms
