// SPDX-License-Identifier: MIT
// The steps of saving a file as the system does them, behind one interface so
// that tests can make any of them fail (a full disk on write or on close, a
// folder that refuses a new file, a rename that is not allowed). The one
// place of the saving code that knows which system it runs on.
//
// Each step returns what went wrong, or nothing (a zero error code); the
// reason a user reads is the code's message, the system's own words.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace IoPane::platform::io {

class SaveCalls {
public:
    SaveCalls() = default;
    SaveCalls(const SaveCalls&) = delete;
    SaveCalls& operator=(const SaveCalls&) = delete;
    virtual ~SaveCalls() = default;

    // Creates a file that must not exist yet, for writing bytes: fails with
    // std::errc::file_exists when it does.
    virtual std::error_code CreateNew(const std::filesystem::path& path, std::FILE*& file) = 0;
    // Writes all of `size` bytes, or fails.
    virtual std::error_code Write(std::FILE* file, const char* data, std::size_t size) = 0;
    // Hands what the C library holds to the system, and has the system put it on the disk.
    virtual std::error_code Flush(std::FILE* file) = 0;
    // Closes the file; it is closed even when this fails.
    virtual std::error_code Close(std::FILE* file) = 0;
    // Renames `from` to `to`, replacing a file already there.
    virtual std::error_code Rename(const std::filesystem::path& from,
                                   const std::filesystem::path& to) = 0;
    virtual std::error_code Remove(const std::filesystem::path& path) = 0;

    // Looking at what is already there, which a test seldom needs to make
    // fail: the system's own unless overridden.
    //
    // What `path` itself is, a final symbolic link not followed; nothing
    // there is file_type::not_found and no error.
    virtual std::error_code Examine(const std::filesystem::path& path,
                                    std::filesystem::file_status& status);
    // What the symbolic link at `path` holds, as written in it.
    virtual std::error_code ReadLink(const std::filesystem::path& path,
                                     std::filesystem::path& target);
    virtual std::error_code SetPermissions(const std::filesystem::path& path,
                                           std::filesystem::perms permissions);

    // The system's own.
    static SaveCalls& System();
};

// Where bytes written to the file at `path` (UTF-8, not empty) go, as
// AtomicFile::Save finds it: the file `path` names, or the regular file at the
// end of its chain of symbolic links. `refusal` says why nothing may be written
// there (a device, a FIFO, a folder, a link to nothing), empty when it may; a
// missing file may be made.
struct FileTarget {
    std::filesystem::path file;
    std::string refusal;
};
FileTarget ResolveFileTarget(SaveCalls& calls, const std::string& path);

// AtomicFile::Save over the given calls.
void SaveAtomically(SaveCalls& calls, const std::string& path, std::string_view bytes,
                    std::string_view what);

}  // namespace IoPane::platform::io
