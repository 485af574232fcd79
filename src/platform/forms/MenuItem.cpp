// SPDX-License-Identifier: MIT
#include "platform/forms/MenuItem.h"

#include <QAction>
#include <exception>

#include "platform/forms/Application.h"
#include "platform/forms/ContextMenu.h"
#include "platform/forms/Control.h"
#include "platform/forms/internal/KeySequenceText.h"

namespace IoPane::platform::forms {

MenuItem::MenuItem(std::string text) : text_(std::move(text)) {
    Application::EnsureStarted();
    action_ = std::make_unique<QAction>(QString::fromStdString(text_));
    // A shortcut of an item works while its menu is open, not all over the window.
    action_->setShortcutContext(Qt::WidgetShortcut);
    action_->setShortcutVisibleInContextMenu(true);
    QObject::connect(action_.get(), &QAction::triggered, action_.get(), [this] { OnTriggered(); });
}

MenuItem::~MenuItem() {
    if (!IsDisposed()) {
        MenuItem::Dispose(true);
    }
}

std::shared_ptr<MenuItem> MenuItem::Separator() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->action_->setSeparator(true);
    return item;
}

void MenuItem::SetText(std::string text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    if (action_) {
        action_->setText(QString::fromStdString(text_));
    }
}

void MenuItem::SetShortcutText(std::string keys) {
    if (keys == shortcutText_) {
        return;
    }
    const QKeySequence sequence =
        keys.empty() ? QKeySequence() : ParseKeySequence(keys, "MenuItem::SetShortcutText");
    shortcutText_ = std::move(keys);
    if (action_) {
        action_->setShortcut(sequence);
    }
}

void MenuItem::SetCheckable(bool checkable) {
    checkable_ = checkable;
    if (action_) {
        action_->setCheckable(checkable);
    }
    if (!checkable) {
        checked_ = false;
    }
}

void MenuItem::SetChecked(bool checked) {
    checked_ = checkable_ && checked;
    if (action_) {
        action_->setChecked(checked_);
    }
}

void MenuItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (action_) {
        action_->setEnabled(enabled);
    }
}

void MenuItem::SetVisible(bool visible) {
    visible_ = visible;
    if (action_) {
        action_->setVisible(visible);
    }
}

void MenuItem::Dispose(bool disposing) {
    action_.reset();  // leaves the menu that showed it
    Component::Dispose(disposing);
}

void MenuItem::OnTriggered() {
    if (checkable_) {
        checked_ = action_->isChecked();
    }
    Control* source = owner_ != nullptr ? owner_->SourceControl() : nullptr;
    if (source == nullptr) {
        return;  // the control it opened for is gone
    }
    try {
        EventArgs args;
        Click.Raise(*source, args);
    } catch (...) {
        Application::OnThreadException(std::current_exception());
    }
}

}  // namespace IoPane::platform::forms
