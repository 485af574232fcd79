// SPDX-License-Identifier: MIT
#include "platform/io/TextWriterStream.h"

#include <string_view>

#include "platform/ArgumentException.h"

namespace IoPane::platform::io {

TextWriterStreamBuf::TextWriterStreamBuf(std::shared_ptr<TextWriter> writer)
    : writer_(std::move(writer)) {
    if (!writer_) {
        throw ArgumentNullException("writer", "TextWriterStreamBuf: writer is null");
    }
}

TextWriterStreamBuf::int_type TextWriterStreamBuf::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    writer_->Write(traits_type::to_char_type(character));
    return character;
}

std::streamsize TextWriterStreamBuf::xsputn(const char_type* text, std::streamsize count) {
    writer_->Write(std::string_view(text, static_cast<std::size_t>(count)));
    return count;
}

// Failures pass out of the buffer: std::ostream turns them into badbit, and
// hands on the writer's own exception when its exceptions() include badbit.
int TextWriterStreamBuf::sync() {
    writer_->Flush();
    return 0;
}

TextWriterStream::TextWriterStream(std::shared_ptr<TextWriter> writer)
    : std::ostream(nullptr), buffer_(std::move(writer)) {
    std::ostream::rdbuf(&buffer_);
}

TextWriterStream::~TextWriterStream() {
    // Like a file stream: what was written reaches the writer's destination.
    // A destructor cannot report a failure; flush first where it matters.
    try {
        buffer_.pubsync();
    } catch (...) {
    }
}

}  // namespace IoPane::platform::io
