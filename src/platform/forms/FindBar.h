// SPDX-License-Identifier: MIT
// A find bar: a search box; Match case, Whole word and Regular expression;
// a status ("3 of 17", "No matches", "Invalid pattern: ..."); Previous, Next
// and Close; in that order, left to right, for Tab as well. A bar too narrow
// for one row with a comfortable search box puts the three options on a
// second row, and Tab goes along the first row, then the second. The search
// box takes the room its row has; a status too long for its room is elided
// there, whole in its tooltip and to assistive technology, and never changes
// the bar's height. Alt and an option's underlined letter toggles it and
// leaves the keyboard in the search box.
//
// The bar does not search. It tells its owner: SearchChanged whenever the
// text or an option changes (as the user types, for an incremental search),
// FindNext on Enter or F3 in the bar or the Next button, FindPrevious on
// Shift+Enter or Shift+F3 or the Previous button, and Closed when Escape or
// the Close button closes it, so that the owner can give the keyboard back.
// The owner tells the bar the status, which is shown and read to assistive
// technology (a name change of the status, which screen readers announce).
//
// Every part has an accessible name and takes the keyboard, but for the
// status, which is read when it changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Control.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"
#include "platform/forms/FindOptions.h"
#include "platform/forms/Label.h"
#include "platform/forms/Shortcut.h"
#include "platform/forms/TextBox.h"

namespace IoPane::platform::forms {

class FindBar : public Control {
public:
    FindBar();
    ~FindBar() override;

    using Control::Dispose;

    // What is in the search box; setting it raises SearchChanged.
    const std::string& SearchText() const noexcept { return search_->Text(); }
    void SetSearchText(std::string text);

    // Setting them raises SearchChanged once when any changes.
    FindOptions Options() const noexcept;
    void SetOptions(FindOptions options);

    // The status shown, as the owner set it ("3 of 17"); setting a new one has
    // assistive technology read it.
    const std::string& Status() const noexcept { return status_->Text(); }
    void SetStatus(std::string status);

    // Whether the bar is shown.
    bool IsOpen() const;
    // Shows the bar and gives the search box the keyboard, its text selected.
    void Open();
    // Hides the bar and raises Closed; does nothing while it is closed.
    void Close();

    // The search box; like the parts below, for the owner's layout and for tests.
    TextBox& SearchBox() const noexcept { return *search_; }
    // The Match case option.
    CheckBox& MatchCaseBox() const noexcept { return *matchCase_; }
    // The Whole word option.
    CheckBox& WholeWordBox() const noexcept { return *wholeWord_; }
    // The Regular expression option.
    CheckBox& RegularExpressionBox() const noexcept { return *regularExpression_; }
    // The label that shows Status().
    Label& StatusLabel() const noexcept { return *status_; }
    // The Previous button, which raises FindPrevious.
    Button& PreviousButton() const noexcept { return *previous_; }
    // The Next button, which raises FindNext.
    Button& NextButton() const noexcept { return *next_; }
    // The Close button, which closes the bar.
    Button& CloseButton() const noexcept { return *close_; }

    // Raised when the search text or an option changed. The events are raised
    // on the user-interface thread with the bar as the sender.
    Event<EventArgs> SearchChanged;
    // Raised on Enter in the search box, F3 anywhere in the bar, and by Next.
    Event<EventArgs> FindNext;
    // Raised on Shift+Enter in the search box, Shift+F3 anywhere in the bar,
    // and by Previous.
    Event<EventArgs> FindPrevious;
    // Raised when the bar closes: Escape, the Close button or Close.
    Event<EventArgs> Closed;

protected:
    void Dispose(bool disposing) override;
    forms::Size ScreenSize(SizeF factor) const override;

private:
    void Raise(const Event<EventArgs>& event);
    void OnOptionChanged();

    std::shared_ptr<TextBox> search_;
    std::shared_ptr<CheckBox> matchCase_;
    std::shared_ptr<CheckBox> wholeWord_;
    std::shared_ptr<CheckBox> regularExpression_;
    std::shared_ptr<Label> status_;
    std::shared_ptr<Button> previous_;
    std::shared_ptr<Button> next_;
    std::shared_ptr<Button> close_;
    std::vector<std::unique_ptr<Shortcut>> shortcuts_;
    bool settingOptions_ = false;
};

}  // namespace IoPane::platform::forms
