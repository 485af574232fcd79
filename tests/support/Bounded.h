// SPDX-License-Identifier: MIT
// Waits in tests that end even when the code under test hangs, so that a fault
// fails its test within seconds instead of stalling the run until ctest gives up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace IoPane::testing {

// Long for anything that takes milliseconds when all is well, even under the
// sanitizers on a loaded machine; short next to ctest's timeout.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(20);

// Waits on this thread, processing no events, until `done` holds; false when
// it still did not after `limit`.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A thread of the test that did not finish: stuck in the code under test, it
// can be neither joined nor left behind, since it refers to the test's locals.
// The test is reported failed where it waited and the test program ends at once.
[[noreturn]] inline void EndStuckTest(const char* file, int line, std::chrono::milliseconds limit) {
    ADD_FAILURE_AT(file, line) << "a thread of the test is still running after " << limit.count()
                               << " ms; ending the test program";
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

// A std::thread whose Join gives up after a limit (see EndStuckTest).
// Destruction joins as Join() does.
class BoundedThread {
public:
    template <class Function>
    explicit BoundedThread(Function function) {
        std::promise<void> finished;
        finished_ = finished.get_future();
        thread_ =
            std::thread([function = std::move(function), finished = std::move(finished)]() mutable {
                function();
                finished.set_value();
            });
    }
    BoundedThread(BoundedThread&&) noexcept = default;
    BoundedThread& operator=(BoundedThread&&) = delete;
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;
    ~BoundedThread() {
        if (thread_.joinable()) {
            Join();
        }
    }

    void Join(std::chrono::milliseconds limit = kPatience, const char* file = __builtin_FILE(),
              int line = __builtin_LINE()) {
        if (finished_.wait_for(limit) != std::future_status::ready) {
            EndStuckTest(file, line, limit);
        }
        thread_.join();
    }

private:
    std::thread thread_;
    std::future<void> finished_;
};

// The same for a thread whose Join(limit) says whether it ended, such as
// platform::threading::Thread.
template <class Thread>
void JoinWithin(Thread& thread, std::chrono::milliseconds limit = kPatience,
                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!thread.Join(limit)) {
        EndStuckTest(file, line, limit);
    }
}

}  // namespace IoPane::testing
