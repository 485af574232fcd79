// Invoke: calls from other threads run on the user-interface thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/InvalidOperationException.h"
#include "platform/forms/Label.h"
#include "support/Bounded.h"
#include "support/Pump.h"

namespace IoPane::platform::forms {
namespace {

using IoPane::testing::BoundedThread;
using IoPane::testing::PumpUntil;
using IoPane::testing::WaitUntil;
using platform::ObjectDisposedException;

TEST(Invoke, OnTheUserInterfaceThreadItIsADirectCall) {
    Label label;
    bool ran = false;
    label.Invoke([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(label.Invoke([] { throw std::runtime_error("passed on"); }), std::runtime_error);
}

TEST(Invoke, FromAnotherThreadItRunsOnTheUserInterfaceThreadAndWaits) {
    Label label;
    QThread* const uiThread = QThread::currentThread();
    std::atomic<bool> done{false};
    bool ranOnUiThread = false;
    std::string seenAfterReturn;
    std::string failure;
    BoundedThread worker([&] {
        label.Invoke([&] {
            ranOnUiThread = QThread::currentThread() == uiThread;
            label.SetText("set from the worker");
        });
        // The call has finished when Invoke returns.
        label.Invoke([&] { seenAfterReturn = label.Text(); });
        try {
            label.Invoke([] { throw std::runtime_error("call failed"); });
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.Join();
    EXPECT_TRUE(ranOnUiThread);
    EXPECT_EQ(seenAfterReturn, "set from the worker");
    EXPECT_EQ(failure, "call failed") << "the call's exception reaches the calling thread";
}

TEST(Invoke, ADisposedControlRefusesEvenACallerAlreadyWaiting) {
    auto label = std::make_shared<Label>();
    std::atomic<bool> refused{false};
    std::atomic<bool> queued{false};
    BoundedThread worker([&] {
        try {
            queued = true;
            label->Invoke([] { ADD_FAILURE() << "ran after disposal"; });
        } catch (const ObjectDisposedException&) {
            refused = true;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return queued.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it start waiting
    label->Dispose();
    worker.Join();
    EXPECT_TRUE(refused);
    EXPECT_THROW(label->Invoke([] {}), ObjectDisposedException);
    BoundedThread late([&] { EXPECT_THROW(label->Invoke([] {}), ObjectDisposedException); });
    late.Join();
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace IoPane::platform::forms
