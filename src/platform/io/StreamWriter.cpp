// SPDX-License-Identifier: MIT
#include "platform/io/StreamWriter.h"

#include <algorithm>
#include <span>

#include "platform/InvalidOperationException.h"
#include "platform/io/internal/AdapterArguments.h"
#include "platform/io/internal/Utf8.h"

namespace IoPane::platform::io {

namespace {

// Stream counts are ints; larger text goes in pieces of this size.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;

}  // namespace

StreamWriter::StreamWriter(std::shared_ptr<Stream> stream, int bufferSize)
    : stream_(std::move(stream)),
      bufferSize_(detail::CheckAdapterArguments("StreamWriter", stream_.get(), bufferSize)) {}

StreamWriter::~StreamWriter() {
    try {
        StreamWriter::Close();
    } catch (...) {
        // Nowhere to report it from a destructor; Close() first reports it.
    }
}

void StreamWriter::Write(std::string_view text) {
    CheckOpen("Write");
    held_.append(text);
    PassOnIfFull();
}

void StreamWriter::WriteLine(std::string_view text) {
    CheckOpen("WriteLine");
    held_.append(text);
    held_.append(NewLine);
    PassOnIfFull();
}

void StreamWriter::Flush() {
    CheckOpen("Flush");
    wellFormed_ = utf8::SanitizeTail(held_, wellFormed_);
    PassOn();
    stream_->Flush();
}

void StreamWriter::Close() {
    if (closed_) {
        return;
    }
    // Closed even when the stream fails: what it refused stays behind unsent,
    // as no later call may pass it on, and the destructor does not try again.
    closed_ = true;
    utf8::FinishTail(held_, utf8::SanitizeTail(held_, wellFormed_));
    wellFormed_ = held_.size();
    PassOn();
    stream_->Flush();
}

void StreamWriter::CheckOpen(const char* operation) const {
    if (closed_) [[unlikely]] {
        throw ObjectDisposedException(
            "StreamWriter", std::string("StreamWriter::") + operation + ": the writer is closed");
    }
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
