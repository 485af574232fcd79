// SPDX-License-Identifier: MIT
// Whether the target a program gives a link may be one: the target comes from
// untrusted output, and what the user is shown of it must be what it is.
//
// A target is refused when it holds anything that can hide or disguise what
// follows it: invalid UTF-8 (overlong forms, surrogates, bytes cut short),
// C0 and C1 controls and DEL, and the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) that make
// "http://ab<U+202E>gpj.exe" read as "http://abexe.jpg". The empty target is
// refused too. Pure and bounded: one pass, no allocation.
#pragma once

#include <string_view>

namespace IoPane::platform::io {

bool IsSafeLinkTarget(std::string_view target) noexcept;

}  // namespace IoPane::platform::io
