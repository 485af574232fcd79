// SPDX-License-Identifier: MIT
#include "platform/io/StreamReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

#include "platform/io/internal/AdapterArguments.h"
#include "platform/io/internal/Utf8.h"

namespace IoPane::platform::io {

StreamReader::StreamReader(std::shared_ptr<Stream> stream, int bufferSize)
    : stream_(std::move(stream)),
      bufferSize_(detail::CheckAdapterArguments("StreamReader", stream_.get(), bufferSize)) {}

std::optional<std::string> StreamReader::ReadLine() {
    for (;;) {
        if (skipLineFeed_ && pos_ < wellFormed_) {
            if (text_[pos_] == '\n') {
                ++pos_;
            }
            skipLineFeed_ = false;
        }
        scanned_ = std::max(scanned_, pos_);
        const std::size_t end = FindLineEnd();
        if (end == std::string::npos) {
            scanned_ = wellFormed_;
            if (Fill()) {
                continue;
            }
            if (pos_ == wellFormed_) {
                return std::nullopt;
            }
            return TakeLine(wellFormed_, 0);
        }
        if (text_[end] == '\r' && end + 1 == wellFormed_) {
            // Only more bytes can tell whether a line feed completes this line end.
            scanned_ = end;
            if (Fill()) {
                continue;
            }
            skipLineFeed_ = true;
            return TakeLine(scanned_, 1);  // Fill may have moved the text; scanned_ moved with it
        }
        const bool pair = text_[end] == '\r' && text_[end + 1] == '\n';
        return TakeLine(end, pair ? 2 : 1);
    }
}

std::string StreamReader::ReadAvailable(std::size_t atMost) {
    return ReadAvailable(atMost, SIZE_MAX);
}

std::string StreamReader::ReadAvailable(std::size_t atMost, std::size_t fromStream) {
    atMost = std::max<std::size_t>(atMost, 4);  // room for any one character
    while (wellFormed_ - pos_ <= atMost && fromStream > 0) {
        const std::size_t got = Fill(Wait::Never, fromStream);
        if (got == 0) {
            break;
        }
        fromStream -= got;
    }
    if (skipLineFeed_ && pos_ < wellFormed_) {
        if (text_[pos_] == '\n') {
            ++pos_;
        }
        skipLineFeed_ = false;
    }
    std::size_t end = wellFormed_;
    if (end - pos_ > atMost) {
        end = pos_ + atMost;
        while ((static_cast<unsigned char>(text_[end]) & 0xC0U) == 0x80U) {
            --end;
        }
    } else if (end > pos_ && text_[end - 1] == '\r') {
        --end;
    }
    std::string text(text_, pos_, end - pos_);
    pos_ = end;
    scanned_ = pos_;
    if (pos_ == text_.size()) {
        text_.clear();
        pos_ = wellFormed_ = scanned_ = 0;
    }
    return text;
}

std::size_t StreamReader::Fill(Wait wait, std::size_t limit) {
    // Drop returned text once it is the larger part, so the buffer stays bounded
    // by the longest line while each byte moves a constant number of times.
    if (pos_ > 0 && pos_ >= text_.size() - pos_) {
        text_.erase(0, pos_);
        wellFormed_ -= pos_;
        scanned_ -= pos_;
        pos_ = 0;
    }
    const std::size_t held = text_.size();
    // A long line in progress reads in growing blocks, so a huge line costs
    // a logarithmic number of reads rather than one per buffer size.
    const std::size_t block =
        std::min({std::max(bufferSize_, held - pos_), limit, std::size_t{INT_MAX}});
    text_.resize(held + block);
    const int count = static_cast<int>(block);
    int got = 0;
    try {
        const auto into = std::as_writable_bytes(std::span(text_.data() + held, block));
        if (wait == Wait::Never && readIfFree_) {
            const std::optional<int> read = readIfFree_(into, 0, count);
            refused_ = refused_ || !read;
            got = read.value_or(0);
        } else {
            got = stream_->Read(into, 0, count);
        }
    } catch (...) {
        text_.resize(held);
        throw;
    }
    text_.resize(held + static_cast<std::size_t>(got));
    bytesRead_ += static_cast<std::uint64_t>(got);
    if (got > 0) {
        wellFormed_ = utf8::SanitizeTail(text_, wellFormed_);
    }
    return static_cast<std::size_t>(got);
}

std::size_t StreamReader::FindLineEnd() const {
    const char* from = text_.data() + scanned_;
    const std::size_t length = wellFormed_ - scanned_;
    const auto* lineFeed = static_cast<const char*>(std::memchr(from, '\n', length));
    const std::size_t before = lineFeed ? static_cast<std::size_t>(lineFeed - from) : length;
    const auto* carriageReturn = static_cast<const char*>(std::memchr(from, '\r', before));
    if (carriageReturn) {
        return scanned_ + static_cast<std::size_t>(carriageReturn - from);
    }
    return lineFeed ? scanned_ + before : std::string::npos;
}

std::string StreamReader::TakeLine(std::size_t end, std::size_t terminatorLength) {
    std::string line(text_, pos_, end - pos_);
    pos_ = end + terminatorLength;
    scanned_ = pos_;
    if (pos_ == text_.size()) {
        text_.clear();
        pos_ = wellFormed_ = scanned_ = 0;
    }
    return line;
}

}  // namespace IoPane::platform::io
