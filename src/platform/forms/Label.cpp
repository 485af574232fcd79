// SPDX-License-Identifier: MIT
#include "platform/forms/Label.h"

#include <QLabel>

#include "platform/ArgumentException.h"

namespace IoPane::platform::forms {

Label::Label() : Control([] { return new QLabel; }) {}

void Label::SetAutoSize(bool autoSize) {
    if (autoSize == autoSize_) {
        return;
    }
    autoSize_ = autoSize;
    ApplyGeometry();
}

void Label::SetBuddy(const std::shared_ptr<Control>& buddy) {
    if (buddy.get() == buddy_.lock().get()) {
        return;
    }
    if (buddy.get() == this) {
        throw platform::ArgumentException("buddy", "Label::SetBuddy: a label cannot name itself");
    }
    buddy_ = buddy;
    if (auto* label = static_cast<QLabel*>(Widget())) {
        label->setBuddy(buddy ? buddy->Widget() : nullptr);
    }
}

forms::Size Label::ScreenSize(SizeF factor) const {
    if (autoSize_ && Widget() != nullptr) {
        const QSize hint = Widget()->sizeHint();
        return {hint.width(), hint.height()};
    }
    return Control::ScreenSize(factor);
}

void Label::MirrorText() {
    static_cast<QLabel*>(Widget())->setText(QString::fromStdString(Text()));
    if (autoSize_) {
        ApplyGeometry();
    }
}

}  // namespace IoPane::platform::forms
