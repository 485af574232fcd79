// SPDX-License-Identifier: MIT
// The C library's files and std::filesystem, with the one call each system
// needs of its own: an exclusive create that mingw's C library lacks as an
// fopen mode, and the flush to the disk.
#include <cerrno>

#include "platform/io/internal/FileCalls.h"
#include "platform/io/internal/SaveCalls.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace IoPane::platform::io {
namespace {

using files::LastError;

class SystemSaveCalls final : public SaveCalls {
public:
    std::error_code CreateNew(const std::filesystem::path& path, std::FILE*& file) override {
        errno = 0;
#ifdef _WIN32
        const int descriptor =
            _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (descriptor < 0) {
            return LastError();
        }
        file = _fdopen(descriptor, "wb");
        if (file == nullptr) {
            const std::error_code error = LastError();
            _close(descriptor);
            return error;
        }
#else
        file = std::fopen(path.c_str(), "wbx");
        if (file == nullptr) {
            return LastError();
        }
#endif
        return {};
    }

    std::error_code Write(std::FILE* file, const char* data, std::size_t size) override {
        errno = 0;
        if (size > 0 && std::fwrite(data, 1, size, file) != size) {
            return LastError();
        }
        return {};
    }

    std::error_code Flush(std::FILE* file) override {
        errno = 0;
        if (std::fflush(file) != 0) {
            return LastError();
        }
#ifdef _WIN32
        if (_commit(_fileno(file)) != 0) {
            return LastError();
        }
#else
        if (fsync(fileno(file)) != 0) {
            return LastError();
        }
#endif
        return {};
    }

    std::error_code Close(std::FILE* file) override {
        return files::Close(file);
    }

    std::error_code Rename(const std::filesystem::path& from,
                           const std::filesystem::path& to) override {
        return files::Rename(from, to);
    }

    std::error_code Remove(const std::filesystem::path& path) override {
        return files::Remove(path);
    }
};

}  // namespace

std::error_code SaveCalls::Examine(const std::filesystem::path& path,
                                   std::filesystem::file_status& status) {
    std::error_code error;
    status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return {};
    }
    return error;
}

std::error_code SaveCalls::ReadLink(const std::filesystem::path& path,
                                    std::filesystem::path& target) {
    std::error_code error;
    target = std::filesystem::read_symlink(path, error);
    return error;
}

std::error_code SaveCalls::SetPermissions(const std::filesystem::path& path,
                                          std::filesystem::perms permissions) {
    std::error_code error;
    std::filesystem::permissions(path, permissions, error);
    return error;
}

SaveCalls& SaveCalls::System() {
    static SystemSaveCalls calls;
    return calls;
}

}  // namespace IoPane::platform::io
