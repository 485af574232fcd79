// A multi-line text pane, drawn by a plain-text editor in a fixed-width font.
//
// Text() reads back exactly what was set. Setting a text that extends the
// current one, and AppendText, add only the new part to the document, so
// growing the pane one line at a time costs the line, not everything shown.
// The view follows new text when it was at the bottom and stays where the
// user scrolled otherwise. A read-only pane still lets the user select and
// copy, and keeps no undo history.
#pragma once

#include <string_view>

#include "platform/forms/Control.h"

namespace IoPane::platform::forms {

class RichTextBox : public Control {
public:
    RichTextBox();

    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool readOnly);

    void SetText(std::string text) override;
    // Same as SetText(Text() + text), without building the whole text again.
    void AppendText(std::string_view text);

protected:
    void MirrorText() override;
    bool DefaultTabStop() const override;

private:
    void AppendToDocument(std::string_view text);

    bool readOnly_ = false;
};

}  // namespace IoPane::platform::forms
