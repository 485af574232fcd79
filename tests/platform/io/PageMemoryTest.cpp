// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "platform/io/internal/PageMemory.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

using ::IoPane::testing::PrintTo;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

std::byte PatternAt(std::size_t at) {
    return static_cast<std::byte>((at * 131 + 7) & 0xFF);
}

// Writes the pattern into a sample of places up to `size`: both ends and a
// stride that touches every page class without faulting a gibibyte in.
std::vector<std::size_t> Places(std::size_t size) {
    std::vector<std::size_t> places;
    const std::size_t stride = size > 64 * MiB ? 4 * MiB : 4 * KiB - 1;
    for (std::size_t at = 0; at < size; at += stride) {
        places.push_back(at);
    }
    if (places.back() != size - 1) {
        places.push_back(size - 1);
    }
    return places;
}

struct Resizing {
    std::string name;
    std::size_t size;
    std::size_t newSize;
};

class PageMemoryResize : public ::testing::TestWithParam<Resizing> {};

TEST_P(PageMemoryResize, KeepsWhatFitsAndGivesZerosBeyond) {
    const Resizing& c = GetParam();
    std::byte* memory = PageMemory::Allocate(c.size);
    ASSERT_NE(memory, nullptr);
    for (const std::size_t at : Places(c.size)) {
        EXPECT_EQ(memory[at], std::byte{0}) << "fresh memory at " << at;
        memory[at] = PatternAt(at);
    }
    std::byte* const before = memory;
    memory = PageMemory::Resize(memory, c.size, c.newSize);
    ASSERT_NE(memory, nullptr);
#ifdef _WIN32
    EXPECT_EQ(memory, before) << "a reservation grows and shrinks where it is";
#else
    static_cast<void>(before);
#endif
    for (const std::size_t at : Places(c.size)) {
        if (at < c.newSize) {
            EXPECT_EQ(memory[at], PatternAt(at)) << "kept at " << at;
        }
    }
    if (c.newSize > c.size) {
        for (const std::size_t at : Places(c.newSize)) {
            if (at >= c.size + 4 * KiB) {  // past the last page written to
                EXPECT_EQ(memory[at], std::byte{0}) << "new memory at " << at;
            }
        }
    }
    memory[c.newSize - 1] = std::byte{0x7E};
    EXPECT_EQ(memory[c.newSize - 1], std::byte{0x7E}) << "the whole new size is usable";
    PageMemory::Release(memory, c.newSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageMemoryResize,
                         ::testing::Values(Resizing{"one_byte_to_a_page", 1, 4 * KiB},
                                           Resizing{"within_a_page", 100, 200},
                                           Resizing{"small_pages_to_large_pages", 1 * MiB, 3 * MiB},
                                           Resizing{"doubling_a_large_buffer", 32 * MiB, 64 * MiB},
                                           Resizing{"to_a_gibibyte", 48 * MiB, 1024 * MiB},
                                           Resizing{"shrinking", 40 * MiB, 33 * MiB},
                                           Resizing{"shrinking_to_a_page", 8 * MiB, 4 * KiB},
                                           Resizing{"the_same_size", 5 * MiB, 5 * MiB}),
                         ::IoPane::testing::RowName());

TEST(PageMemory, GrowsManyTimesKeepingEveryByte) {
    std::size_t size = 64 * KiB;
    std::byte* memory = PageMemory::Allocate(size);
    memory[0] = PatternAt(0);
    while (size < 96 * MiB) {
        const std::size_t newSize = size * 3 / 2;
        memory = PageMemory::Resize(memory, size, newSize);
        memory[size] = PatternAt(size);
        EXPECT_EQ(memory[0], PatternAt(0));
        size = newSize;
    }
    for (std::size_t at = 64 * KiB; at < size; at = at * 3 / 2) {
        EXPECT_EQ(memory[at], PatternAt(at)) << "at " << at;
    }
    PageMemory::Release(memory, size);
}

TEST(PageMemory, AShrunkBufferGrowsAgainKeepingWhatItHeld) {
    std::byte* memory = PageMemory::Allocate(40 * MiB);
    memory[10 * MiB - 1] = std::byte{0x42};
    memory[30 * MiB] = std::byte{0x43};
    std::byte* const before = memory;
    memory = PageMemory::Resize(memory, 40 * MiB, 10 * MiB);
    memory = PageMemory::Resize(memory, 10 * MiB, 50 * MiB);
#ifdef _WIN32
    EXPECT_EQ(memory, before) << "the reservation outlives the shrinking";
#else
    static_cast<void>(before);
#endif
    EXPECT_EQ(memory[10 * MiB - 1], std::byte{0x42});
    EXPECT_EQ(memory[30 * MiB], std::byte{0}) << "what was cut off comes back as zeros";
    memory[50 * MiB - 1] = std::byte{0x44};
    EXPECT_EQ(memory[50 * MiB - 1], std::byte{0x44});
    PageMemory::Release(memory, 50 * MiB);
}

constexpr std::size_t kBeyondAnyMachine = std::size_t{1} << 62;

TEST(PageMemory, RefusesWhatTheSystemCannotGive) {
    EXPECT_THROW(PageMemory::Allocate(kBeyondAnyMachine), std::bad_alloc);
}

TEST(PageMemory, AFailedResizeLeavesTheMemoryAsItWas) {
    constexpr std::size_t size = 3 * MiB;
    std::byte* memory = PageMemory::Allocate(size);
    memory[0] = std::byte{1};
    memory[size - 1] = std::byte{2};
    EXPECT_THROW(PageMemory::Resize(memory, size, kBeyondAnyMachine), std::bad_alloc);
    EXPECT_EQ(memory[0], std::byte{1});
    EXPECT_EQ(memory[size - 1], std::byte{2});
    memory = PageMemory::Resize(memory, size, 2 * size);
    EXPECT_EQ(memory[size - 1], std::byte{2}) << "still usable";
    PageMemory::Release(memory, 2 * size);
}

}  // namespace
}  // namespace IoPane::platform::io
