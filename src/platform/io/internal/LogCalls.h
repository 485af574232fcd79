// SPDX-License-Identifier: MIT
// The steps of keeping a log file as the system does them, behind one
// interface so that tests can make any of them fail (a full disk, a folder
// that refuses a new file, a rename that is not allowed). The one place of the
// logging code that knows which system it runs on.
//
// Each step returns what went wrong, or nothing (a zero error code); the
// reason a user reads is the code's message, the system's own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace IoPane::platform::io {

class LogCalls {
public:
    LogCalls() = default;
    LogCalls(const LogCalls&) = delete;
    LogCalls& operator=(const LogCalls&) = delete;
    virtual ~LogCalls() = default;

    // Opens the file for appending, making it if it is missing with the
    // permissions a new file gets (the umask's), and gives the bytes it holds.
    // Nothing is held back in the C library: each Write goes to the system.
    virtual std::error_code OpenAppend(const std::filesystem::path& path, std::FILE*& file,
                                       std::uint64_t& size) = 0;
    // Writes the bytes; `written` is how many reached the file, all of them
    // unless it fails.
    virtual std::error_code Write(std::FILE* file, const char* data, std::size_t size,
                                  std::size_t& written) = 0;
    // Closes the file; it is closed even when this fails.
    virtual std::error_code Close(std::FILE* file) = 0;
    // Renames `from` to `to`, replacing a file already there; a missing
    // `from` is no_such_file_or_directory.
    virtual std::error_code Rename(const std::filesystem::path& from,
                                   const std::filesystem::path& to) = 0;
    // Removes the file; a missing one is no_such_file_or_directory.
    virtual std::error_code Remove(const std::filesystem::path& path) = 0;

    // The system's own.
    static LogCalls& System();
};

}  // namespace IoPane::platform::io
