// SPDX-License-Identifier: MIT
#include "pipe/PipedMemoryStream.h"

namespace IoPane {

using platform::io::MemoryStream;
using platform::io::SeekOrigin;

PipedMemoryStream::PipedMemoryStream() : readSeek(Position()), writeSeek(Position()) {}

PipedMemoryStream::PipedMemoryStream(int buffSize)
    : MemoryStream(buffSize), readSeek(Position()), writeSeek(Position()) {}

int PipedMemoryStream::Read(std::span<std::byte> buffer, int offset, int count) {
    const std::lock_guard hold(lock_);
    return ReadHeld(buffer, offset, count);
}

void PipedMemoryStream::Write(std::span<const std::byte> buffer, int offset, int count) {
    std::shared_ptr<const WakeUp> wakeUp;
    {
        const std::lock_guard hold(lock_);
        wakeUp = WriteHeld(buffer, offset, count);
    }
    // Outside the lock: the one woken may well read this pipe at once.
    if (wakeUp) {
        (*wakeUp)(count);
    }
}

std::optional<int> PipedMemoryStream::tryRead(std::span<std::byte> buffer, int offset, int count) {
    std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold.owns_lock()) {
        // Bad arguments are an error whether or not the pipe is free.
        CheckBufferArguments("Read", buffer.data(), buffer.size(), offset, count);
        return std::nullopt;
    }
    return ReadHeld(buffer, offset, count);
}

bool PipedMemoryStream::tryWrite(std::span<const std::byte> buffer, int offset, int count) {
    std::shared_ptr<const WakeUp> wakeUp;
    {
        std::unique_lock hold(lock_, std::try_to_lock);
        if (!hold.owns_lock()) {
            CheckBufferArguments("Write", buffer.data(), buffer.size(), offset, count);
            return false;
        }
        wakeUp = WriteHeld(buffer, offset, count);
    }
    if (wakeUp) {
        (*wakeUp)(count);
    }
    return true;
}

int PipedMemoryStream::ReadHeld(std::span<std::byte> buffer, int offset, int count) {
    MemoryStream::Seek(readSeek, SeekOrigin::Begin);
    const int copied = MemoryStream::Read(buffer, offset, count);
    readSeek = Position();
    return copied;
}

std::shared_ptr<const PipedMemoryStream::WakeUp> PipedMemoryStream::WriteHeld(
    std::span<const std::byte> buffer, int offset, int count) {
    MemoryStream::Seek(writeSeek, SeekOrigin::Begin);
    MemoryStream::Write(buffer, offset, count);
    writeSeek = Position();
    return count > 0 ? wakeUp_ : nullptr;
}

void PipedMemoryStream::setWakeUp(std::shared_ptr<const WakeUp> wakeUp) {
    const std::lock_guard hold(lock_);
    wakeUp_ = std::move(wakeUp);
}

}  // namespace IoPane
