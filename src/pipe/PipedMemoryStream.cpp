// SPDX-License-Identifier: MIT
#include "pipe/PipedMemoryStream.h"

#include <algorithm>
#include <new>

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
    if (copied > 0 && releaseRead_.load(std::memory_order_relaxed)) [[unlikely]] {
        // A reader that has caught up lets go too, or a burst already read
        // would stay until the next write; but it moves little, since the
        // reader may be a user-interface thread.
        ReleaseHeld(releaseAt_);
    }
    return copied;
}

std::shared_ptr<const PipedMemoryStream::WakeUp> PipedMemoryStream::WriteHeld(
    std::span<const std::byte> buffer, int offset, int count) {
    if (count != 0 && releaseRead_.load(std::memory_order_relaxed)) [[unlikely]] {
        ReleaseBeforeWrite(buffer, offset, count);
    }
    MemoryStream::Seek(writeSeek, SeekOrigin::Begin);
    MemoryStream::Write(buffer, offset, count);
    writeSeek = Position();
    // Most pipes have no wake-up: no shared pointer is copied for them.
    if (count > 0 && wakeUp_ != nullptr) [[unlikely]] {
        return wakeUp_;
    }
    return nullptr;
}

void PipedMemoryStream::ReleaseBeforeWrite(std::span<const std::byte> buffer, int offset,
                                           int count) {
    // Bad arguments throw before anything changes, the release included.
    CheckBufferArguments("Write", buffer.data(), buffer.size(), offset, count);
    ReleaseHeld(MaxLength);
    // A pipe that lets go settles at twice the threshold, the room a
    // steady stream needs: grown there as soon as it holds more than the
    // threshold, whatever size earlier writes left it at, so that what
    // it holds is the same before and after a reader's hiccup.
    const std::int64_t end = writeSeek + count;
    const std::int64_t settled = 2 * releaseAt_;
    if (end > releaseAt_ && Capacity() < settled && end <= MaxLength) {
        SetCapacity(static_cast<int>(std::max(end, settled)));
    }
}

void PipedMemoryStream::ReleaseHeld(std::int64_t mostMoved) {
    // Only once as many bytes were read as would move, so that no byte moves
    // more than once on its way out. The long moves fall to writers, which
    // may wait anyway (they grow the buffer); a buffer that has room again
    // after the move need not grow. Bytes at or past the write cursor are
    // never let go of, even read ones (a host may have moved the length).
    const std::int64_t read = std::min({readSeek, writeSeek, Length()});
    const std::int64_t moved = Length() - read;
    if (read < releaseAt_ || read < moved || moved > mostMoved) {
        return;
    }
    DiscardFront(read);
    readSeek -= read;
    writeSeek -= read;
    released_.fetch_add(read, std::memory_order_relaxed);
    // A burst that a slow reader let pile up grew the buffer; once it has
    // been read, that memory goes back, down to twice what is kept or the
    // threshold, whichever is more: the room a steady stream settles at, so
    // that it never shrinks and regrows.
    const std::int64_t wanted = 2 * std::max(Length(), releaseAt_);
    if (Capacity() > wanted) {
        try {
            SetCapacity(static_cast<int>(wanted));
        } catch (const std::bad_alloc&) {
            // Moving to a smaller heap buffer found no memory: keep the large one.
        }
    }
}

void PipedMemoryStream::setReleaseRead(bool on) noexcept {
    releaseRead_.store(on, std::memory_order_relaxed);
}

bool PipedMemoryStream::releaseRead() const noexcept {
    return releaseRead_.load(std::memory_order_relaxed);
}

std::int64_t PipedMemoryStream::releasedBytes() const noexcept {
    return released_.load(std::memory_order_relaxed);
}

void PipedMemoryStream::setWakeUp(std::shared_ptr<const WakeUp> wakeUp) {
    const std::lock_guard hold(lock_);
    wakeUp_ = std::move(wakeUp);
}

}  // namespace IoPane
