// SPDX-License-Identifier: MIT
// The modal dialogs of the toolkit as calls behind one interface, so that a
// test puts its own in place and never waits on a dialog nobody answers.
#pragma once

#include <optional>
#include <string>

#include "platform/forms/MessageBox.h"

class QWidget;

namespace IoPane::platform::forms {

class DialogCalls {
public:
    DialogCalls() = default;
    DialogCalls(const DialogCalls&) = delete;
    DialogCalls& operator=(const DialogCalls&) = delete;
    virtual ~DialogCalls() = default;

    virtual std::optional<std::string> AskSaveFileName(QWidget* parent, const std::string& title,
                                                       const std::string& fileName,
                                                       const std::string& filter) = 0;
    virtual void ShowMessage(QWidget* parent, MessageBoxIcon icon, const std::string& caption,
                             const std::string& text) = 0;

    // Qt's own dialogs.
    static DialogCalls& System();
};

// The calls the dialogs go through: the system's, unless a test set its own
// (null puts the system's back). User-interface thread only.
DialogCalls& CurrentDialogCalls();
void SetDialogCalls(DialogCalls* calls);

}  // namespace IoPane::platform::forms
