// SPDX-License-Identifier: MIT
#include "platform/forms/ControlCollection.h"

#include <string>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Control.h"
#include "platform/forms/ControlParent.h"

namespace IoPane::platform::forms {

void ControlCollection::Add(std::shared_ptr<Control> control) {
    if (!control) {
        throw platform::ArgumentNullException("control", "Controls.Add: control is null");
    }
    Control& owner = owner_.ParentControl();
    if (control.get() == &owner || control->Parent() != nullptr) {
        throw platform::InvalidOperationException("Controls.Add: control '" + control->Name() +
                                                  "' already belongs to a form");
    }
    if (control->IsDisposed() || owner.IsDisposed()) {
        throw platform::ObjectDisposedException(
            control->Name(), "Controls.Add: the control or the form is disposed");
    }
    owner_.Adopt(*control);
    controls_.push_back(std::move(control));
    if (!owner_.LayoutSuspended()) {
        owner_.PerformLayout();
    }
}

const std::shared_ptr<Control>& ControlCollection::operator[](int index) const {
    if (index < 0 || index >= Count()) {
        throw platform::ArgumentOutOfRangeException(
            "index", "Controls: index " + std::to_string(index) + " is outside 0.." +
                         std::to_string(Count() - 1));
    }
    return controls_[static_cast<std::size_t>(index)];
}

}  // namespace IoPane::platform::forms
