// SPDX-License-Identifier: MIT
// An item of a context menu: a command with its text (an '&' before the letter
// that chooses it from the keyboard), the shortcut shown beside it, and
// whether it is checkable, checked, enabled and visible; or a separator.
//
// Click is raised when the user chooses it, with the control the menu was
// opened for as the sender; a checkable item has toggled Checked by then. The
// shortcut text is shown and read to assistive technology, and works while
// the menu is open; a shortcut that works elsewhere is the owner's own
// (Shortcut).
#pragma once

#include <memory>
#include <string>

#include "platform/forms/Component.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"

class QAction;

namespace IoPane::platform::forms {

class ContextMenu;

class MenuItem : public Component {
public:
    explicit MenuItem(std::string text = {});
    ~MenuItem() override;

    using Component::Dispose;

    static std::shared_ptr<MenuItem> Separator();
    bool IsSeparator() const noexcept { return separator_; }

    const std::string& Text() const noexcept { return text_; }
    void SetText(std::string text);

    // "Ctrl+C"; empty for none. Throws ArgumentException, changing nothing,
    // for text that is no key sequence.
    const std::string& ShortcutText() const noexcept { return shortcutText_; }
    void SetShortcutText(std::string keys);

    bool Checkable() const noexcept { return checkable_; }
    void SetCheckable(bool checkable);
    bool Checked() const noexcept { return checked_; }
    void SetChecked(bool checked);
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const noexcept { return visible_; }
    void SetVisible(bool visible);

    // The menu this item was added to, or null.
    ContextMenu* Owner() const noexcept { return owner_; }

    Event<EventArgs> Click;

protected:
    void Dispose(bool disposing) override;

private:
    friend class ContextMenu;
    void OnTriggered();

    std::string text_;
    std::string shortcutText_;
    bool separator_ = false;
    bool checkable_ = false;
    bool checked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    ContextMenu* owner_ = nullptr;
    std::unique_ptr<QAction> action_;
};

}  // namespace IoPane::platform::forms
