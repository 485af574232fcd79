// SPDX-License-Identifier: MIT
// Load: eight host threads write through their own writers from getOS while
// the user-interface thread presses Enter with real key events. Afterwards
// every line is in the pane or still waiting, exactly once, whole, and in its
// thread's order. Runs under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Bounded.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

constexpr int kThreads = 8;
constexpr int kLines = 20000;

std::string LineOf(int thread, int number) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(number) +
           " \xC3\xA4\xE2\x82\xAC payload to make the line a little longer";
}

TEST(Stress, EightWritersAndEnterPressesLoseAndRepeatNothing) {
    IoPane pane;
    pane.Show();
    IoPaneTestAccess access(pane);
    std::vector<std::shared_ptr<platform::io::TextWriter>> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.push_back(pane.getOS());
    }
    std::atomic<int> running{kThreads};
    std::vector<testing::BoundedThread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                const auto& writer = writers[static_cast<std::size_t>(t)];
                writer->WriteLine(LineOf(t, i));
                writer->Flush();
            }
            --running;
        });
    }
    QWidget* box = access.Box().Widget();
    int presses = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5 * testing::kPatience;
    while ((running > 0 || presses < 2000) && std::chrono::steady_clock::now() < deadline) {
        QTest::keyClick(box, Qt::Key_Return);
        ++presses;
    }
    for (auto& host : hosts) {
        host.Join();
    }

    std::vector<std::string> seen;
    std::istringstream shown(access.Pane().Text());
    for (std::string line; std::getline(shown, line);) {
        seen.push_back(line);
    }
    while (auto waiting = access.OutReader()->ReadLine()) {
        seen.push_back(*waiting);
    }
    std::vector<int> next(kThreads, 0);
    int testInside = 0;
    for (const std::string& line : seen) {
        if (line.empty()) {
            continue;  // an Enter press that found nothing waiting
        }
        if (line == "test inside") {
            ++testInside;
            continue;
        }
        const int t = line.at(7) - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        int& expected = next[static_cast<std::size_t>(t)];
        ASSERT_EQ(line, LineOf(t, expected)) << "torn, repeated or out of order";
        ++expected;
    }
    EXPECT_EQ(testInside, kThreads);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[static_cast<std::size_t>(t)], kLines) << "thread " << t << " lost lines";
    }
    EXPECT_EQ(static_cast<int>(access.InStream()->Length()), presses * 2)
        << "every press put an empty line into the input pipe";
}

}  // namespace
}  // namespace IoPane
