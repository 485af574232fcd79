// SPDX-License-Identifier: MIT
// An event a control raises: handlers are called in the order they were
// added, with the sender and the event's data.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace IoPane::platform::forms {

class Control;

template <class Args>
class Event {
public:
    // Called with the control that raised the event and the event's data.
    using Handler = std::function<void(Control& sender, Args& e)>;

    // Adds `handler` after those added before.
    Event& operator+=(Handler handler) {
        handlers_.push_back(std::move(handler));
        return *this;
    }

    // Calls every handler in turn; what a handler throws reaches the caller
    // and the handlers after it are not called.
    void Raise(Control& sender, Args& e) const {
        for (const Handler& handler : handlers_) {
            handler(sender, e);
        }
    }

private:
    std::vector<Handler> handlers_;
};

}  // namespace IoPane::platform::forms
