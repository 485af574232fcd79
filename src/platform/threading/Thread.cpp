// SPDX-License-Identifier: MIT
#include "platform/threading/Thread.h"

#include <condition_variable>
#include <mutex>

#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"

namespace IoPane::platform::threading {

using platform::InvalidOperationException;

// Outlives the Thread object if the thread was detached.
struct Thread::Shared {
    mutable std::mutex lock;
    std::condition_variable stopped;
    ThreadState state = ThreadState::Unstarted;
    std::exception_ptr failure;
};

Thread::Thread(ThreadStart start) : start_(std::move(start)), shared_(std::make_shared<Shared>()) {
    if (!start_) {
        throw platform::ArgumentNullException("start", "Thread: the entry is empty");
    }
}

Thread::~Thread() {
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void Thread::Start() {
    {
        const std::lock_guard hold(shared_->lock);
        if (shared_->state != ThreadState::Unstarted) {
            throw InvalidOperationException("Thread::Start: the thread was already started");
        }
        shared_->state = ThreadState::Running;
    }
    try {
        thread_ = std::thread([shared = shared_, start = start_] {
            std::exception_ptr failure;
            try {
                start();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard hold(shared->lock);
            shared->failure = failure;
            shared->state = ThreadState::Stopped;
            shared->stopped.notify_all();
        });
    } catch (...) {
        const std::lock_guard hold(shared_->lock);
        shared_->state = ThreadState::Unstarted;
        throw;
    }
}

void Thread::Join() {
    CheckJoinable("Join");
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool Thread::Join(std::chrono::milliseconds timeout) {
    CheckJoinable("Join");
    {
        std::unique_lock hold(shared_->lock);
        if (!shared_->stopped.wait_for(hold, timeout,
                                       [&] { return shared_->state == ThreadState::Stopped; })) {
            return false;
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    return true;
}

ThreadState Thread::State() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->state;
}

std::exception_ptr Thread::Failure() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->failure;
}

void Thread::CheckJoinable(const char* operation) const {
    if (State() == ThreadState::Unstarted) {
        throw InvalidOperationException(std::string("Thread::") + operation +
                                        ": the thread was never started");
    }
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        throw InvalidOperationException(std::string("Thread::") + operation +
                                        ": a thread cannot wait for itself");
    }
}

}  // namespace IoPane::platform::threading
