// SPDX-License-Identifier: MIT
// A call that is not valid in the object's current state, such as starting a
// thread twice or using a control after it was disposed.
#pragma once

#include <stdexcept>
#include <string>

namespace IoPane::platform {

class InvalidOperationException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A call on an object that was disposed or closed (a control whose widget is
// gone, a closed writer), which can do nothing more.
class ObjectDisposedException : public InvalidOperationException {
public:
    // `message` says what failed; `objectName` names the object, or is empty.
    ObjectDisposedException(std::string objectName, const std::string& message)
        : InvalidOperationException(message), objectName_(std::move(objectName)) {}

    // The name of the disposed object (a control's Name()), empty when it has none.
    const std::string& ObjectName() const noexcept { return objectName_; }

private:
    std::string objectName_;
};

}  // namespace IoPane::platform
