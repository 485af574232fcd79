// SPDX-License-Identifier: MIT
// The C library's and std::filesystem's file calls that the save and the log
// seams share, each giving its failure as an error code.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace IoPane::platform::io::files {

inline std::error_code LastError() {
    // A C library that failed without saying why still failed.
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

inline std::error_code Close(std::FILE* file) {
    errno = 0;
    if (std::fclose(file) != 0) {
        return LastError();
    }
    return {};
}

inline std::error_code Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return error;
}

// A file that was not there is an error too (no_such_file_or_directory).
inline std::error_code Remove(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::remove(path, error) && !error) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return error;
}

}  // namespace IoPane::platform::io::files
