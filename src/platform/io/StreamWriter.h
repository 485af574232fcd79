// SPDX-License-Identifier: MIT
// A TextWriter that encodes text as UTF-8, without a byte-order mark, onto a Stream.
//
// Text is held until Flush, or until the held text reaches the buffer size, and
// is then passed to the stream's Write in the order written. Ill-formed UTF-8 in
// the text becomes U+FFFD, so the stream only ever receives well-formed UTF-8.
// A character whose bytes arrive in several Write calls is held back, even
// across Flush, until it is complete; only Close (or destruction) gives up on it.
//
// If the stream's Write throws, the error reaches the caller and the writer
// keeps every byte the stream did not take, so a later Flush passes them on
// once, neither lost nor repeated.
//
// Close ends the writer: it gives up on an unfinished character (it becomes
// U+FFFD), passes everything on, and reports a failing stream by throwing its
// IOException. Either way the writer is closed afterwards, and what the stream
// refused is dropped: a later Write, WriteLine or Flush throws
// ObjectDisposedException, and Close again does nothing. The stream stays
// open, since others may share it.
//
// Destruction of a writer never closed does what Close does, as a C++ stream
// does, but it cannot report a failing stream: call Close where that matters.
//
// One writer belongs to one thread at a time; several writers may share a stream.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io/Stream.h"
#include "platform/io/TextWriter.h"

namespace IoPane::platform::io {

class StreamWriter : public TextWriter {
public:
    // The characters held until Flush, unless the constructor is told otherwise.
    static constexpr int DefaultBufferSize = 4096;

    // Throws ArgumentNullException for a null stream, ArgumentOutOfRangeException
    // for a buffer size below 1.
    explicit StreamWriter(std::shared_ptr<Stream> stream, int bufferSize = DefaultBufferSize);
    ~StreamWriter() override;

    using TextWriter::Write;
    using TextWriter::WriteLine;
    void Write(std::string_view text) override;
    void WriteLine(std::string_view text) override;
    void Flush() override;
    void Close() override;

    // The stream the writer passes its bytes to.
    const std::shared_ptr<Stream>& BaseStream() const noexcept { return stream_; }

private:
    void CheckOpen(const char* operation) const;
    void PassOnIfFull();
    void PassOn();

    std::shared_ptr<Stream> stream_;
    std::size_t bufferSize_;
    std::string held_;
    // held_[0, wellFormed_) is checked text ready to pass on; the rest is not
    // checked yet, or is a character whose bytes have not all arrived.
    std::size_t wellFormed_ = 0;
    bool closed_ = false;
};

}  // namespace IoPane::platform::io
