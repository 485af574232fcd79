// SPDX-License-Identifier: MIT
// Writes text (UTF-8 in std::string_view) to some destination.
#pragma once

#include <string_view>

namespace IoPane::platform::io {

class TextWriter {
public:
    // The line end that WriteLine adds: carriage return, line feed.
    static constexpr std::string_view NewLine = "\r\n";

    TextWriter() = default;
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    virtual ~TextWriter() = default;

    // Adds `text`, UTF-8; it moves on at Flush, or before when the writer's
    // buffer is full.
    virtual void Write(std::string_view text) = 0;
    void Write(char character) { Write(std::string_view(&character, 1)); }

    // Adds `text` and NewLine.
    virtual void WriteLine(std::string_view text);
    void WriteLine() { WriteLine(std::string_view()); }

    // Passes everything held on to the destination.
    virtual void Flush() = 0;

    // Passes everything held on and ends the writer, reporting a failure as
    // an exception; a writer that has nothing to release only flushes.
    virtual void Close() { Flush(); }
};

}  // namespace IoPane::platform::io
