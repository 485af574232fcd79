#include "platform/io/StreamWriter.h"

#include <algorithm>
#include <span>

#include "platform/ArgumentException.h"
#include "platform/io/Utf8.h"

namespace IoPane::platform::io {

namespace {

// Stream counts are ints; larger text goes in pieces of this size.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;

}  // namespace

StreamWriter::StreamWriter(std::shared_ptr<Stream> stream, int bufferSize)
    : stream_(std::move(stream)), bufferSize_(static_cast<std::size_t>(std::max(bufferSize, 1))) {
    if (!stream_) {
        throw ArgumentNullException("stream", "StreamWriter: stream is null");
    }
    if (bufferSize < 1) {
        throw ArgumentOutOfRangeException(
            "bufferSize",
            "StreamWriter: buffer size " + std::to_string(bufferSize) + " is below 1");
    }
}

StreamWriter::~StreamWriter() {
    try {
        utf8::FinishTail(held_, utf8::SanitizeTail(held_, wellFormed_));
        wellFormed_ = held_.size();
        PassOn();
        stream_->Flush();
    } catch (...) {
        // Nowhere to report it from a destructor; Flush() first reports it.
    }
}

void StreamWriter::Write(std::string_view text) {
    held_.append(text);
    PassOnIfFull();
}

void StreamWriter::WriteLine(std::string_view text) {
    held_.append(text);
    held_.append(NewLine);
    PassOnIfFull();
}

void StreamWriter::Flush() {
    wellFormed_ = utf8::SanitizeTail(held_, wellFormed_);
    PassOn();
    stream_->Flush();
}

// Text is checked when it is passed on, a buffer at a time, which is much
// faster than a line at a time.
void StreamWriter::PassOnIfFull() {
    if (held_.size() >= bufferSize_) {
        wellFormed_ = utf8::SanitizeTail(held_, wellFormed_);
        if (wellFormed_ >= bufferSize_) {
            PassOn();
        }
    }
}

void StreamWriter::PassOn() {
    std::size_t passed = 0;
    try {
        while (passed < wellFormed_) {
            const auto count = static_cast<int>(std::min(wellFormed_ - passed, kLargestWrite));
            stream_->Write(std::as_bytes(std::span(held_.data() + passed, wellFormed_ - passed)), 0,
                           count);
            passed += static_cast<std::size_t>(count);
        }
    } catch (...) {
        held_.erase(0, passed);
        wellFormed_ -= passed;
        throw;
    }
    held_.erase(0, passed);
    wellFormed_ = 0;
}

}  // namespace IoPane::platform::io
