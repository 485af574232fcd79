// SPDX-License-Identifier: MIT
// What the fuzz targets check against: ICU as an independent UTF-8 decoder,
// whole or streaming, and a check that stops the run where it fails.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/IcuText.h"

namespace IoPane::fuzz {

inline void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

using IoPane::testing::AppendUtf8;
using IoPane::testing::IcuWellFormed;
using IoPane::testing::IcuWellFormedAlready;

// ICU's decoding of a whole input (IcuWellFormed), into buffers kept from one
// input to the next: a fresh UTF-16 array and string for every input cost
// more than the decoding itself.
class IcuWholeDecoder {
public:
    // Valid until the next call.
    const std::string& WellFormed(std::string_view bytes) {
        // Each byte gives at most one UTF-16 unit (a four-byte character gives two).
        if (units_.size() < bytes.size() + 1) {
            units_.resize(bytes.size() + 1);
        }
        int32_t units = 0;
        UErrorCode error = U_ZERO_ERROR;
        u_strFromUTF8WithSub(units_.data(), static_cast<int32_t>(units_.size()), &units,
                             bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                             &error);
        Check(U_SUCCESS(error));
        text_.clear();
        AppendUtf8(text_, std::u16string_view(units_.data(), static_cast<std::size_t>(units)));
        return text_;
    }

private:
    std::vector<UChar> units_;
    std::string text_;
};

// ICU's streaming UTF-8 converter: bytes go in as they arrive, and Text() is
// the decoding of all of them except a character whose bytes have not all
// arrived, which ICU holds back until they do. One converter serves every
// input (Reset between them), since opening one costs more than a whole run.
class IcuStreamDecoder {
public:
    IcuStreamDecoder() {
        UErrorCode error = U_ZERO_ERROR;
        converter_ = ucnv_open("UTF-8", &error);
        Check(U_SUCCESS(error));
    }
    IcuStreamDecoder(const IcuStreamDecoder&) = delete;
    IcuStreamDecoder& operator=(const IcuStreamDecoder&) = delete;
    ~IcuStreamDecoder() { ucnv_close(converter_); }

    void Reset() {
        ucnv_resetToUnicode(converter_);
        text_.clear();
    }

    void Append(const char* bytes, std::size_t count) {
        const char* source = bytes;
        const char* const end = bytes + count;
        UErrorCode error = U_ZERO_ERROR;
        do {
            error = U_ZERO_ERROR;
            UChar* target = units_.data();
            ucnv_toUnicode(converter_, &target, units_.data() + units_.size(), &source, end,
                           nullptr, false, &error);
            pending_.append(units_.data(), static_cast<std::size_t>(target - units_.data()));
        } while (error == U_BUFFER_OVERFLOW_ERROR);
        Check(U_SUCCESS(error) && source == end);
        AppendUtf8(text_, pending_);
        pending_.clear();
    }

    const std::string& Text() const noexcept { return text_; }

private:
    UConverter* converter_ = nullptr;
    std::array<UChar, 256> units_{};
    std::u16string pending_;  // whole characters: a pair split by a full target is joined here
    std::string text_;
};

}  // namespace IoPane::fuzz
