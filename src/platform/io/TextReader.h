// SPDX-License-Identifier: MIT
// Reads text (UTF-8 in std::string) line by line from some source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace IoPane::platform::io {

class TextReader {
public:
    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    virtual ~TextReader() = default;

    // The next line without its terminator (CR, LF or CR LF), or no line when
    // nothing is waiting.
    virtual std::optional<std::string> ReadLine() = 0;

    // Text waiting now, line ends included, in one piece of at most about
    // `atMost` bytes; empty when none is waiting. Never waits. A reader that
    // knows only lines gives whole waiting lines, each with a line feed.
    virtual std::string ReadAvailable(std::size_t atMost = SIZE_MAX) {
        std::string text;
        while (text.size() < atMost) {
            auto line = ReadLine();
            if (!line) {
                break;
            }
            text += *line;
            text += '\n';
        }
        return text;
    }
};

}  // namespace IoPane::platform::io
