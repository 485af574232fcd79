// SPDX-License-Identifier: MIT
// A line of text on a form. With AutoSize true its on-screen size follows its
// text; Size() still reads back the designed size.
#pragma once

#include <memory>

#include "platform/forms/Control.h"

namespace IoPane::platform::forms {

class Label : public Control {
public:
    Label();

    // Whether the on-screen size follows the text; off unless set.
    bool AutoSize() const noexcept { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // The control this label names: assistive technology reads the label's
    // text as that control's name and relates the two. Null for none; the
    // label keeps no hold on it.
    std::shared_ptr<Control> Buddy() const { return buddy_.lock(); }
    void SetBuddy(const std::shared_ptr<Control>& buddy);

protected:
    forms::Size ScreenSize(SizeF factor) const override;
    void MirrorText() override;
    bool DefaultTabStop() const override { return false; }

private:
    bool autoSize_ = false;
    std::weak_ptr<Control> buddy_;
};

}  // namespace IoPane::platform::forms
