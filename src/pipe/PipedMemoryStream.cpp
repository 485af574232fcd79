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
    if (copied > 0 && releaseRead_.load(std::memory_order_relaxed)) {
        // A reader that has caught up lets go too, or a burst already read
        // would stay until the next write; but it moves little, since the
        // reader may be a user-interface thread.
        ReleaseHeld(releaseAt_);
    }
    return copied;
}

std::shared_ptr<const PipedMemoryStream::WakeUp> PipedMemoryStream::WriteHeld(
    std::span<const std::byte> buffer, int offset, int count) {
    if (count != 0 && releaseRead_.load(std::memory_order_relaxed)) {
        // Bad arguments throw before anything changes, the release included.
        CheckBufferArguments("Write", buffer.data(), buffer.size(), offset, count);
        ReleaseHeld(MaxLength);
    }
    MemoryStream::Seek(writeSeek, SeekOrigin::Begin);
    MemoryStream::Write(buffer, offset, count);
    writeSeek = Position();
    return count > 0 ? wakeUp_ : nullptr;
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
    // been read, most of that memory goes back. Only from four times what is
    // needed down to twice, so that a steady stream never shrinks and regrows
    // (it needs about twice the threshold, to which doubling brings it).
    const std::int64_t wanted = std::max(Length(), releaseAt_);
    if (Capacity() >= 4 * wanted) {
        try {
            SetCapacity(static_cast<int>(2 * wanted));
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
