// SPDX-License-Identifier: MIT
// Folders and files for the log's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace IoPane::testing {

// An empty folder of its own under the temporary folder. Each process has
// its own: the test programs also run under valgrind beside themselves.
inline std::filesystem::path FreshFolder(const std::string& kind, const std::string& name) {
    static const std::string run = std::to_string(std::random_device{}());
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("iopane-" + kind + "-" + run + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace IoPane::testing
