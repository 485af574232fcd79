// SPDX-License-Identifier: MIT
// Host threads writing while the capture ends: each record lands exactly once,
// in the stream or at the original descriptor, in the order written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/Isolated.h"
#include "capture/StandardStreamCapture.h"
#include "pipe/PipedMemoryStream.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::ExpectRanCleanly;
using testing::IsolatedRun;
using testing::Report;
using testing::RunIsolated;
using testing::Unread;

// Record numbers by writer letter; a line that is not a whole record counts
// under '?'.
std::map<char, std::vector<int>> Records(const std::string& text) {
    std::map<char, std::vector<int>> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() == 8 && line[1] == ' ' &&
            line.find_first_not_of("0123456789", 2) == std::string::npos) {
            records[line[0]].push_back(std::stoi(line.substr(2)));
        } else {
            records['?'].push_back(0);
        }
    }
    return records;
}

bool CountsFromZero(const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}

struct EndingCase {
    const char* name;
    bool tee;
};

class HostThreadsWritingWhileTheCaptureEnds : public ::testing::TestWithParam<EndingCase> {};

TEST_P(HostThreadsWritingWhileTheCaptureEnds, LoseNothingAndDoubleNothing) {
    const EndingCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        auto err = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, err, CaptureOptions{.tee = row.tee});

        std::atomic<bool> enough{false};
        std::array<std::atomic<int>, 3> written{};
        std::atomic<int> failedWrites{0};
        const auto writer = [&](int index, char letter) {
            std::array<char, 16> record{};
            for (int n = 0; !enough; ++n) {
                std::snprintf(record.data(), record.size(), "%c %06d\n", letter, n);
                switch (letter) {
                    case 'w':
                        if (write(1, record.data(), 9) != 9) {
                            ++failedWrites;
                        }
                        break;
                    case 'p':
                        // Once stdout is fully buffered again, a record could
                        // straddle two of its writes, with a raw write between.
                        std::fputs(record.data(), stdout);
                        std::fflush(stdout);
                        break;
                    default:
                        std::fputs(record.data(), stderr);
                        break;
                }
                ++written[static_cast<std::size_t>(index)];
            }
        };
        const auto awaitEach = [&written](const std::array<int, 3>& atLeast) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (std::size_t i = 0; i < written.size(); ++i) {
                while (written[i] < atLeast[i] && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
            }
        };
        std::vector<std::thread> writers;
        writers.emplace_back(writer, 0, 'w');
        writers.emplace_back(writer, 1, 'p');
        writers.emplace_back(writer, 2, 'e');
        awaitEach({200, 200, 200});
        capture.Stop();
        awaitEach({written[0] + 200, written[1] + 200, written[2] + 200});
        enough = true;
        for (auto& thread : writers) {
            thread.join();
        }
        std::fflush(stdout);
        report["out"] = Unread(*out);
        report["err"] = Unread(*err);
        report["failed writes"] = std::to_string(failedWrites);
        report["written w"] = std::to_string(written[0]);
        report["written p"] = std::to_string(written[1]);
        report["written e"] = std::to_string(written[2]);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("failed writes"), "0");
    const auto capturedOut = Records(run.Value("out"));
    const auto capturedErr = Records(run.Value("err"));
    const auto originalOut = Records(run.originalOut);
    const auto originalErr = Records(run.originalErr);
    EXPECT_EQ(capturedOut.count('?') + capturedErr.count('?') + originalOut.count('?') +
                  originalErr.count('?'),
              0U);
    struct Writer {
        char letter;
        const std::map<char, std::vector<int>>& captured;
        const std::map<char, std::vector<int>>& original;
    };
    for (const Writer& writer :
         {Writer{'w', capturedOut, originalOut}, Writer{'p', capturedOut, originalOut},
          Writer{'e', capturedErr, originalErr}}) {
        SCOPED_TRACE(std::string("writer ") + writer.letter);
        const auto find = [&writer](const std::map<char, std::vector<int>>& records) {
            const auto found = records.find(writer.letter);
            return found == records.end() ? std::vector<int>{} : found->second;
        };
        const std::vector<int> captured = find(writer.captured);
        const std::vector<int> original = find(writer.original);
        const std::size_t total = std::stoul(run.Value(std::string("written ") + writer.letter));
        EXPECT_GE(captured.size(), 200U);
        EXPECT_TRUE(CountsFromZero(captured));
        if (row.tee) {
            // The original saw everything, the stream what came before the end.
            // Passing on the last captured records and the first direct ones
            // overlap, so only their set is certain.
            std::vector<int> sorted = original;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted.size(), total);
            EXPECT_TRUE(CountsFromZero(sorted));
        } else {
            EXPECT_GE(original.size(), 200U);
            std::vector<int> all = captured;
            all.insert(all.end(), original.begin(), original.end());
            EXPECT_EQ(all.size(), total);
            EXPECT_TRUE(CountsFromZero(all));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Capture, HostThreadsWritingWhileTheCaptureEnds,
                         ::testing::Values(EndingCase{"WithoutTee", false},
                                           EndingCase{"WithTee", true}),
                         testing::RowName());

}  // namespace
}  // namespace IoPane
