// SPDX-License-Identifier: MIT
// A find bar: a search box; Match case, Whole word and Regular expression;
// a status ("3 of 17", "No matches", "Invalid pattern: ..."); Previous, Next
// and Close; in that order, left to right, for Tab as well. A bar too narrow
// for one row puts the three options on a second row, and Tab goes along
// the first row, then the second.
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

    const std::string& Status() const noexcept { return status_->Text(); }
    void SetStatus(std::string status);

    // Open shows the bar and gives the search box the keyboard, its text
    // selected; Close hides it and raises Closed.
    bool IsOpen() const;
    void Open();
    void Close();

    // The parts, for the owner's layout and for tests.
    TextBox& SearchBox() const noexcept { return *search_; }
    CheckBox& MatchCaseBox() const noexcept { return *matchCase_; }
    CheckBox& WholeWordBox() const noexcept { return *wholeWord_; }
    CheckBox& RegularExpressionBox() const noexcept { return *regularExpression_; }
    Label& StatusLabel() const noexcept { return *status_; }
    Button& PreviousButton() const noexcept { return *previous_; }
    Button& NextButton() const noexcept { return *next_; }
    Button& CloseButton() const noexcept { return *close_; }

    Event<EventArgs> SearchChanged;
    Event<EventArgs> FindNext;
    Event<EventArgs> FindPrevious;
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
