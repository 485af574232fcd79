#include "platform/forms/ControlCollection.h"

#include <QWidget>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Form.h"

namespace IoPane::platform::forms {

void ControlCollection::Add(std::shared_ptr<Control> control) {
    if (!control) {
        throw platform::ArgumentNullException("control", "Controls.Add: control is null");
    }
    if (control.get() == &owner_ || control->parent_ != nullptr) {
        throw platform::InvalidOperationException("Controls.Add: control '" + control->Name() +
                                                  "' already belongs to a form");
    }
    if (control->IsDisposed() || owner_.IsDisposed()) {
        throw platform::ObjectDisposedException(
            control->Name(), "Controls.Add: the control or the form is disposed");
    }
    control->parent_ = &owner_;
    control->widget_->setParent(owner_.Widget());
    control->widget_->show();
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
