// SPDX-License-Identifier: MIT
// What the window offers for working with its output, beyond the console:
// a find bar over the bottom of the pane (Ctrl+F), a "new output below"
// button while the user reads further up, the pane's context menu (Copy,
// Select All, Find…, Clear, Save Output As…, Wrap Lines, zoom, and Copy Link
// and Open Link over a link), and the window's keys for find and zoom.
// Until used, none of it shows or changes the window: the bar and the button
// are hidden, drawn over the pane rather than in the layout.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/LinkActivatedEventArgs.h"

namespace IoPane {

namespace platform::forms {
class Button;
class ContextMenu;
class Control;
class FindBar;
class Form;
class MenuItem;
class RichTextBox;
class Shortcut;
class TextBox;
}  // namespace platform::forms

class PaneTools {
public:
    struct Actions {
        std::function<void()> clear;
        std::function<void(const std::string& path)> save;
        std::function<void(platform::forms::LinkActivatedEventArgs&)> linkActivated;
    };

    PaneTools(platform::forms::Form& window, platform::forms::RichTextBox& pane,
              platform::forms::TextBox& box, Actions actions);
    ~PaneTools();
    PaneTools(const PaneTools&) = delete;
    PaneTools& operator=(const PaneTools&) = delete;

    void OpenFind();
    void CloseFind();
    // Asks for a file and saves the output there; a failure is told in a message box.
    void SaveOutputAs();

    platform::forms::FindBar& Bar() const noexcept { return *bar_; }
    platform::forms::Button& FollowButton() const noexcept { return *follow_; }
    platform::forms::ContextMenu& Menu() const noexcept { return *menu_; }
    // The menu's items by their text without '&' ("Copy", "Wrap Lines").
    platform::forms::MenuItem* Item(const std::string& text) const;

    // The status shown in the bar for the pane's find.
    static std::string StatusText(std::size_t matches, std::size_t current, bool complete,
                                  const std::string& error, bool searching);

    void Dispose();

private:
    void ShowStatus();
    void ShowFollowButton();
    void Zoom(int steps);  // 0 resets

    platform::forms::Form& window_;
    platform::forms::RichTextBox& pane_;
    platform::forms::TextBox& box_;
    Actions actions_;
    std::shared_ptr<platform::forms::FindBar> bar_;
    std::shared_ptr<platform::forms::Button> follow_;
    std::unique_ptr<platform::forms::ContextMenu> menu_;
    std::vector<std::shared_ptr<platform::forms::MenuItem>> items_;
    std::vector<std::unique_ptr<platform::forms::Shortcut>> shortcuts_;
    std::optional<platform::forms::Link> menuLink_;  // the link the menu opened over
    platform::forms::Control* focusBeforeFind_ = nullptr;
};

}  // namespace IoPane
