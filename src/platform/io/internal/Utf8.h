// SPDX-License-Identifier: MIT
// The UTF-8 codec shared by the text adapters.
//
// Text is kept as UTF-8 throughout, so "decoding" here means making bytes
// well-formed: each maximal ill-formed subpart becomes one U+FFFD, the practice
// Unicode recommends (and ICU and browsers follow). A sequence cut short at the
// end of the bytes seen so far is not an error yet: it is left in place so that
// the bytes that complete it can still arrive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace IoPane::platform::io::utf8 {

inline constexpr std::string_view Replacement = "\xEF\xBF\xBD";

enum class SequenceKind {
    Complete,   // a whole well-formed character
    Truncated,  // a well-formed start that the available bytes end before finishing
    Invalid,    // a maximal ill-formed subpart, to be replaced by one U+FFFD
};

struct Sequence {
    SequenceKind kind;
    std::size_t length;  // bytes the sequence covers; at least 1
};

// Classifies the sequence that starts at bytes[0]; `available` must be at least 1.
Sequence Classify(const unsigned char* bytes, std::size_t available);

// Makes text[from…] well-formed in place and returns where the well-formed text
// ends. What follows that point is a truncated sequence (at most three bytes)
// waiting for the rest of its bytes. text[0, from) must already be well-formed.
std::size_t SanitizeTail(std::string& text, std::size_t from);

// Gives up on a truncated sequence left by SanitizeTail: it becomes U+FFFD.
void FinishTail(std::string& text, std::size_t wellFormedEnd);

}  // namespace IoPane::platform::io::utf8
