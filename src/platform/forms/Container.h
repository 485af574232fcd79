// SPDX-License-Identifier: MIT
// Holds non-visual components and disposes them together.
#pragma once

#include <memory>
#include <vector>

#include "platform/forms/Component.h"

namespace IoPane::platform::forms {

class Container {
public:
    // Keeps `component` until the container is disposed.
    void Add(std::shared_ptr<Component> component) { components_.push_back(std::move(component)); }
    // The components added and not yet disposed, in the order added.
    const std::vector<std::shared_ptr<Component>>& Components() const noexcept {
        return components_;
    }

    // Disposes every component, in the order added, and forgets them. If one
    // throws, the rest are still disposed and the first failure is rethrown.
    void Dispose();

private:
    std::vector<std::shared_ptr<Component>> components_;
};

}  // namespace IoPane::platform::forms
