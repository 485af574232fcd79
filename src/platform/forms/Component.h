// SPDX-License-Identifier: MIT
// Something that holds resources until it is disposed. Dispose() runs
// Dispose(true) once; later calls do nothing.
#pragma once

namespace IoPane::platform::forms {

class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    // Releases what the component holds, once; later calls do nothing.
    void Dispose() {
        if (!disposed_) {
            Dispose(true);
        }
    }
    // Whether Dispose has run.
    bool IsDisposed() const noexcept { return disposed_; }

protected:
    // With true, release everything, other components included; with false,
    // only what this object holds of its own. Overrides call the base last.
    virtual void Dispose(bool /*disposing*/) { disposed_ = true; }

private:
    bool disposed_ = false;
};

}  // namespace IoPane::platform::forms
