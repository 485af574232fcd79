// What the fuzz targets check against: ICU as an independent UTF-8 decoder,
// and a check that stops the run where it fails.
#pragma once

#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace IoPane::fuzz {

inline void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Decodes with each ill-formed subpart replaced by U+FFFD and encodes the
// result as UTF-8 again.
inline std::string IcuWellFormed(const std::string& bytes) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(nullptr, 0, &units, bytes.data(), static_cast<int32_t>(bytes.size()),
                         0xFFFD, nullptr, &error);
    std::vector<UChar> utf16(static_cast<std::size_t>(units) + 1);
    error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), units + 1, &units, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) {
        __builtin_trap();
    }
    int32_t length = 0;
    error = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &length, utf16.data(), units, &error);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    error = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), length, &length, utf16.data(), units, &error);
    if (U_FAILURE(error) && error != U_STRING_NOT_TERMINATED_WARNING) {
        __builtin_trap();
    }
    return utf8;
}

// Whether ICU takes the bytes as UTF-8 without any substitution.
inline bool IcuWellFormedAlready(const std::string& bytes) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    return error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error);
}

}  // namespace IoPane::fuzz
