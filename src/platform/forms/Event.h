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
    using Handler = std::function<void(Control& sender, Args& e)>;

    Event& operator+=(Handler handler) {
        handlers_.push_back(std::move(handler));
        return *this;
    }

    void Raise(Control& sender, Args& e) const {
        for (const Handler& handler : handlers_) {
            handler(sender, e);
        }
    }

private:
    std::vector<Handler> handlers_;
};

}  // namespace IoPane::platform::forms
