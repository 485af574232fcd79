// SPDX-License-Identifier: MIT
// A one-line box the user types into.
//
// KeyPress is raised, before the box takes the key, for every key that types
// a character: printable keys, Backspace, Escape, Tab and control keys with
// their control characters, and Enter and Return as carriage return (13). A
// handler that sets Handled keeps the key from the box.
//
// With history on, the box remembers the line it held when Enter was
// pressed, unless that line is empty or the same as the newest remembered
// one, and Up and Down recall them as a console does; the line being typed
// is kept and comes back below the newest. Recalling changes only the box.
// It remembers the newest MostRemembered lines, so that a window fed typed
// lines for days does not grow with them.
//
// With UseSystemPasswordChar on, the box shows each character as the
// platform's password mask, copies nothing out, and remembers no line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/KeyPressEventArgs.h"

namespace IoPane::platform::forms {

class TextBox : public Control {
public:
    TextBox();

    // Empties the box.
    void Clear() { SetText({}); }

    // The most lines the history keeps; past it the oldest go.
    static constexpr std::size_t MostRemembered = 1000;

    // Whether Enter remembers lines and Up and Down recall them; off unless set.
    bool HistoryEnabled() const noexcept { return historyEnabled_; }
    void SetHistoryEnabled(bool enabled) { historyEnabled_ = enabled; }
    // The remembered lines, oldest first.
    const std::vector<std::string>& History() const noexcept { return history_; }

    // Whether the box hides what is typed, as a password field does; off
    // until set. While on, Enter adds nothing to the history.
    bool UseSystemPasswordChar() const noexcept { return useSystemPasswordChar_; }
    void SetUseSystemPasswordChar(bool use);

    // How many characters are selected now; 0 for none.
    int SelectionLength() const;

    // Raised for each key that types a character, before the box takes it.
    // Ctrl with a letter types its control character (Ctrl+C is 3), whatever
    // text the keyboard layout gave the key.
    Event<KeyPressEventArgs> KeyPress;

protected:
    void MirrorText() override;

private:
    friend class TextBoxInput;
    // Raises KeyPress for each typed character; true if the box may take the key.
    bool OnKeyTyped(const char32_t* characters, int count);
    void OnEdited(std::string text) { text_ = std::move(text); }
    void Remember();
    // Moves through the history: -1 is older (Up), +1 is newer (Down).
    void Recall(int step);

    bool historyEnabled_ = false;
    bool useSystemPasswordChar_ = false;
    std::vector<std::string> history_;
    std::size_t recalled_ = 0;  // history_.size() while typing a new line
    std::string draft_;         // the new line, kept while older ones are shown
};

}  // namespace IoPane::platform::forms
