// SPDX-License-Identifier: MIT
// A pipe shared by writer threads and one reader: every line arrives whole and
// in each writer's order. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "support/Bounded.h"
#include "support/NamedRows.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using platform::io::StreamReader;
using platform::io::StreamWriter;

std::string LineOf(int writer, int number) {
    return "writer " + std::to_string(writer) + " line " + std::to_string(number) + " äöü €";
}

struct Keeping {
    std::string name;
    bool releaseRead;
};

class PipeThreads : public ::testing::TestWithParam<Keeping> {};

TEST_P(PipeThreads, WritersOnTheirOwnThreadsAndOneReaderKeepEveryLineWholeAndInOrder) {
    constexpr int kWriters = 3;
    constexpr int kLines = 3000;
    auto pipe = std::make_shared<PipedMemoryStream>();
    // A small threshold, so that the pipe lets go of read bytes again and
    // again while the writers write.
    PipedMemoryStreamTestAccess::SetReleaseThreshold(*pipe, 4096);
    pipe->setReleaseRead(GetParam().releaseRead);
    std::vector<testing::BoundedThread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([pipe, w] {
            StreamWriter writer(pipe);
            for (int i = 0; i < kLines; ++i) {
                writer.WriteLine(LineOf(w, i));
                writer.Flush();
            }
        });
    }

    StreamReader reader(pipe);
    std::vector<int> next(kWriters, 0);
    int received = 0;
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    auto take = [&](const std::string& line) {
        const int w = line.at(7) - '0';
        ASSERT_TRUE(w >= 0 && w < kWriters) << line;
        int& expected = next[static_cast<std::size_t>(w)];
        ASSERT_EQ(line, LineOf(w, expected)) << "a line was torn or out of order";
        ++expected;
        ++received;
    };
    while (received < kWriters * kLines) {
        if (auto line = reader.ReadLine()) {
            take(*line);
            if (::testing::Test::HasFatalFailure()) {
                break;
            }
        } else {
            if (std::chrono::steady_clock::now() > deadline) {
                break;  // the count below tells what went missing
            }
            std::this_thread::yield();
        }
    }
    for (auto& t : writers) {
        t.Join();
    }
    EXPECT_FALSE(reader.ReadLine().has_value());
    EXPECT_EQ(received, kWriters * kLines);
    std::int64_t written = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kLines; ++i) {
            written += static_cast<std::int64_t>(LineOf(w, i).size() + 2);
        }
    }
    EXPECT_EQ(pipe->Length() + pipe->releasedBytes(), written);
    if (GetParam().releaseRead) {
        EXPECT_GT(pipe->releasedBytes(), 0);
    } else {
        EXPECT_EQ(pipe->releasedBytes(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeThreads,
                         ::testing::Values(Keeping{"keeping_every_byte", false},
                                           Keeping{"letting_go_of_read_bytes", true}),
                         ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane
