// SPDX-License-Identifier: MIT
// Asks the user where to save a file: the platform's dialog, modal over the
// owner's window. ShowDialog waits for the answer, running the event loop
// meanwhile, and gives the chosen path (UTF-8), or nothing when the user
// cancelled.
#pragma once

#include <optional>
#include <string>

namespace IoPane::platform::forms {

class Control;

class SaveFileDialog {
public:
    const std::string& Title() const noexcept { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    // The name (or path) the dialog starts with.
    const std::string& FileName() const noexcept { return fileName_; }
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
    // Qt's filter text: "Text files (*.txt);;All files (*)".
    const std::string& Filter() const noexcept { return filter_; }
    void SetFilter(std::string filter) { filter_ = std::move(filter); }

    std::optional<std::string> ShowDialog(Control& owner) const;

private:
    std::string title_ = "Save As";
    std::string fileName_;
    std::string filter_;
};

}  // namespace IoPane::platform::forms
