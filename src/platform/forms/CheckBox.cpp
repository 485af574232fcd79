// SPDX-License-Identifier: MIT
#include "platform/forms/CheckBox.h"

#include <QCheckBox>
#include <exception>

#include "platform/forms/Application.h"

namespace IoPane::platform::forms {

class CheckBoxWidget : public QCheckBox {
public:
    explicit CheckBoxWidget(CheckBox& box) : box_(box) {
        connect(this, &QCheckBox::toggled, this, [this](bool checked) { box_.OnToggled(checked); });
    }

private:
    CheckBox& box_;
};

CheckBox::CheckBox() : Control([this] { return new CheckBoxWidget(*this); }) {}

void CheckBox::SetChecked(bool checked) {
    if (checked == checked_) {
        return;
    }
    if (auto* widget = static_cast<QCheckBox*>(Widget())) {
        widget->setChecked(checked);  // raises through OnToggled
    } else {
        OnToggled(checked);
    }
}

void CheckBox::MirrorText() {
    static_cast<QCheckBox*>(Widget())->setText(QString::fromStdString(Text()));
}

void CheckBox::OnToggled(bool checked) {
    if (checked == checked_) {
        return;
    }
    checked_ = checked;
    try {
        EventArgs args;
        CheckedChanged.Raise(*this, args);
    } catch (...) {
        Application::OnThreadException(std::current_exception());
    }
}

}  // namespace IoPane::platform::forms
