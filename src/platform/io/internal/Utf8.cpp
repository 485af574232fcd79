// SPDX-License-Identifier: MIT
#include "platform/io/internal/Utf8.h"

#if IOPANE_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <cstdint>
#include <cstring>

namespace IoPane::platform::io::utf8 {

namespace {

// Index of the first non-ASCII byte in bytes[from, end), or end.
std::size_t SkipAscii(const unsigned char* bytes, std::size_t from, std::size_t end) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (from + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, bytes + from, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
        from += 8;
    }
    while (from < end && bytes[from] < 0x80) {
        ++from;
    }
    return from;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed character at bytes[0] when it is whole within
// `available` bytes, else 0. The common case, checked without branching on
// each rule separately; Classify says what any other case is.
std::size_t WholeCharacter(const unsigned char* bytes, std::size_t available) {
    const unsigned char lead = bytes[0];
    if (lead >= 0xC2 && lead <= 0xDF) {
        return available >= 2 && IsContinuation(bytes[1]) ? 2 : 0;
    }
    if (lead >= 0xE1 && lead <= 0xEC) {
        return available >= 3 && IsContinuation(bytes[1]) && IsContinuation(bytes[2]) ? 3 : 0;
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return available >= 4 && IsContinuation(bytes[1]) && IsContinuation(bytes[2]) &&
                       IsContinuation(bytes[3])
                   ? 4
                   : 0;
    }
    return 0;  // E0, ED, EE, EF, F0, F4 and errors: the slow road
}

}  // namespace

Sequence Classify(const unsigned char* bytes, std::size_t available) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        return {SequenceKind::Complete, 1};
    }
    // Bytes after the lead and the range of the first of them; the later ones
    // are always 80..BF. The narrow first ranges exclude overlong forms,
    // surrogates and code points past U+10FFFF.
    std::size_t trailing = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {SequenceKind::Invalid, 1};
    }
    for (std::size_t i = 1; i <= trailing; ++i) {
        if (i >= available) {
            return {SequenceKind::Truncated, available};
        }
        if (bytes[i] < low || bytes[i] > high) {
            return {SequenceKind::Invalid, i};
        }
        low = 0x80;
        high = 0xBF;
    }
    return {SequenceKind::Complete, trailing + 1};
}

namespace {

// Where the last character starts if its bytes may not all be there yet, else `end`.
std::size_t LastWholeCharacterEnd(const unsigned char* bytes, std::size_t from, std::size_t end) {
    for (std::size_t back = 1; back <= 3 && back <= end - from; ++back) {
        const unsigned char byte = bytes[end - back];
        if (IsContinuation(byte)) {
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return back < length ? end - back : end;
    }
    return end;
}

// Whether the text is well-formed UTF-8, by SIMD where this build has it; false
// sends the caller to the scalar path, which decides alone.
bool SimdValid(const char* text, std::size_t size) {
#if IOPANE_HAVE_SIMDJSON
    return simdjson::validate_utf8(text, size);
#else
    static_cast<void>(text);
    static_cast<void>(size);
    return false;
#endif
}

}  // namespace

std::size_t SanitizeTail(std::string& text, std::size_t from) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t end = text.size();

    // Fastest path: well-formed text, checked with SIMD, is left where it is.
    // Short pieces, a line at a time, are quicker done by the scalar loop.
    constexpr std::size_t kSimdWorthIt = 256;
    const std::size_t whole = LastWholeCharacterEnd(bytes, from, end);
    if (whole - from >= kSimdWorthIt && SimdValid(text.data() + from, whole - from)) {
        if (whole == end || Classify(bytes + whole, end - whole).kind == SequenceKind::Truncated) {
            return whole;
        }
    }

    // Scalar path: up to the first ill-formed byte, text stays where it is.
    std::size_t at = from;
    for (;;) {
        at = SkipAscii(bytes, at, end);
        if (at == end) {
            return end;
        }
        if (const std::size_t length = WholeCharacter(bytes + at, end - at)) {
            at += length;
            continue;
        }
        const Sequence sequence = Classify(bytes + at, end - at);
        if (sequence.kind == SequenceKind::Truncated) {
            return at;
        }
        if (sequence.kind == SequenceKind::Invalid) {
            break;
        }
        at += sequence.length;
    }

    // Slow path: rebuild everything from the first ill-formed byte on.
    std::string fixed;
    fixed.reserve(end - at + Replacement.size());
    std::size_t next = at;
    while (next < end) {
        const std::size_t asciiEnd = SkipAscii(bytes, next, end);
        fixed.append(text, next, asciiEnd - next);
        next = asciiEnd;
        if (next == end) {
            break;
        }
        const Sequence sequence = Classify(bytes + next, end - next);
        if (sequence.kind == SequenceKind::Truncated) {
            break;
        }
        if (sequence.kind == SequenceKind::Complete) {
            fixed.append(text, next, sequence.length);
        } else {
            fixed.append(Replacement);
        }
        next += sequence.length;
    }
    const std::size_t wellFormedEnd = at + fixed.size();
    fixed.append(text, next, std::string::npos);
    text.replace(at, std::string::npos, fixed);
    return wellFormedEnd;
}

void FinishTail(std::string& text, std::size_t wellFormedEnd) {
    if (wellFormedEnd < text.size()) {
        text.resize(wellFormedEnd);
        text.append(Replacement);
    }
}

}  // namespace IoPane::platform::io::utf8
