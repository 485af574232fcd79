// SPDX-License-Identifier: MIT
// A std::streambuf that hands every character straight to a TextWriter, and
// TextWriterStream, a std::ostream over it, so a host can write
//
//     out << "x = " << x << std::endl;
//
// into a writer from getOS(). The buffer keeps no characters of its own (its
// put area stays empty), so nothing is held twice and the writer's own buffer
// decides when text moves on; std::flush and std::endl flush the writer.
//
// A failure of the writer (an IOException from its stream, or an
// ObjectDisposedException once the writer is closed) sets badbit on the
// std::ostream, and reaches the caller too if the stream's exceptions() ask for it.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

#include "platform/io/TextWriter.h"

namespace IoPane::platform::io {

class TextWriterStreamBuf : public std::streambuf {
public:
    // Throws ArgumentNullException for a null writer.
    explicit TextWriterStreamBuf(std::shared_ptr<TextWriter> writer);

    const std::shared_ptr<TextWriter>& Writer() const noexcept { return writer_; }

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int sync() override;

private:
    std::shared_ptr<TextWriter> writer_;
};

// A std::ostream that owns its TextWriterStreamBuf and shares the writer, so
// keeping only the stream keeps the writer alive.
class TextWriterStream : public std::ostream {
public:
    explicit TextWriterStream(std::shared_ptr<TextWriter> writer);
    ~TextWriterStream() override;

    TextWriterStreamBuf* rdbuf() noexcept { return &buffer_; }

private:
    TextWriterStreamBuf buffer_;
};

}  // namespace IoPane::platform::io
