// SPDX-License-Identifier: MIT
// Invoke: calls from other threads run on the user-interface thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/InvalidOperationException.h"
#include "platform/forms/Form.h"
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

// What Invoke did on a worker thread, shared with the worker so that a worker
// still stuck after the test gave up on it touches nothing that has gone.
struct InvokeOutcome {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> refused{false};
    std::atomic<bool> ran{false};
};

// Joins the worker once it is done, running events meanwhile; a worker that is
// not done in time is let go, so a fault fails the test instead of hanging it.
::testing::AssertionResult JoinWhenDone(std::thread& worker, const InvokeOutcome& outcome) {
    if (!PumpUntil([&] { return outcome.done.load(); }, std::chrono::seconds(10))) {
        worker.detach();
        return ::testing::AssertionFailure() << "Invoke did not return";
    }
    worker.join();
    return ::testing::AssertionSuccess();
}

std::thread InvokeOnAnotherThread(Control& control, const std::shared_ptr<InvokeOutcome>& outcome) {
    return std::thread([&control, outcome] {
        outcome->started = true;
        try {
            control.Invoke([outcome] { outcome->ran = true; });
        } catch (const ObjectDisposedException&) {
            outcome->refused = true;
        }
        outcome->done = true;
    });
}

// A host embeds the form's widget in a window of its own and deletes that
// window: the form and its controls are not disposed, but their widgets are gone.
TEST(Invoke, AfterAHostDeletedTheWidgetItRefusesWaitingAndLaterCallers) {
    auto form = std::make_unique<Form>();
    auto label = std::make_shared<Label>();
    form->Controls().Add(label);
    auto* host = new QMainWindow;
    host->setCentralWidget(form->Widget());
    host->show();

    auto waiting = std::make_shared<InvokeOutcome>();
    std::thread early = InvokeOnAnotherThread(*label, waiting);
    while (!waiting->started) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it start waiting
    delete host;
    ASSERT_EQ(form->Widget(), nullptr);
    ASSERT_EQ(label->Widget(), nullptr);
    EXPECT_FALSE(form->IsDisposed());
    ASSERT_TRUE(JoinWhenDone(early, *waiting));
    EXPECT_TRUE(waiting->refused);
    EXPECT_FALSE(waiting->ran);

    for (Control* control :
         {static_cast<Control*>(form.get()), static_cast<Control*>(label.get())}) {
        SCOPED_TRACE(control == form.get() ? "the form" : "its label");
        auto later = std::make_shared<InvokeOutcome>();
        std::thread worker = InvokeOnAnotherThread(*control, later);
        ASSERT_TRUE(JoinWhenDone(worker, *later));
        EXPECT_TRUE(later->refused);
        EXPECT_FALSE(later->ran);
        EXPECT_THROW(control->Invoke([] {}), ObjectDisposedException) << "on this thread too";
    }
    form.reset();
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace IoPane::platform::forms
