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

    // The keys as the constructor was given them.
    const std::string& Keys() const noexcept { return keys_; }

    // Whether the keys raise Activated; enabled until set.
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool enabled);

    // Raised on the user-interface thread when the keys are pressed, with the
    // scope control as the sender.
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
