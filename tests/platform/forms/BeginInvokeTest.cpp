// SPDX-License-Identifier: MIT
// BeginInvoke: calls queued for the user-interface thread without waiting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/Label.h"
#include "support/Pump.h"

namespace IoPane::platform::forms {
namespace {

using IoPane::testing::PumpUntil;

TEST(BeginInvoke, FromAnotherThreadReturnsAtOnceAndRunsLaterOnTheUserInterfaceThread) {
    Label label;
    QThread* const uiThread = QThread::currentThread();
    std::atomic<int> ran{0};
    std::atomic<bool> allOnUiThread{true};
    std::atomic<bool> queued{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            label.BeginInvoke([&] {
                allOnUiThread = allOnUiThread && QThread::currentThread() == uiThread;
                ++ran;
            });
        }
        queued = true;  // the user-interface thread has not pumped: nothing ran yet
    });
    worker.join();
    EXPECT_TRUE(queued);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(PumpUntil([&] { return ran == 100; }));
    EXPECT_TRUE(allOnUiThread);
}

TEST(BeginInvoke, OnTheUserInterfaceThreadACallQueuedByACallWaitsForTheNextTurn) {
    Label label;
    std::vector<std::string> order;
    label.BeginInvoke([&] {
        order.push_back("first");
        label.BeginInvoke([&] { order.push_back("queued by first"); });
    });
    EXPECT_TRUE(order.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order.back(), "queued by first");
}

TEST(BeginInvoke, WhatACallThrowsGoesToTheThreadExceptionHandler) {
    Label label;
    std::string seen;
    Application::SetThreadExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            seen = e.what();
        }
    });
    label.BeginInvoke([] { throw std::runtime_error("queued call failed"); });
    EXPECT_TRUE(PumpUntil([&] { return !seen.empty(); }));
    Application::SetThreadExceptionHandler(nullptr);
    EXPECT_EQ(seen, "queued call failed");
}

TEST(BeginInvoke, ADisposedControlRefusesAndDropsWhatWasQueued) {
    auto label = std::make_shared<Label>();
    bool ran = false;
    label->BeginInvoke([&] { ran = true; });
    label->Dispose();
    EXPECT_THROW(label->BeginInvoke([] {}), platform::ObjectDisposedException);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace IoPane::platform::forms
