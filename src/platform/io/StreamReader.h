// SPDX-License-Identifier: MIT
// A TextReader that decodes UTF-8 from a Stream and splits it into lines.
//
// ReadLine pulls bytes with block Reads as it needs them and keeps what it
// pulled beyond the line for later calls. It never waits: when the stream has
// nothing more, the text waiting so far is returned as a line, and when nothing
// at all is waiting it returns no line.
//
// Ill-formed UTF-8 becomes U+FFFD. A character whose bytes are split across
// block reads, or not all there yet, is kept until its bytes are complete. A
// carriage return and line feed are one line end even when the line feed
// arrives after the line was returned.
//
// ReadAvailable never waits, as TextReader promises; on a stream that another
// thread can hold (a pipe a writer is in the middle of), give the reader a
// read that refuses instead of waiting (SetReadIfFree): ReadAvailable then
// gives what it has and notes the refusal, and ReadLine still reads the
// stream's own way.
//
// One reader belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/io/Stream.h"
#include "platform/io/TextReader.h"

namespace IoPane::platform::io {

class StreamReader : public TextReader {
public:
    // The smallest block read, unless the constructor is told otherwise.
    static constexpr int DefaultBufferSize = 4096;

    // Throws ArgumentNullException for a null stream, ArgumentOutOfRangeException
    // for a buffer size below 1. The buffer size is the smallest block read.
    explicit StreamReader(std::shared_ptr<Stream> stream, int bufferSize = DefaultBufferSize);

    std::optional<std::string> ReadLine() override;
    // What waits, decoded, up to `atMost` bytes (never splitting a
    // character), with its line ends as they came. Two things stay back for
    // later calls: a character whose bytes have not all arrived, and a
    // carriage return that ends all the waiting text, since only the next byte
    // tells whether a line feed completes it. ReadLine and ReadAvailable may be
    // mixed: each goes on exactly where the other stopped.
    std::string ReadAvailable(std::size_t atMost = SIZE_MAX) override;
    // The same, taking at most `fromStream` more bytes from the stream, for a
    // caller that knows how many of the stream's bytes belong together.
    std::string ReadAvailable(std::size_t atMost, std::size_t fromStream);

    // A read of this reader's stream that gives no count where it would have
    // to wait for another thread.
    using ReadIfFree =
        std::function<std::optional<int>(std::span<std::byte> buffer, int offset, int count)>;
    // ReadAvailable reads through `read` from now on; null goes back to the
    // stream's own Read.
    void SetReadIfFree(ReadIfFree read) { readIfFree_ = std::move(read); }
    // Whether a ReadAvailable since the last call stopped short of what the
    // stream holds because the stream was held; clears the note.
    bool TakeRefusedRead() noexcept { return std::exchange(refused_, false); }

    // The stream the reader reads from.
    const std::shared_ptr<Stream>& BaseStream() const noexcept { return stream_; }
    // Bytes taken from the stream so far, decoded or not.
    std::uint64_t BytesRead() const noexcept { return bytesRead_; }

private:
    enum class Wait { Allowed, Never };
    // Reads one more block, of at most `limit` bytes; gives how many came.
    std::size_t Fill(Wait wait = Wait::Allowed, std::size_t limit = SIZE_MAX);
    std::size_t FindLineEnd() const;
    std::string TakeLine(std::size_t end, std::size_t terminatorLength);

    std::shared_ptr<Stream> stream_;
    std::size_t bufferSize_;
    // text_[pos_, wellFormed_) is decoded text not yet returned; text_[wellFormed_…]
    // is the start of a character whose remaining bytes have not arrived.
    std::string text_;
    std::size_t pos_ = 0;
    std::size_t wellFormed_ = 0;
    // text_[pos_, scanned_) holds no line end, so a search resumes at scanned_.
    std::size_t scanned_ = 0;
    // The last line ended at a carriage return with nothing after it yet.
    bool skipLineFeed_ = false;
    ReadIfFree readIfFree_;
    bool refused_ = false;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace IoPane::platform::io
