// SPDX-License-Identifier: MIT
#include "platform/forms/ContextMenu.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <exception>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/Control.h"

namespace IoPane::platform::forms {

// Opens a context menu for a control: watches the control's widget (and the
// viewport of a scrolling one, which gets its mouse) for the context menu
// event Qt makes of a right-click (and, on some platforms, of the Menu key),
// and for the Menu key and Shift+F10 themselves, which other platforms leave
// to the application. A child of the widget, it goes with it.
class MenuOpener : public QObject {
public:
    MenuOpener(ContextMenu& menu, Control& control)
        : QObject(control.Widget()), menu_(menu), control_(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = control_.Widget();
        if (widget == nullptr) {
            return false;
        }
        if (event->type() == QEvent::ContextMenu) {
            const auto* e = static_cast<QContextMenuEvent*>(event);
            const bool keyboard = e->reason() != QContextMenuEvent::Mouse;
            QPoint at = static_cast<QWidget*>(watched)->mapTo(widget, e->pos());
            Open(keyboard ? ContextMenu::KeyboardLocation(widget) : Point{at.x(), at.y()},
                 keyboard);
            return true;
        }
        if (event->type() == QEvent::KeyPress && watched == widget) {
            const auto* e = static_cast<QKeyEvent*>(event);
            const auto modifiers = e->modifiers() & ~Qt::KeypadModifier;
            // Where the platform makes a context menu event of the Menu key
            // (X11 does, before the key), the menu is open by now.
            const bool menuKey = e->key() == Qt::Key_Menu && modifiers == Qt::NoModifier;
            const bool shiftF10 = e->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
            if ((menuKey && !menu_.Visible()) || shiftF10) {
                Open(ContextMenu::KeyboardLocation(widget), true);
                return true;
            }
        }
        return false;
    }

private:
    void Open(Point at, bool keyboard) {
        try {
            menu_.Show(control_, at, keyboard);
        } catch (...) {
            // Exceptions cannot cross Qt's event loop.
            Application::OnThreadException(std::current_exception());
        }
    }

    ContextMenu& menu_;
    Control& control_;
};

ContextMenu::ContextMenu() {
    Application::EnsureStarted();
    menu_ = std::make_unique<QMenu>();
}

ContextMenu::~ContextMenu() {
    if (!IsDisposed()) {
        ContextMenu::Dispose(true);
    }
}

void ContextMenu::Add(std::shared_ptr<MenuItem> item) {
    if (!item) {
        throw platform::ArgumentNullException("item", "ContextMenu::Add: the item is null");
    }
    if (IsDisposed()) {
        throw platform::ObjectDisposedException({}, "ContextMenu::Add: the menu is disposed");
    }
    if (item->owner_ != nullptr || item->IsDisposed()) {
        throw platform::InvalidOperationException(
            "ContextMenu::Add: the item '" + item->Text() + "' " +
            (item->IsDisposed() ? "is disposed" : "is in a menu already"));
    }
    item->owner_ = this;
    menu_->addAction(item->action_.get());
    items_.push_back(std::move(item));
}

void ContextMenu::AttachTo(Control& control) {
    QWidget* widget = control.Widget();
    if (IsDisposed() || widget == nullptr) {
        throw platform::ObjectDisposedException(
            control.Name(), "ContextMenu::AttachTo: the control or the menu is disposed");
    }
    auto* opener = new MenuOpener(*this, control);
    widget->setContextMenuPolicy(Qt::DefaultContextMenu);
    widget->installEventFilter(opener);
    if (auto* scrolling = qobject_cast<QAbstractScrollArea*>(widget)) {
        scrolling->viewport()->setContextMenuPolicy(Qt::DefaultContextMenu);
        scrolling->viewport()->installEventFilter(opener);
    }
    openers_.emplace_back(opener);
}

void ContextMenu::Show(Control& control, Point location, bool byKeyboard) {
    QWidget* widget = control.Widget();
    if (IsDisposed() || widget == nullptr) {
        throw platform::ObjectDisposedException(
            control.Name(), "ContextMenu::Show: the control or the menu is disposed");
    }
    source_ = &control;
    sourceWidget_ = widget;
    ContextMenuOpeningEventArgs args(location, byKeyboard);
    Opening.Raise(control, args);
    menu_->popup(widget->mapToGlobal(QPoint(location.X, location.Y)));
    if (byKeyboard) {
        for (QAction* action : menu_->actions()) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                menu_->setActiveAction(action);
                break;
            }
        }
    }
}

bool ContextMenu::Visible() const {
    return menu_ && menu_->isVisible();
}

void ContextMenu::Close() {
    if (menu_) {
        menu_->close();
    }
}

Control* ContextMenu::SourceControl() const {
    return sourceWidget_ ? source_ : nullptr;
}

QWidget* ContextMenu::Widget() const noexcept {
    return menu_.get();
}

Point ContextMenu::KeyboardLocation(QWidget* widget) {
    const QRect cursor = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (cursor.isValid() && widget->rect().contains(cursor.bottomLeft())) {
        return {cursor.left(), cursor.bottom()};
    }
    const QPoint centre = widget->rect().center();
    return {centre.x(), centre.y()};
}

void ContextMenu::Dispose(bool disposing) {
    for (const QPointer<QObject>& opener : openers_) {
        delete opener.data();
    }
    openers_.clear();
    for (const auto& item : items_) {
        if (item->action_) {
            menu_->removeAction(item->action_.get());
        }
        item->owner_ = nullptr;
    }
    items_.clear();
    menu_.reset();
    Component::Dispose(disposing);
}

}  // namespace IoPane::platform::forms
