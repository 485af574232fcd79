// SPDX-License-Identifier: MIT
#include "pipe/PipedMemoryStream.h"

namespace IoPane {

using platform::io::MemoryStream;
using platform::io::SeekOrigin;

PipedMemoryStream::PipedMemoryStream() : readSeek(Position()), writeSeek(Position()) {}

PipedMemoryStream::PipedMemoryStream(int buffSize)
    : MemoryStream(buffSize), readSeek(Position()), writeSeek(Position()) {}

int PipedMemoryStream::Read(std::span<std::byte> buffer, int offset, int count) {
    std::unique_lock hold(lock_, std::defer_lock);
    if (readsWait_) {
        hold.lock();
    } else if (!hold.try_lock()) {
        // Bad arguments are an error whether or not the pipe is free.
        CheckBufferArguments("Read", buffer.data(), buffer.size(), offset, count);
        refusedRead_ = true;
        return 0;
    }
    MemoryStream::Seek(readSeek, SeekOrigin::Begin);
    const int copied = MemoryStream::Read(buffer, offset, count);
    readSeek = Position();
    return copied;
}

void PipedMemoryStream::Write(std::span<const std::byte> buffer, int offset, int count) {
    std::shared_ptr<const std::function<void()>> wakeUp;
    {
        const std::lock_guard hold(lock_);
        MemoryStream::Seek(writeSeek, SeekOrigin::Begin);
        MemoryStream::Write(buffer, offset, count);
        writeSeek = Position();
        if (count > 0) {
            wakeUp = wakeUp_;
        }
    }
    // Outside the lock: the one woken may well read this pipe at once.
    if (wakeUp) {
        (*wakeUp)();
    }
}

void PipedMemoryStream::setWakeUp(std::shared_ptr<const std::function<void()>> wakeUp) {
    const std::lock_guard hold(lock_);
    wakeUp_ = std::move(wakeUp);
}

}  // namespace IoPane
