// SPDX-License-Identifier: MIT
// ICU as an independent UTF-8 decoder, for checking the project's own codec
// against: each maximal ill-formed subpart becomes one U+FFFD, as Unicode
// recommends. A failure of ICU itself throws std::runtime_error.
#pragma once

#include <unicode/ustring.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace IoPane::testing {

// UTF-16 from ICU back to UTF-8, appended to `out`.
inline void AppendUtf8(std::string& out, std::u16string_view utf16) {
    if (utf16.empty()) {
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + 3 * utf16.size());  // no UTF-16 unit takes more than three bytes
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(out.data() + at, static_cast<int32_t>(out.size() - at), &length, utf16.data(),
                static_cast<int32_t>(utf16.size()), &error);
    if (U_FAILURE(error)) {
        throw std::runtime_error(std::string("u_strToUTF8: ") + u_errorName(error));
    }
    out.resize(at + static_cast<std::size_t>(length));
}

// The bytes decoded, with a sequence cut short at the end replaced too, and
// encoded as UTF-8 again.
inline std::string IcuWellFormed(std::string_view bytes) {
    // Each byte gives at most one UTF-16 unit (a four-byte character gives two).
    const auto utf16 = std::make_unique_for_overwrite<UChar[]>(bytes.size() + 1);
    int32_t units = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.get(), static_cast<int32_t>(bytes.size() + 1), &units, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) {
        throw std::runtime_error(std::string("u_strFromUTF8WithSub: ") + u_errorName(error));
    }
    std::string utf8;
    AppendUtf8(utf8, std::u16string_view(utf16.get(), static_cast<std::size_t>(units)));
    return utf8;
}

// Whether ICU takes the bytes as UTF-8 without any substitution.
inline bool IcuWellFormedAlready(std::string_view bytes) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    return error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error);
}

}  // namespace IoPane::testing
