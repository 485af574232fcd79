// SPDX-License-Identifier: MIT
#include "platform/forms/Button.h"

#include <QKeyEvent>
#include <QPushButton>
#include <exception>

#include "platform/forms/Application.h"

namespace IoPane::platform::forms {

// The push button behind a Button: Enter clicks it too, as Space does.
class ButtonWidget : public QPushButton {
public:
    explicit ButtonWidget(Button& button) : button_(button) {
        setAutoDefault(false);
        connect(this, &QPushButton::clicked, this, [this] { button_.OnClicked(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }

private:
    Button& button_;
};

Button::Button() : Control([this] { return new ButtonWidget(*this); }) {}

void Button::SetAccessibleName(std::string name) {
    if (name == accessibleName_) {
        return;
    }
    accessibleName_ = std::move(name);
    if (QWidget* widget = Widget()) {
        widget->setAccessibleName(QString::fromStdString(accessibleName_));
    }
}

void Button::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (QWidget* widget = Widget()) {
        widget->setEnabled(enabled_);
    }
}

void Button::PerformClick() {
    if (enabled_ && !IsDisposed()) {
        OnClicked();
    }
}

void Button::MirrorText() {
    static_cast<QPushButton*>(Widget())->setText(QString::fromStdString(Text()));
}

void Button::OnClicked() {
    try {
        EventArgs args;
        Click.Raise(*this, args);
    } catch (...) {
        // Exceptions cannot cross Qt's event loop.
        Application::OnThreadException(std::current_exception());
    }
}

}  // namespace IoPane::platform::forms
