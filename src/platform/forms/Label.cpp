#include "platform/forms/Label.h"

#include <QLabel>

namespace IoPane::platform::forms {

Label::Label() : Control([] { return new QLabel; }) {}

void Label::SetAutoSize(bool autoSize) {
    if (autoSize == autoSize_) {
        return;
    }
    autoSize_ = autoSize;
    ApplyGeometry();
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
