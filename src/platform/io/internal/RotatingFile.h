// SPDX-License-Identifier: MIT
// A log file that appends and, past a size, starts anew, keeping a number of
// old ones beside it as logrotate names them: `name.1` the newest, then
// `name.2`, up to `name.KEEP`; the oldest goes.
//
// Where a new file starts: each file holds at most maxBytes where it can. The
// bytes are cut after the last line feed that still fits; a line that does
// not fit starts the next file, and one that is longer than a whole file, or
// was begun in this one before it was known not to fit, is cut at maxBytes,
// at the start of a character. A file already past maxBytes
// when opened (an older log, a smaller maxBytes) is rotated before the first
// byte goes into it. maxBytes 0 never rotates.
//
// Hazards: a file that another process renames or removes meanwhile is
// written on where it went, until the next rotation; files past `name.KEEP`
// that an earlier, larger keep left behind stay. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace IoPane::platform::io {

class LogCalls;

class RotatingFile {
public:
    // Writes `file` through `calls`, which must outlive it; opens nothing yet.
    RotatingFile(LogCalls& calls, std::filesystem::path file, std::uint64_t maxBytes, int keep);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    // Opens the file for appending, making it if it is missing.
    std::error_code Open();
    // Appends all of `bytes`, rotating where they cross maxBytes; after a
    // failure, `written` says how many went into the files (those are there,
    // in order), and the next call tries again, reopening the file if a
    // rotation closed it.
    std::error_code Write(std::string_view bytes, std::size_t& written);
    // Closes the file; Write opens it again.
    std::error_code Close();

    // Whether the last byte written ended a line (or nothing was written).
    bool AtLineStart() const noexcept { return atLineStart_; }
    // Bytes the current file holds.
    std::uint64_t Size() const noexcept { return size_; }
    // `file` with ".N" added: the name the Nth old file has.
    std::filesystem::path OldName(int n) const;

private:
    std::error_code Rotate();
    std::error_code Put(std::string_view bytes, std::size_t& written);

    LogCalls& calls_;
    std::filesystem::path file_;
    std::uint64_t maxBytes_;
    int keep_;
    std::FILE* handle_ = nullptr;
    std::uint64_t size_ = 0;
    bool atLineStart_ = true;
};

}  // namespace IoPane::platform::io
