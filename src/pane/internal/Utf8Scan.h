// SPDX-License-Identifier: MIT
// Small UTF-8 scans the store needs on every line it takes: whether a line is
// ASCII (its UTF-16 mapping is then the identity), whether it is well-formed,
// and how many UTF-16 units a stretch of it takes. Word at a time for ASCII,
// since nearly every line a program prints is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace IoPane::pane::internal {

inline bool IsAscii(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t high = 0;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p) {
        high |= static_cast<unsigned char>(*p);
    }
    return (high & 0x8080808080808080ULL) == 0;
}

inline bool IsContinuation(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the well-formed character at text[at], or 0 for an ill-formed
// or cut-off one (overlong forms, surrogates and values past U+10FFFF included).
inline std::size_t CharacterLength(std::string_view text, std::size_t at) noexcept {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) {
        return 1;
    }
    const std::size_t left = text.size() - at;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return left >= 2 && (byte(1) & 0xC0) == 0x80 ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3) {
            return 0;
        }
        const unsigned char b1 = byte(1);
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        return b1 >= low && b1 <= high && (byte(2) & 0xC0) == 0x80 ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4) {
            return 0;
        }
        const unsigned char b1 = byte(1);
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        return b1 >= low && b1 <= high && (byte(2) & 0xC0) == 0x80 && (byte(3) & 0xC0) == 0x80 ? 4
                                                                                               : 0;
    }
    return 0;
}

inline bool IsWellFormed(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = CharacterLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// UTF-16 units of well-formed text: one per character, two for those of four bytes.
inline std::size_t Utf16Units(std::string_view text) noexcept {
    std::size_t units = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80;  // a character start
        units += b >= 0xF0;           // and a second unit for a surrogate pair
    }
    return units;
}

}  // namespace IoPane::pane::internal
