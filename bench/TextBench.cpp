// SPDX-License-Identifier: MIT
// The text path (writer, pipe, reader) against iostreams and a bare memchr split.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"

namespace {

using IoPane::PipedMemoryStream;
using IoPane::platform::io::StreamReader;
using IoPane::platform::io::StreamWriter;

constexpr int kLines = 1000000;

const std::vector<std::string>& AsciiLines() {
    static const std::vector<std::string> lines = [] {
        std::mt19937 random(1);
        std::vector<std::string> made;
        made.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            std::string line(35 + random() % 11, ' ');
            for (char& c : line) {
                c = static_cast<char>(' ' + random() % 95);
            }
            made.push_back(std::move(line));
        }
        return made;
    }();
    return lines;
}

const std::vector<std::string>& Utf8Lines() {
    static const std::vector<std::string> lines = [] {
        static const char* pieces[] = {"a",  "Z",  " ",  "é", "ü", "ß",
                                       "中", "文", "字", "😀", "🚀", "ok"};
        std::mt19937 random(2);
        std::vector<std::string> made;
        made.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            std::string line;
            for (int n = 20 + static_cast<int>(random() % 11); n > 0; --n) {
                line += pieces[random() % std::size(pieces)];
            }
            made.push_back(std::move(line));
        }
        return made;
    }();
    return lines;
}

void ThroughPipe(benchmark::State& state, const std::vector<std::string>& lines) {
    for (auto _ : state) {
        auto pipe = std::make_shared<PipedMemoryStream>();
        StreamWriter writer(pipe);
        StreamReader reader(pipe);
        std::size_t got = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            writer.WriteLine(lines[i]);
            if ((i + 1) % 1000 == 0) {
                writer.Flush();
                while (auto line = reader.ReadLine()) {
                    got += line->size();
                }
            }
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(lines.size()));
}

void ThroughIostream(benchmark::State& state, const std::vector<std::string>& lines) {
    for (auto _ : state) {
        std::ostringstream out;
        for (const std::string& line : lines) {
            out << line << "\r\n";
        }
        std::istringstream in(out.str());
        std::string line;
        std::size_t got = 0;
        while (std::getline(in, line)) {
            got += line.size();
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(lines.size()));
}

void BM_TextAscii(benchmark::State& state) {
    ThroughPipe(state, AsciiLines());
}
void BM_IostreamAscii(benchmark::State& state) {
    ThroughIostream(state, AsciiLines());
}
void BM_TextUtf8(benchmark::State& state) {
    ThroughPipe(state, Utf8Lines());
}
void BM_IostreamUtf8(benchmark::State& state) {
    ThroughIostream(state, Utf8Lines());
}

const std::string& WaitingBytes() {
    static const std::string bytes = [] {
        std::string all;
        for (const std::string& line : AsciiLines()) {
            all += line;
            all += "\r\n";
        }
        return all;
    }();
    return bytes;
}

void BM_ReadLine(benchmark::State& state) {
    const std::string& bytes = WaitingBytes();
    for (auto _ : state) {
        state.PauseTiming();
        auto pipe = std::make_shared<PipedMemoryStream>();
        pipe->Write(std::as_bytes(std::span(bytes.data(), bytes.size())), 0,
                    static_cast<int>(bytes.size()));
        StreamReader reader(pipe);
        state.ResumeTiming();
        std::size_t got = 0;
        while (auto line = reader.ReadLine()) {
            got += line->size();
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_MemchrSplit(benchmark::State& state) {
    const std::string& bytes = WaitingBytes();
    for (auto _ : state) {
        std::size_t got = 0;
        const char* at = bytes.data();
        const char* end = at + bytes.size();
        while (at < end) {
            const auto* lf =
                static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            const char* stop = lf ? lf : end;
            const char* lineEnd = stop > at && stop[-1] == '\r' ? stop - 1 : stop;
            std::string line(at, lineEnd);
            got += line.size();
            benchmark::DoNotOptimize(line.data());
            at = stop + 1;
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_TextAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IostreamAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IostreamUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrSplit)->Unit(benchmark::kMillisecond);
