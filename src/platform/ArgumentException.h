// SPDX-License-Identifier: MIT
// A call rejected because one of its arguments is wrong. Thrown before the call
// changes anything, so the caller can correct the argument and try again.
#pragma once

#include <stdexcept>
#include <string>

namespace IoPane::platform {

class ArgumentException : public std::invalid_argument {
public:
    // `message` says what was wrong; `paramName` names the parameter (ParamName).
    ArgumentException(std::string paramName, const std::string& message)
        : std::invalid_argument(message), paramName_(std::move(paramName)) {}

    // The name of the parameter that was wrong, as the operation declares it.
    const std::string& ParamName() const noexcept { return paramName_; }

private:
    std::string paramName_;
};

// A buffer or object that must exist was missing (a span with no storage).
class ArgumentNullException : public ArgumentException {
public:
    using ArgumentException::ArgumentException;
};

// A number outside the range the operation accepts.
class ArgumentOutOfRangeException : public ArgumentException {
public:
    using ArgumentException::ArgumentException;
};

}  // namespace IoPane::platform
