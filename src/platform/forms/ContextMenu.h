// SPDX-License-Identifier: MIT
// A menu that opens for a control: on a right-click, Shift+F10 or the Menu
// key once attached to it, or from code with Show. Opening is raised first,
// so that the owner can fit the items to the place (a link under the mouse).
// The menu is navigated with the arrow keys, Enter and Escape, and read to
// assistive technology as a popup menu with its items' names, states and
// shortcuts; keyboard opening puts the first item that can be chosen under
// the keyboard. Closing gives the keyboard back to where it was.
//
// A menu attached to a control takes the control's own context menu away.
// The attachment goes with the control's widget, and with the menu when it
// is disposed. Several controls may share one menu.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "platform/forms/Component.h"
#include "platform/forms/ContextMenuOpeningEventArgs.h"
#include "platform/forms/Event.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/Point.h"

class QMenu;
class QObject;
class QWidget;

namespace IoPane::platform::forms {

class Control;

class ContextMenu : public Component {
public:
    ContextMenu();
    ~ContextMenu() override;

    using Component::Dispose;

    // Throws ArgumentNullException for no item and InvalidOperationException
    // for an item already in a menu or disposed.
    void Add(std::shared_ptr<MenuItem> item);
    const std::vector<std::shared_ptr<MenuItem>>& Items() const noexcept { return items_; }

    // Throws ObjectDisposedException for a disposed control or menu.
    void AttachTo(Control& control);
    // Opens the menu for `control` at `location`, in its coordinates.
    void Show(Control& control, Point location, bool byKeyboard = false);
    bool Visible() const;
    void Close();

    // The control the menu was last opened for, while its widget lives.
    Control* SourceControl() const;

    // The menu's widget, for hosts and tests; null once disposed.
    QWidget* Widget() const noexcept;

    Event<ContextMenuOpeningEventArgs> Opening;

protected:
    void Dispose(bool disposing) override;

private:
    friend class MenuItem;
    friend class MenuOpener;
    // Where the keyboard opens the menu in `widget`: its text cursor, or its centre.
    static Point KeyboardLocation(QWidget* widget);

    std::unique_ptr<QMenu> menu_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::vector<QPointer<QObject>> openers_;
    Control* source_ = nullptr;
    QPointer<QWidget> sourceWidget_;
};

}  // namespace IoPane::platform::forms
