// Reads text (UTF-8 in std::string) line by line from some source.
#pragma once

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

    // All text waiting now, line ends included, in one piece; empty when none
    // is waiting. Never waits. A reader that knows only lines gives each
    // waiting line followed by a line feed.
    virtual std::string ReadAvailable() {
        std::string text;
        while (auto line = ReadLine()) {
            text += *line;
            text += '\n';
        }
        return text;
    }
};

}  // namespace IoPane::platform::io
