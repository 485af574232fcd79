// SPDX-License-Identifier: MIT
// A host thread reads the typed lines while the user keeps typing.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/Bounded.h"
#include "support/OnAnotherThread.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

namespace IoPane {
namespace {

TEST(HostThread, ReadsTypedLinesThroughGetISWhileTheUserTypes) {
    IoPane pane;
    pane.Show();
    auto typed = pane.getIS();
    constexpr int kLines = 300;
    std::vector<std::string> received;
    std::atomic<bool> done{false};
    testing::BoundedThread host([&] {
        const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
        while (static_cast<int>(received.size()) < kLines) {
            if (auto line = typed->ReadLine()) {
                received.push_back(*line);
            } else if (std::chrono::steady_clock::now() > deadline) {
                break;  // the count below tells what went missing
            } else {
                std::this_thread::yield();
            }
        }
        done = true;
    });
    QWidget* box = IoPaneTestAccess(pane).Box().Widget();
    for (int i = 0; i < kLines; ++i) {
        QTest::keyClicks(box, QString("line %1").arg(i));
        QTest::keyClick(box, Qt::Key_Return);
    }
    host.Join();
    ASSERT_EQ(static_cast<int>(received.size()), kLines);
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(received[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    }
    EXPECT_TRUE(done);
}

TEST(HostThread, AWindowMadeOnAnotherThreadIsRefusedWithAClearError) {
    IoPane onTheRightThread;  // the application runs on this thread
    const std::string error = testing::RefusalOnAnotherThread([] { IoPane pane; });
    EXPECT_NE(error.find("user-interface thread"), std::string::npos) << error;
}

}  // namespace
}  // namespace IoPane
