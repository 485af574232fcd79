// SPDX-License-Identifier: MIT
// TextWriterStream, a std::ostream over a TextWriter, and the std::streambuf
// under it that hands every character straight to the writer, so a host can
// write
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

// The std::streambuf under TextWriterStream, for a std::ostream of the host's
// own: every character goes straight to the writer, and its put area stays
// empty, so the stream and the writer never disagree.
class TextWriterStreamBuf : public std::streambuf {
public:
    // Throws ArgumentNullException for a null writer.
    explicit TextWriterStreamBuf(std::shared_ptr<TextWriter> writer);

    // The writer every character goes to.
    const std::shared_ptr<TextWriter>& Writer() const noexcept { return writer_; }

protected:
    // Hands one character to the writer.
    int_type overflow(int_type character) override;
    // Hands `count` characters to the writer.
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    // Flushes the writer (std::flush, std::endl).
    int sync() override;

private:
    std::shared_ptr<TextWriter> writer_;
};

// A std::ostream that owns its TextWriterStreamBuf and shares the writer, so
// keeping only the stream keeps the writer alive.
class TextWriterStream : public std::ostream {
public:
    // A stream into `writer`; throws ArgumentNullException for a null one.
    explicit TextWriterStream(std::shared_ptr<TextWriter> writer);
    // Flushes the writer, as a file stream flushes its file; a failure is lost.
    ~TextWriterStream() override;

    // The stream's buffer, which the stream owns.
    TextWriterStreamBuf* rdbuf() noexcept { return &buffer_; }

private:
    TextWriterStreamBuf buffer_;
};

}  // namespace IoPane::platform::io
