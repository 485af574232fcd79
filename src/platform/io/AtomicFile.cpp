// SPDX-License-Identifier: MIT
#include "platform/io/AtomicFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

#include "platform/ArgumentException.h"
#include "platform/io/IOException.h"
#include "platform/io/internal/SaveCalls.h"

namespace IoPane::platform::io {
namespace {

namespace fs = std::filesystem;

// Names already taken are tried again with new ones this many times: more
// than one collision of 64 random bits means something else is wrong.
constexpr int kNameAttempts = 16;

fs::path FromUtf8(const std::string& text) {
    // char8_t, so that Windows reads it as UTF-8 rather than the ANSI code page.
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::uint64_t RandomBits() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::uint64_t bits =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            bits ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
        } catch (...) {  // no source of entropy: the clock and the counter still differ
        }
        return bits;
    }();
    // splitmix64 of seed + counter: distinct for every call in this process.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (counter.fetch_add(1) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

fs::path TemporaryBeside(const fs::path& target) {
    static const char digits[] = "0123456789abcdef";
    std::uint64_t bits = RandomBits();
    std::u8string suffix = u8".";
    for (int i = 0; i < 16; ++i, bits >>= 4) {
        suffix += static_cast<char8_t>(digits[bits & 0xF]);
    }
    suffix += u8".tmp";
    return target.parent_path() / (u8"." + target.filename().u8string() + suffix);
}

}  // namespace

void SaveAtomically(SaveCalls& calls, const std::string& path, std::string_view bytes,
                    std::string_view what) {
    if (path.empty()) {
        throw platform::ArgumentException("path", "AtomicFile::Save: the path is empty");
    }
    const std::string failed = "could not save " + std::string(what) + " to " + path + ": ";
    const fs::path target = FromUtf8(path);
    std::error_code status;
    if (!target.has_filename() || fs::is_directory(target, status)) {
        throw IOException(failed + std::make_error_code(std::errc::is_a_directory).message());
    }

    fs::path temporary;
    std::FILE* file = nullptr;
    std::error_code error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < kNameAttempts && error == std::errc::file_exists; ++attempt) {
        temporary = TemporaryBeside(target);
        error = calls.CreateNew(temporary, file);
    }
    if (error) {
        throw IOException(failed + error.message());
    }

    error = calls.Write(file, bytes.data(), bytes.size());
    if (!error) {
        error = calls.Flush(file);
    }
    const std::error_code closed = calls.Close(file);
    if (!error) {
        error = closed;
    }
    if (!error) {
        // The replacement keeps who may read it: a private log stays private.
        const fs::file_status old = fs::status(target, status);
        if (!status && fs::exists(old)) {
            fs::permissions(temporary, old.permissions(), status);
        }
        error = calls.Rename(temporary, target);
    }
    if (error) {
        std::string message = failed + error.message();
        const std::error_code removed = calls.Remove(temporary);
        if (removed && removed != std::errc::no_such_file_or_directory) {
            message += " (and the temporary file " + ToUtf8(temporary) +
                       " could not be removed: " + removed.message() + ")";
        }
        throw IOException(message);
    }
}

void AtomicFile::Save(const std::string& path, std::string_view bytes, std::string_view what) {
    SaveAtomically(SaveCalls::System(), path, bytes, what);
}

}  // namespace IoPane::platform::io
