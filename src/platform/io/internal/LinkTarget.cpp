// SPDX-License-Identifier: MIT
#include "platform/io/internal/LinkTarget.h"

#include <cstddef>

#include "platform/io/internal/Utf8.h"

namespace IoPane::platform::io {
namespace {

bool IsBidiControl(char32_t c) noexcept {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool IsSafeLinkTarget(std::string_view target) noexcept {
    if (target.empty()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(target.data());
    const std::size_t size = target.size();
    std::size_t at = 0;
    while (at < size) {
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                return false;
            }
            ++at;
            continue;
        }
        const utf8::Sequence sequence = utf8::Classify(bytes + at, size - at);
        if (sequence.kind != utf8::SequenceKind::Complete) {
            return false;
        }
        char32_t c = lead & (0xFFU >> (sequence.length + 1));
        for (std::size_t k = 1; k < sequence.length; ++k) {
            c = (c << 6) | (bytes[at + k] & 0x3FU);
        }
        if ((c >= 0x80 && c <= 0x9F) || IsBidiControl(c)) {
            return false;
        }
        at += sequence.length;
    }
    return true;
}

}  // namespace IoPane::platform::io
