// SPDX-License-Identifier: MIT
// The reader's and the writer's decoding of arbitrary bytes, cut at arbitrary
// places, against ICU decoding the whole input at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Oracles.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "platform/io/internal/Utf8.h"
#include "support/ReferenceLines.h"

namespace {

using IoPane::PipedMemoryStream;
using IoPane::fuzz::Check;
using IoPane::platform::io::StreamReader;
using IoPane::platform::io::StreamWriter;

// Longer inputs only take longer: cuts are at most 17 bytes apart and the
// buffers at most 64 bytes, so every boundary case fits well within this
// (scripts/fuzz passes it as -max_len).
constexpr std::size_t kLongestInput = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kLongestInput) {
        return 0;
    }
    const int readerBlock = 1 + data[0] % 64;
    unsigned cuts = data[1];
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto nextCut = [&] {
        cuts = cuts * 1103515245u + 12345u;
        return 1 + (cuts >> 16) % 17;
    };

    // A final line feed ends the last line and any cut-short character, as
    // ICU ends them at the end of its input; since a line feed continues no
    // character, the decoding of the input alone is the same without it.
    // Buffers kept from one input to the next: allocating them anew for each
    // cost more than checking it.
    static std::string terminated;
    static IoPane::fuzz::IcuWholeDecoder icu;
    static std::vector<std::byte> bytes;
    terminated.assign(input);
    terminated += '\n';
    const std::string& expected = icu.WellFormed(terminated);
    Check(!expected.empty() && expected.back() == '\n');

    // Raw bytes into a pipe in pieces, read back line by line. Each pipe is
    // made large enough at once, as growing costs more than the rest of a run.
    auto pipe = std::make_shared<PipedMemoryStream>(static_cast<int>(terminated.size()));
    for (std::size_t at = 0; at < terminated.size();) {
        const std::size_t piece = std::min<std::size_t>(nextCut(), terminated.size() - at);
        pipe->Write(std::as_bytes(std::span(terminated.data() + at, piece)), 0,
                    static_cast<int>(piece));
        at += piece;
    }
    StreamReader reader(pipe, readerBlock);
    IoPane::testing::ReferenceLines reference;
    for (;;) {
        const std::optional<std::string> line = reader.ReadLine();
        Check(line == reference.NextView(expected));
        if (!line) {
            break;
        }
    }

    // The same bytes through a writer, in pieces with flushes between.
    auto written = std::make_shared<PipedMemoryStream>(
        static_cast<int>(IoPane::platform::io::utf8::Replacement.size() * input.size()));
    {
        StreamWriter writer(written, 1 + data[0] % 16);
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t piece = std::min<std::size_t>(nextCut(), input.size() - at);
            writer.Write(input.substr(at, piece));
            if (cuts & 1) {
                writer.Flush();
            }
            at += piece;
        }
    }
    bytes.resize(static_cast<std::size_t>(written->Length()));
    const int got = written->Read(bytes, 0, static_cast<int>(bytes.size()));
    Check(got == static_cast<int>(bytes.size()));
    const std::string_view out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Check(IoPane::fuzz::IcuWellFormedAlready(out));
    Check(out == std::string_view(expected).substr(0, expected.size() - 1));
    return 0;
}
