#include "platform/io/Utf8.h"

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

std::size_t SanitizeTail(std::string& text, std::size_t from) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t end = text.size();

    // Fast path: well-formed text is left exactly where it is.
    std::size_t at = from;
    for (;;) {
        at = SkipAscii(bytes, at, end);
        if (at == end) {
            return end;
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
