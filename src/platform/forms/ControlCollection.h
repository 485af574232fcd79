// SPDX-License-Identifier: MIT
// The controls of a form, in the order they were added. Adding a control
// makes the form its parent and owner.
#pragma once

#include <memory>
#include <vector>

namespace IoPane::platform::forms {

class Control;
class ControlParent;

class ControlCollection {
public:
    // The collection of `owner`, which becomes the parent of every control added.
    explicit ControlCollection(ControlParent& owner) : owner_(owner) {}

    // Throws ArgumentNullException for a null control and InvalidOperationException
    // for a control that already belongs to a form or is disposed.
    void Add(std::shared_ptr<Control> control);

    // How many controls were added.
    int Count() const noexcept { return static_cast<int>(controls_.size()); }
    // The control at `index`; ArgumentOutOfRangeException outside 0 to Count() - 1.
    const std::shared_ptr<Control>& operator[](int index) const;
    // The controls in the order added, for range-for.
    auto begin() const noexcept { return controls_.begin(); }
    auto end() const noexcept { return controls_.end(); }

private:
    ControlParent& owner_;
    std::vector<std::shared_ptr<Control>> controls_;
};

}  // namespace IoPane::platform::forms
