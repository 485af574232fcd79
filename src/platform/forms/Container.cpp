// SPDX-License-Identifier: MIT
#include "platform/forms/Container.h"

#include <exception>

namespace IoPane::platform::forms {

void Container::Dispose() {
    std::exception_ptr first;
    auto components = std::move(components_);
    components_.clear();
    for (const auto& component : components) {
        try {
            component->Dispose();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace IoPane::platform::forms
