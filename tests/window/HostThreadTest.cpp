// SPDX-License-Identifier: MIT
// A host thread reads the typed lines while the user keeps typing.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/InvalidOperationException.h"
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

// A call of the window's from a worker thread: refused with a clear error
// before it touches anything, or, for those meant for any thread, working.
struct WorkerCall {
    std::string name;
    std::function<void(IoPane&)> call;
    bool refused;
};

class FromAWorker : public ::testing::TestWithParam<WorkerCall> {};

TEST_P(FromAWorker, IsRefusedWithItsNameOrWorks) {
    const WorkerCall& c = GetParam();
    IoPane pane;
    pane.Show();
    pane.setMaximumLines(7);
    std::string error;
    bool threw = false;
    testing::BoundedThread worker([&] {
        try {
            c.call(pane);
        } catch (const platform::InvalidOperationException& e) {
            threw = true;
            error = e.what();
        }
    });
    worker.Join();
    EXPECT_EQ(threw, c.refused) << error;
    if (c.refused) {
        const std::string named = "IoPane::" + c.name.substr(0, c.name.find('_'));
        EXPECT_EQ(error.rfind(named + ": ", 0), 0U) << error;
        EXPECT_NE(error.find("user-interface thread"), std::string::npos) << error;
    }
    // Nothing changed by a refused call, and the window goes on working.
    EXPECT_FALSE(pane.isLiveOutput());
    EXPECT_EQ(pane.maximumLines(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FromAWorker,
    ::testing::Values(
        WorkerCall{"setLiveOutput", [](IoPane& p) { p.setLiveOutput(true); }, true},
        WorkerCall{"isLiveOutput", [](IoPane& p) { (void)p.isLiveOutput(); }, true},
        WorkerCall{"setMaximumLines", [](IoPane& p) { p.setMaximumLines(3); }, true},
        WorkerCall{"maximumLines", [](IoPane& p) { (void)p.maximumLines(); }, true},
        WorkerCall{"clearOutput", [](IoPane& p) { p.clearOutput(); }, true},
        WorkerCall{"setTerminalEscapes", [](IoPane& p) { p.setTerminalEscapes(true); }, true},
        WorkerCall{"terminalEscapes", [](IoPane& p) { (void)p.terminalEscapes(); }, true},
        WorkerCall{"findNext", [](IoPane& p) { (void)p.findNext("test"); }, true},
        WorkerCall{"findPrevious", [](IoPane& p) { (void)p.findPrevious("test"); }, true},
        WorkerCall{"saveOutput", [](IoPane& p) { p.saveOutput("/nonexistent/out.txt"); }, true},
        WorkerCall{"getOS_works", [](IoPane& p) { p.getOS()->WriteLine("x"); }, false},
        WorkerCall{"getES_works", [](IoPane& p) { p.getES()->WriteLine("x"); }, false},
        WorkerCall{"getIS_works", [](IoPane& p) { (void)p.getIS()->ReadLine(); }, false},
        WorkerCall{"killListeningThread_works", [](IoPane& p) { p.killListeningThread(); }, false},
        WorkerCall{"setKeepShownOutput_works", [](IoPane& p) { p.setKeepShownOutput(false); },
                   false},
        WorkerCall{"keepShownOutput_works", [](IoPane& p) { (void)p.keepShownOutput(); }, false}),
    [](const ::testing::TestParamInfo<WorkerCall>& row) { return row.param.name; });

}  // namespace
}  // namespace IoPane
