// SPDX-License-Identifier: MIT
// Chunking never changes the text: random text written through a StreamWriter
// in random pieces with random flushes, and read with ReadLine at random
// moments, puts ICU's decoding of the text in the pipe and gives the lines a
// plain split of the pipe's bytes gives.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "support/Bytes.h"
#if __has_include(<unicode/ustring.h>)
#define IOPANE_TEST_HAVE_ICU 1
#include "support/IcuText.h"
#endif
#include "support/ReferenceLines.h"

namespace IoPane::platform::io {
namespace {

#ifdef IOPANE_TEST_HAVE_ICU

std::string RandomText(std::mt19937& random) {
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "7",
                                                    " ",
                                                    "line",
                                                    "\r",
                                                    "\n",
                                                    "\r\n",
                                                    "\r\r",
                                                    "\n\r",
                                                    "\xC3\xA9",
                                                    "\xE2\x82\xAC",
                                                    "\xE4\xB8\xAD",
                                                    "\xF0\x9F\x98\x80",  // é € 中 😀
                                                    "\x80",
                                                    "\xC0",
                                                    "\xFF",
                                                    "\xE2\x82",
                                                    "\xF0\x9F",
                                                    "\xED\xA0\x80"};  // ill-formed
    std::uniform_int_distribution<std::size_t> count(0, 60);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) {
        text += pieces[pick(random)];
    }
    return text;
}

TEST(TextRoundTrip, ChunkingNeverChangesTheLines) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(random);
        auto pipe = std::make_shared<PipedMemoryStream>();
        auto writer =
            std::make_unique<StreamWriter>(pipe, std::uniform_int_distribution(1, 64)(random));
        StreamReader reader(pipe, std::uniform_int_distribution(1, 16)(random));
        IoPane::testing::ReferenceLines reference;
        std::size_t at = 0;
        auto readAndCompare = [&] {
            const std::string pipeBytes = IoPane::testing::Text(pipe->ToArray());
            ASSERT_EQ(reader.ReadLine(), reference.Next(pipeBytes))
                << "round " << round << " text " << ::testing::PrintToString(text);
        };
        while (at < text.size()) {
            const std::size_t piece = std::min(
                text.size() - at, std::uniform_int_distribution<std::size_t>(1, 9)(random));
            writer->Write(std::string_view(text).substr(at, piece));
            at += piece;
            switch (random() % 4) {
                case 0:
                    writer->Flush();
                    break;
                case 1:
                    readAndCompare();
                    break;
                default:
                    break;
            }
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        writer.reset();
        ASSERT_EQ(IoPane::testing::Text(pipe->ToArray()), IoPane::testing::IcuWellFormed(text))
            << "the pipe holds exactly ICU's decoding of the text; round " << round;
        for (int more = 0; more < 200; ++more) {
            const std::string pipeBytes = IoPane::testing::Text(pipe->ToArray());
            auto expectedLine = reference.Next(pipeBytes);
            ASSERT_EQ(reader.ReadLine(), expectedLine) << "round " << round;
            if (!expectedLine) {
                break;
            }
        }
    }
}

#else

TEST(TextRoundTrip, ChunkingNeverChangesTheLines) {
    GTEST_SKIP() << "needs ICU as the independent decoder, which this build has not (Debian ships "
                    "no ICU for mingw-w64); the native builds run it";
}

#endif

}  // namespace
}  // namespace IoPane::platform::io
