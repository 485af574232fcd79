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

namespace {

using IoPane::PipedMemoryStream;
using IoPane::platform::io::StreamReader;
using IoPane::platform::io::StreamWriter;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int readerBlock = 1 + data[0] % 64;
    unsigned cuts = data[1];
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto nextCut = [&] {
        cuts = cuts * 1103515245u + 12345u;
        return 1 + (cuts >> 16) % 17;
    };

    // A final line feed ends the last line and any cut-short character, as
    // ICU ends them at the end of its input.
    const std::string terminated = input + "\n";
    const std::string expected = IoPane::fuzz::IcuWellFormed(terminated);

    // Raw bytes into a pipe in pieces, read back line by line.
    auto pipe = std::make_shared<PipedMemoryStream>();
    for (std::size_t at = 0; at < terminated.size();) {
        const std::size_t piece = std::min<std::size_t>(nextCut(), terminated.size() - at);
        pipe->Write(std::as_bytes(std::span(terminated.data() + at, piece)), 0,
                    static_cast<int>(piece));
        at += piece;
    }
    StreamReader reader(pipe, readerBlock);
    std::vector<std::string> lines;
    while (auto line = reader.ReadLine()) {
        lines.push_back(*line);
    }
    IoPane::fuzz::Check(lines == SplitLines(expected));

    // The same bytes through a writer, in pieces with flushes between.
    auto written = std::make_shared<PipedMemoryStream>();
    {
        StreamWriter writer(written, 1 + data[0] % 16);
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t piece = std::min<std::size_t>(nextCut(), input.size() - at);
            writer.Write(std::string_view(input).substr(at, piece));
            if (cuts & 1) {
                writer.Flush();
            }
            at += piece;
        }
    }
    const auto bytes = written->ToArray();
    const std::string out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    IoPane::fuzz::Check(IoPane::fuzz::IcuWellFormedAlready(out));
    IoPane::fuzz::Check(out == IoPane::fuzz::IcuWellFormed(input));
    return 0;
}
