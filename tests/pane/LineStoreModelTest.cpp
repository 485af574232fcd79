// SPDX-License-Identifier: MIT
// The store against the plainest model of it, through long random sequences
// of every kind of write (fixed seeds, so a failure repeats): what the store
// gives back must be what the model holds, line by line and byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "pane/LineStoreModel.h"

namespace IoPane::pane {
namespace {

TEST(LineStoreModel, RandomWritesReadBackAsTheModelHoldsThem) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ModelCheck check;
        for (int step = 0; step < 3000; ++step) {
            std::string bytes(8, '\0');
            for (char& byte : bytes) {
                byte = static_cast<char>(random());
            }
            check.Step(bytes);
            ASSERT_EQ(check.Compare(), "") << "after step " << step;
        }
    }
}

TEST(LineStoreModel, LongLinesAndManyLinesReadBackThroughChunksAndPages) {
    std::mt19937 random(42);
    ModelCheck check;
    check.SetLongLines(true);
    for (int step = 0; step < 20000; ++step) {
        std::string bytes(8, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        check.Step(bytes);
        if (step % 97 == 0) {
            ASSERT_EQ(check.Compare(), "") << "after step " << step;
        }
    }
    EXPECT_EQ(check.Compare(), "");
    EXPECT_GT(check.Store().End(), 1000u);
}

}  // namespace
}  // namespace IoPane::pane
