// What the fuzz targets check against: ICU as an independent UTF-8 decoder,
// and a check that stops the run where it fails.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace IoPane::fuzz {

inline void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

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
    Check(U_SUCCESS(error));
    out.resize(at + static_cast<std::size_t>(length));
}

// Decodes with each ill-formed subpart replaced by U+FFFD and encodes the
// result as UTF-8 again.
inline std::string IcuWellFormed(std::string_view bytes) {
    // Each byte gives at most one UTF-16 unit (a four-byte character gives two).
    const auto utf16 = std::make_unique_for_overwrite<UChar[]>(bytes.size() + 1);
    int32_t units = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.get(), static_cast<int32_t>(bytes.size() + 1), &units, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &error);
    Check(U_SUCCESS(error));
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
