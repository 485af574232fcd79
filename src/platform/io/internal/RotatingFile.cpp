// SPDX-License-Identifier: MIT
#include "platform/io/internal/RotatingFile.h"

#include <string>
#include <utility>

#include "platform/io/internal/LogCalls.h"

namespace IoPane::platform::io {
namespace {

bool IsContinuation(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// Where the first `room` bytes of `bytes` (fewer than it holds) end for a
// new file to begin: after their last line feed; else 0 when a line may begin
// the next file whole; else at the start of the character that crosses `room`.
std::size_t CutAt(std::string_view bytes, std::size_t room, bool lineMayMove) noexcept {
    const std::size_t feed = bytes.substr(0, room).rfind('\n');
    if (feed != std::string_view::npos) {
        return feed + 1;
    }
    if (lineMayMove) {
        return 0;
    }
    std::size_t cut = room;
    // A character's bytes stay in one file; never more than three to go back.
    for (int back = 0; back < 3 && cut > 0 && IsContinuation(bytes[cut]); ++back) {
        --cut;
    }
    return cut > 0 ? cut : room;
}

}  // namespace

RotatingFile::RotatingFile(LogCalls& calls, std::filesystem::path file, std::uint64_t maxBytes,
                           int keep)
    : calls_(calls), file_(std::move(file)), maxBytes_(maxBytes), keep_(keep) {}

RotatingFile::~RotatingFile() {
    static_cast<void>(Close());
}

std::filesystem::path RotatingFile::OldName(int n) const {
    std::filesystem::path name = file_;
    name += "." + std::to_string(n);
    return name;
}

std::error_code RotatingFile::Open() {
    if (handle_ != nullptr) {
        return {};
    }
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    if (const std::error_code error = calls_.OpenAppend(file_, file, size)) {
        return error;
    }
    handle_ = file;
    size_ = size;
    return {};
}

std::error_code RotatingFile::Close() {
    if (handle_ == nullptr) {
        return {};
    }
    return calls_.Close(std::exchange(handle_, nullptr));
}

std::error_code RotatingFile::Write(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (const std::error_code error = Open()) {
        return error;
    }
    while (!bytes.empty()) {
        if (maxBytes_ > 0 && size_ >= maxBytes_) {
            if (const std::error_code error = Rotate()) {
                return error;
            }
            continue;
        }
        std::string_view now = bytes;
        bool full = false;
        if (maxBytes_ > 0 && bytes.size() > maxBytes_ - size_) {
            const std::size_t cut = CutAt(bytes, static_cast<std::size_t>(maxBytes_ - size_),
                                          size_ > 0 && atLineStart_);
            now = bytes.substr(0, cut);
            full = true;
        }
        std::size_t put = 0;
        const std::error_code error = Put(now, put);
        written += put;
        if (error) {
            return error;
        }
        bytes.remove_prefix(now.size());
        if (full) {
            if (const std::error_code rotated = Rotate()) {
                return rotated;
            }
        }
    }
    return {};
}

std::error_code RotatingFile::Put(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (bytes.empty()) {
        return {};
    }
    const std::error_code error = calls_.Write(handle_, bytes.data(), bytes.size(), written);
    size_ += written;
    if (written > 0) {
        atLineStart_ = bytes[written - 1] == '\n';
    }
    return error;
}

std::error_code RotatingFile::Rotate() {
    if (const std::error_code error = Close()) {
        return error;
    }
    for (int n = keep_ - 1; n >= 1; --n) {
        const std::error_code error = calls_.Rename(OldName(n), OldName(n + 1));
        if (error && error != std::errc::no_such_file_or_directory) {
            return error;
        }
    }
    const std::error_code moved =
        keep_ > 0 ? calls_.Rename(file_, OldName(1)) : calls_.Remove(file_);
    if (moved && moved != std::errc::no_such_file_or_directory) {
        return moved;
    }
    return Open();
}

}  // namespace IoPane::platform::io
