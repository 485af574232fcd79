// SPDX-License-Identifier: MIT
// The edges of its parent that a control keeps its distance to when the parent
// is resized. Anchored to two opposite edges, a control stretches; anchored to
// neither of two, it keeps its place relative to the middle between them.
#pragma once

namespace IoPane::platform::forms {

// Edges as bits; combine them with | and test them with HasAnchor.
enum class AnchorStyles : unsigned {
    None = 0,
    Top = 1,
    Bottom = 2,
    Left = 4,
    Right = 8,
};

// The edges of both.
constexpr AnchorStyles operator|(AnchorStyles a, AnchorStyles b) noexcept {
    return static_cast<AnchorStyles>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// The edges common to both.
constexpr AnchorStyles operator&(AnchorStyles a, AnchorStyles b) noexcept {
    return static_cast<AnchorStyles>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}

// True if `anchor` holds every edge of `edges`.
constexpr bool HasAnchor(AnchorStyles anchor, AnchorStyles edges) noexcept {
    return (anchor & edges) == edges;
}

}  // namespace IoPane::platform::forms
