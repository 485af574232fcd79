// A script of operations on one pipe: text through a StreamWriter, flushes,
// ReadLine, raw block reads and raw writes. After every step the pipe's
// cursors hold their invariant; the writer only ever passes on well-formed
// UTF-8; and every line read is what a plain split of the bytes the reader
// was given says it should be, whatever the chunking.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Oracles.h"
#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "platform/io/Utf8.h"
#include "support/ReferenceLines.h"

namespace {

using IoPane::PipedMemoryStream;
using IoPane::PipedMemoryStreamTestAccess;
using IoPane::platform::io::StreamReader;
using IoPane::platform::io::StreamWriter;

// A pipe that records which bytes went to and came from whom.
class TracingPipe : public PipedMemoryStream {
public:
    enum class Caller { Reader, Writer, Raw };
    Caller caller = Caller::Raw;
    std::string toReader;
    std::string fromWriter;

    int Read(std::span<std::byte> buffer, int offset, int count) override {
        const int got = PipedMemoryStream::Read(buffer, offset, count);
        if (caller == Caller::Reader) {
            toReader.append(reinterpret_cast<const char*>(buffer.data() + offset),
                            static_cast<std::size_t>(got));
        }
        return got;
    }

    void Write(std::span<const std::byte> buffer, int offset, int count) override {
        PipedMemoryStream::Write(buffer, offset, count);
        if (caller == Caller::Writer) {
            fromWriter.append(reinterpret_cast<const char*>(buffer.data() + offset),
                              static_cast<std::size_t>(count));
        }
    }
};

// The decoded text of bytes so far: well-formed, without a character still arriving.
std::string Decoded(const std::string& bytes) {
    std::string text = bytes;
    text.resize(IoPane::platform::io::utf8::SanitizeTail(text, 0));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    auto pipe = std::make_shared<TracingPipe>();
    auto writer = std::make_unique<StreamWriter>(pipe, 1 + static_cast<int>(next() % 32));
    StreamReader reader(pipe, 1 + static_cast<int>(next() % 32));
    IoPane::testing::ReferenceLines reference;

    while (at < size) {
        const unsigned op = next() % 5;
        if (op == 0 || op == 4) {  // text or raw bytes
            const std::size_t length = std::min<std::size_t>(next() % 24, size - at);
            const std::string chunk(reinterpret_cast<const char*>(data + at), length);
            at += length;
            if (op == 0) {
                pipe->caller = TracingPipe::Caller::Writer;
                writer->Write(chunk);
            } else {
                pipe->caller = TracingPipe::Caller::Raw;
                pipe->Write(std::as_bytes(std::span(chunk.data(), chunk.size())), 0,
                            static_cast<int>(chunk.size()));
            }
        } else if (op == 1) {
            pipe->caller = TracingPipe::Caller::Writer;
            writer->Flush();
        } else if (op == 2) {
            pipe->caller = TracingPipe::Caller::Reader;
            const std::optional<std::string> line = reader.ReadLine();
            IoPane::fuzz::Check(line == reference.Next(Decoded(pipe->toReader)));
        } else {
            pipe->caller = TracingPipe::Caller::Raw;
            std::vector<std::byte> buffer(next() % 64);
            pipe->Read(buffer, 0, static_cast<int>(buffer.size()));
        }
        const auto readSeek = PipedMemoryStreamTestAccess::ReadSeek(*pipe);
        const auto writeSeek = PipedMemoryStreamTestAccess::WriteSeek(*pipe);
        IoPane::fuzz::Check(0 <= readSeek && readSeek <= writeSeek && writeSeek == pipe->Length());
    }
    pipe->caller = TracingPipe::Caller::Writer;
    writer.reset();
    IoPane::fuzz::Check(IoPane::fuzz::IcuWellFormedAlready(pipe->fromWriter));

    // Everything left: the reader drains the pipe and agrees to the last line.
    pipe->caller = TracingPipe::Caller::Reader;
    for (;;) {
        const std::optional<std::string> line = reader.ReadLine();
        IoPane::fuzz::Check(line == reference.Next(Decoded(pipe->toReader)));
        if (!line) {
            break;
        }
    }
    return 0;
}
