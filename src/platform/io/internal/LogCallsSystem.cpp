// SPDX-License-Identifier: MIT
// The C library's files and std::filesystem; an unbuffered file, since the
// log gathers its own batches and must know what reached the system.
#include <cerrno>

#include "platform/io/internal/FileCalls.h"
#include "platform/io/internal/LogCalls.h"

namespace IoPane::platform::io {
namespace {

using files::LastError;

class SystemLogCalls final : public LogCalls {
public:
    std::error_code OpenAppend(const std::filesystem::path& path, std::FILE*& file,
                               std::uint64_t& size) override {
        errno = 0;
        file = std::fopen(path.c_str(), "ab");
        if (file == nullptr) {
            return LastError();
        }
        std::setvbuf(file, nullptr, _IONBF, 0);
        std::error_code error;
        size = std::filesystem::file_size(path, error);
        if (error) {
            std::fclose(file);
            file = nullptr;
            return error;
        }
        return {};
    }

    std::error_code Write(std::FILE* file, const char* data, std::size_t size,
                          std::size_t& written) override {
        errno = 0;
        written = size > 0 ? std::fwrite(data, 1, size, file) : 0;
        if (written != size) {
            const std::error_code error = LastError();
            std::clearerr(file);  // the next batch is tried afresh
            return error;
        }
        return {};
    }

    std::error_code Close(std::FILE* file) override { return files::Close(file); }

    std::error_code Rename(const std::filesystem::path& from,
                           const std::filesystem::path& to) override {
        return files::Rename(from, to);
    }

    std::error_code Remove(const std::filesystem::path& path) override {
        return files::Remove(path);
    }
};

}  // namespace

LogCalls& LogCalls::System() {
    static SystemLogCalls calls;
    return calls;
}

}  // namespace IoPane::platform::io
