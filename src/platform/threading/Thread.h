// SPDX-License-Identifier: MIT
// A thread that is created stopped and runs its entry once Start() is called.
//
// Unlike std::thread, destroying a Thread never terminates the process: a
// started thread is joined first (detached only when the thread destroys its
// own Thread object). An exception escaping the entry ends the thread, is kept
// as Failure(), and is never rethrown into another thread.
//
// Start, Join and the destructor are for one controlling thread at a time;
// State and IsAlive may be asked from any thread.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "platform/threading/ThreadStart.h"

namespace IoPane::platform::threading {

// Where a Thread is: made and not started, running its entry, or returned from it.
enum class ThreadState { Unstarted, Running, Stopped };

class Thread {
public:
    // Throws ArgumentNullException for an empty entry.
    explicit Thread(ThreadStart start);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // Throws InvalidOperationException when already started.
    void Start();
    // Waits for the entry to return. Throws InvalidOperationException when the
    // thread was never started or when a thread would wait for itself.
    void Join();
    // Waits at most `timeout`; true when the entry has returned.
    bool Join(std::chrono::milliseconds timeout);

    // Where the thread is now; another thread may change it meanwhile.
    ThreadState State() const;
    // Whether the entry is running.
    bool IsAlive() const { return State() == ThreadState::Running; }
    // The exception that ended the entry, or null.
    std::exception_ptr Failure() const;

private:
    struct Shared;
    void CheckJoinable(const char* operation) const;

    ThreadStart start_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace IoPane::platform::threading
