// SPDX-License-Identifier: MIT
// Rows of a parameterised test that carry a `name`: RowName names each
// generated test after its row, and PrintTo shows the row by that name in
// failure messages instead of as raw bytes. gtest finds PrintTo by
// argument-dependent lookup, so a test file whose rows live in its own
// namespace brings it in with `using IoPane::testing::PrintTo;` there.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace IoPane::testing {

template <class Row>
concept NamedRow = requires(const Row& row) {
    { row.name } -> std::convertible_to<std::string_view>;
};

// Chosen over gtest's own printer, which is the same template unconstrained.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

struct RowName {
    template <NamedRow Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.name);
    }
};

}  // namespace IoPane::testing
