// SPDX-License-Identifier: MIT
// The tests' view of a pipe's cursors.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "pipe/PipedMemoryStream.h"

namespace IoPane {

class PipedMemoryStreamTestAccess {
public:
    static std::int64_t ReadSeek(const PipedMemoryStream& pipe) { return pipe.readSeek; }
    static std::int64_t WriteSeek(const PipedMemoryStream& pipe) { return pipe.writeSeek; }
    static void SetWriteSeek(PipedMemoryStream& pipe, std::int64_t at) { pipe.writeSeek = at; }
    // Lets go of read bytes from `bytes` on instead of ReleaseThreshold, so
    // that a test sees many releases without writing mebibytes.
    static void SetReleaseThreshold(PipedMemoryStream& pipe, std::int64_t bytes) {
        const std::lock_guard hold(pipe.lock_);
        pipe.releaseAt_ = bytes;
    }
    // Length() as a Read or Write leaves it, for a test thread that looks
    // while other threads write.
    static std::int64_t LockedLength(PipedMemoryStream& pipe) {
        const std::lock_guard hold(pipe.lock_);
        return pipe.Length();
    }
    static int LockedCapacity(PipedMemoryStream& pipe) {
        const std::lock_guard hold(pipe.lock_);
        return pipe.Capacity();
    }
    // Held, it stands for a writer in the middle of a long Write.
    static std::mutex& Lock(PipedMemoryStream& pipe) { return pipe.lock_; }
};

// Holds a pipe on another thread, as a writer in a long Write would, until
// released or destroyed.
class HeldPipe {
public:
    explicit HeldPipe(PipedMemoryStream& pipe)
        : holder_([&pipe, this] {
              const std::lock_guard hold(PipedMemoryStreamTestAccess::Lock(pipe));
              held_.set_value();
              release_.get_future().wait_for(std::chrono::seconds(10));
          }) {
        isHeld_ =
            held_.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    ~HeldPipe() { Release(); }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    bool Held() const noexcept { return isHeld_; }
    void Release() {
        if (holder_.joinable()) {
            release_.set_value();
            holder_.join();
        }
    }

private:
    std::promise<void> held_;
    std::promise<void> release_;
    bool isHeld_ = false;
    std::thread holder_;  // last: it starts once the promises exist
};

}  // namespace IoPane
