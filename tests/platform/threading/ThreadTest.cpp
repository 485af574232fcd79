// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/threading/Thread.h"
#include "support/Bounded.h"

namespace IoPane::platform::threading {
namespace {

using IoPane::testing::JoinWithin;
using platform::InvalidOperationException;
using namespace std::chrono_literals;

TEST(Thread, IsCreatedUnstartedAndRunsItsEntryOnlyOnceStarted) {
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    Thread thread([&] {
        ranOn = std::this_thread::get_id();
        ++runs;
    });
    EXPECT_EQ(thread.State(), ThreadState::Unstarted);
    EXPECT_FALSE(thread.IsAlive());
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(runs, 0);
    thread.Start();
    JoinWithin(thread);
    EXPECT_EQ(runs, 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(thread.State(), ThreadState::Stopped);
    EXPECT_FALSE(thread.Failure());
}

TEST(Thread, TimedJoinReportsWhetherTheEntryReturned) {
    std::atomic<bool> release{false};
    Thread thread([&] {
        while (!release) {
            std::this_thread::yield();
        }
    });
    thread.Start();
    EXPECT_FALSE(thread.Join(10ms));
    EXPECT_TRUE(thread.IsAlive());
    release = true;
    EXPECT_TRUE(thread.Join(10s));
    EXPECT_EQ(thread.State(), ThreadState::Stopped);
}

TEST(Thread, AnExceptionEndsTheThreadAndIsKept) {
    Thread thread([] { throw std::runtime_error("entry failed"); });
    thread.Start();
    JoinWithin(thread);
    ASSERT_TRUE(thread.Failure());
    EXPECT_THROW(std::rethrow_exception(thread.Failure()), std::runtime_error);
    EXPECT_EQ(thread.State(), ThreadState::Stopped);
}

TEST(Thread, DestroyingAStartedThreadWaitsForItInsteadOfTerminating) {
    std::atomic<bool> finished{false};
    {
        Thread thread([&] {
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
        thread.Start();
    }
    EXPECT_TRUE(finished);
}

TEST(Thread, MisuseIsRefusedWithAClearError) {
    EXPECT_THROW(Thread(ThreadStart{}), platform::ArgumentNullException);
    Thread thread([] {});
    EXPECT_THROW(thread.Join(), InvalidOperationException);
    EXPECT_THROW(thread.Join(1ms), InvalidOperationException);
    thread.Start();
    try {
        thread.Start();
        FAIL() << "started twice";
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Thread::Start: the thread was already started");
    }
    JoinWithin(thread);
}

}  // namespace
}  // namespace IoPane::platform::threading
