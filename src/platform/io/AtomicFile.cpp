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

// Symbolic links are followed at most this many times, Linux's own limit.
constexpr int kLinkHops = 40;

std::string KindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a directory";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "of a type the system does not name";
    }
}

// What a save to `target` replaces: the file it names, or the file at the end
// of its chain of symbolic links, so that the link stays a link. `refusal` is
// why it must not be replaced (a device, a FIFO, a link to nothing), empty
// when it may.
struct Destination {
    fs::path file;
    fs::file_status status;
    std::string refusal;
};

Destination Resolve(SaveCalls& calls, const fs::path& target) {
    Destination destination{target, {}, {}};
    int hops = 0;
    for (;;) {
        if (const std::error_code error = calls.Examine(destination.file, destination.status)) {
            destination.refusal = error.message();
            return destination;
        }
        if (destination.status.type() != fs::file_type::symlink) {
            break;
        }
        if (++hops > kLinkHops) {
            destination.refusal =
                std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
            return destination;
        }
        fs::path next;
        if (const std::error_code error = calls.ReadLink(destination.file, next)) {
            destination.refusal = error.message();
            return destination;
        }
        destination.file = next.is_absolute() ? next : destination.file.parent_path() / next;
    }
    const fs::file_type type = destination.status.type();
    if (type == fs::file_type::regular) {
        return destination;
    }
    if (hops == 0) {
        if (type == fs::file_type::directory) {
            destination.refusal = std::make_error_code(std::errc::is_a_directory).message();
        } else if (type != fs::file_type::not_found) {
            destination.refusal = "it is not a regular file (" + KindOf(type) + ")";
        }
        return destination;
    }
    // A link to nothing is refused rather than followed into a new file: a
    // link planted where a save goes must not choose where a file appears.
    destination.refusal =
        "it is a symbolic link to " + ToUtf8(destination.file) +
        (type == fs::file_type::not_found ? ", which does not exist"
                                          : ", which is not a regular file (" + KindOf(type) + ")");
    return destination;
}

}  // namespace

FileTarget ResolveFileTarget(SaveCalls& calls, const std::string& path) {
    const fs::path named = FromUtf8(path);
    if (!named.has_filename()) {
        return {named, std::make_error_code(std::errc::is_a_directory).message()};
    }
    Destination destination = Resolve(calls, named);
    return {std::move(destination.file), std::move(destination.refusal)};
}

void SaveAtomically(SaveCalls& calls, const std::string& path, std::string_view bytes,
                    std::string_view what) {
    if (path.empty()) {
        throw platform::ArgumentException("path", "AtomicFile::Save: the path is empty");
    }
    const std::string failed = "could not save " + std::string(what) + " to " + path + ": ";
    const fs::path named = FromUtf8(path);
    if (!named.has_filename()) {
        throw IOException(failed + std::make_error_code(std::errc::is_a_directory).message());
    }
    const Destination destination = Resolve(calls, named);
    if (!destination.refusal.empty()) {
        throw IOException(failed + destination.refusal);
    }
    const fs::path& target = destination.file;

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
    std::string reason;
    if (error) {
        reason = error.message();
    } else {
        // Looked at again: a device or a link put there while the bytes were
        // written would otherwise be replaced after all.
        const Destination now = Resolve(calls, named);
        if (!now.refusal.empty()) {
            reason = now.refusal;
        } else if (now.file != target) {
            reason = "it was changed to lead to " + ToUtf8(now.file) + " while saving";
        } else {
            // The replacement keeps who may read it: a private log stays private.
            if (fs::exists(now.status)) {
                static_cast<void>(calls.SetPermissions(temporary, now.status.permissions()));
            }
            error = calls.Rename(temporary, target);
            if (error) {
                reason = error.message();
            }
        }
    }
    if (!reason.empty()) {
        std::string message = failed + reason;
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
