// A line of text on a form. With AutoSize true its on-screen size follows its
// text; Size() still reads back the designed size.
#pragma once

#include "platform/forms/Control.h"

namespace IoPane::platform::forms {

class Label : public Control {
public:
    Label();

    bool AutoSize() const noexcept { return autoSize_; }
    void SetAutoSize(bool autoSize);

protected:
    forms::Size ScreenSize(SizeF factor) const override;
    void MirrorText() override;

private:
    bool autoSize_ = false;
};

}  // namespace IoPane::platform::forms
