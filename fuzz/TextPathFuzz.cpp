// SPDX-License-Identifier: MIT
// A script of operations on one pipe: text through a StreamWriter, flushes,
// ReadLine, raw block reads and raw writes. After every step the pipe's
// cursors hold their invariant; the writer passes on exactly ICU's decoding
// of the text it was given; and every line read is what a plain split of
// ICU's decoding of the bytes the reader was given says it should be,
// whatever the chunking.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Oracles.h"
#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "platform/io/internal/Utf8.h"
#include "support/ReferenceLines.h"

namespace {

using IoPane::PipedMemoryStream;
using IoPane::PipedMemoryStreamTestAccess;
using IoPane::fuzz::Check;
using IoPane::fuzz::IcuStreamDecoder;
using IoPane::platform::io::StreamReader;
using IoPane::platform::io::StreamWriter;

// Longer scripts only take longer: every state the pipe and the adapters can
// be in is reachable within this many bytes, their buffers being at most 32
// (scripts/fuzz passes it as -max_len).
constexpr std::size_t kLongestScript = 512;

// A pipe that records which bytes went to and came from whom.
class TracingPipe : public PipedMemoryStream {
public:
    enum class Caller { Reader, Writer, Raw };
    explicit TracingPipe(int capacity) : PipedMemoryStream(capacity) {}

    Caller caller = Caller::Raw;
    IcuStreamDecoder* toReader = nullptr;
    std::string* fromWriter = nullptr;

    int Read(std::span<std::byte> buffer, int offset, int count) override {
        const int got = PipedMemoryStream::Read(buffer, offset, count);
        if (caller == Caller::Reader) {
            toReader->Append(reinterpret_cast<const char*>(buffer.data() + offset),
                             static_cast<std::size_t>(got));
        }
        return got;
    }

    void Write(std::span<const std::byte> buffer, int offset, int count) override {
        PipedMemoryStream::Write(buffer, offset, count);
        if (caller == Caller::Writer) {
            fromWriter->append(reinterpret_cast<const char*>(buffer.data() + offset),
                               static_cast<std::size_t>(count));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLongestScript) {
        return 0;
    }
    // Oracles and buffers kept from one input to the next: setting them up
    // anew for each cost more than checking it.
    static IcuStreamDecoder toReader;
    static IoPane::fuzz::IcuWholeDecoder icu;
    static std::string fromWriter;
    static std::string givenToWriter;
    toReader.Reset();
    fromWriter.clear();
    givenToWriter.clear();
    std::size_t at = 0;
    const auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    // Large enough at once for everything written, as growing costs more than
    // the rest of a run: text triples at most, when every byte becomes U+FFFD.
    const int most = static_cast<int>(IoPane::platform::io::utf8::Replacement.size() * size);
    auto pipe = std::make_shared<TracingPipe>(most);
    pipe->fromWriter = &fromWriter;
    pipe->toReader = &toReader;
    auto writer = std::make_unique<StreamWriter>(pipe, 1 + static_cast<int>(next() % 32));
    StreamReader reader(pipe, 1 + static_cast<int>(next() % 32));
    IoPane::testing::ReferenceLines reference;

    while (at < size) {
        const unsigned op = next() % 5;
        if (op == 0 || op == 4) {  // text or raw bytes
            const std::size_t length = std::min<std::size_t>(next() % 24, size - at);
            const std::string_view chunk(reinterpret_cast<const char*>(data + at), length);
            at += length;
            if (op == 0) {
                pipe->caller = TracingPipe::Caller::Writer;
                givenToWriter.append(chunk);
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
            Check(line == reference.NextView(toReader.Text()));
        } else {
            pipe->caller = TracingPipe::Caller::Raw;
            std::array<std::byte, 64> buffer{};
            pipe->Read(buffer, 0, static_cast<int>(next() % buffer.size()));
        }
        const auto readSeek = PipedMemoryStreamTestAccess::ReadSeek(*pipe);
        const auto writeSeek = PipedMemoryStreamTestAccess::WriteSeek(*pipe);
        Check(0 <= readSeek && readSeek <= writeSeek && writeSeek == pipe->Length());
    }
    pipe->caller = TracingPipe::Caller::Writer;
    writer.reset();
    Check(IoPane::fuzz::IcuWellFormedAlready(fromWriter));
    Check(fromWriter == icu.WellFormed(givenToWriter));

    // Everything left: the reader drains the pipe and agrees to the last line.
    pipe->caller = TracingPipe::Caller::Reader;
    for (;;) {
        const std::optional<std::string> line = reader.ReadLine();
        Check(line == reference.NextView(toReader.Text()));
        if (!line) {
            break;
        }
    }
    return 0;
}
