// SPDX-License-Identifier: MIT
// A key sequence that does something while the keyboard is within a control:
// in the control or one of its children, or, for a form, anywhere in its
// window. Activated is raised with that control as the sender.
//
// Keys are written as Qt's portable text writes them: "Ctrl+F", "Shift+F3",
// "Esc", "Return". Two enabled shortcuts with the same keys over the same
// control are ambiguous, and neither is raised. The shortcut goes with the
// control's widget; disposing it takes it away sooner.
#pragma once

#include <QPointer>
#include <string>

#include "platform/forms/Component.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"

class QShortcut;

namespace IoPane::platform::forms {

class Control;

class Shortcut : public Component {
public:
    // Throws ArgumentException, making nothing, for keys that are no key
    // sequence, and ObjectDisposedException for a disposed control.
    Shortcut(Control& scope, std::string keys);
    ~Shortcut() override;

    using Component::Dispose;

    const std::string& Keys() const noexcept { return keys_; }

    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);

    Event<EventArgs> Activated;

protected:
    void Dispose(bool disposing) override;

private:
    void OnActivated();

    Control& scope_;
    std::string keys_;
    bool enabled_ = true;
    QPointer<QShortcut> shortcut_;
};

}  // namespace IoPane::platform::forms
