// SPDX-License-Identifier: MIT
#include "pipe/PipedMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace IoPane {

using platform::io::MemoryStream;
using platform::io::SeekOrigin;

namespace {

// The last line feed in [from, to), or -1.
std::int64_t LastFeed(const char* data, std::int64_t from, std::int64_t to) {
#ifdef __GLIBC__
    const void* feed = memrchr(data + from, '\n', static_cast<std::size_t>(to - from));
    return feed == nullptr ? -1 : static_cast<const char*>(feed) - data;
#else
    for (std::int64_t at = to; at-- > from;) {
        if (data[at] == '\n') {
            return at;
        }
    }
    return -1;
#endif
}

}  // namespace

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
    if (tap_ != nullptr && count > 0) [[unlikely]] {
        tap_->Tapped(
            buffer.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    }
    if (unreadSkip_ != nullptr && count > 0 && releaseRead_.load(std::memory_order_relaxed))
        [[unlikely]] {
        SkipUnreadHeld();
    }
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

void PipedMemoryStream::SkipUnreadHeld() {
    const UnreadSkip::Bound bound = unreadSkip_->SkipBound();
    const std::int64_t unread = writeSeek - readSeek;
    if (bound.mostUnread <= 0 || unread <= std::max(bound.mostUnread, skipAgainAt_) ||
        writeSeek > Length()) {
        return;
    }
    const auto* data = reinterpret_cast<const char*>(Data());
    if ((static_cast<unsigned char>(data[readSeek]) & 0xC0U) == 0x80U) {
        return;  // the reader holds the start of this character: its end must come
    }
    // After the line feed that has keptLines more after it.
    std::int64_t cut = writeSeek;
    for (std::int64_t feeds = 0; feeds <= bound.keptLines; ++feeds) {
        cut = LastFeed(data, readSeek, cut);
        if (cut < 0) {
            // Lines this long keep more than the bound: once as much again
            // has come, not at every write.
            skipAgainAt_ = unread + bound.mostUnread;
            return;
        }
    }
    ++cut;
    const auto lines = static_cast<std::int64_t>(std::count(data + readSeek, data + cut, '\n'));
    if (!unreadSkip_->Skip(std::span(Data() + readSeek, static_cast<std::size_t>(cut - readSeek)),
                           lines)) {
        skipAgainAt_ = unread + bound.mostUnread / 8;
        return;
    }
    // Gone as if read: the release lets go of them with the rest.
    readSeek = cut;
    skipAgainAt_ = 0;
}

void PipedMemoryStream::setUnreadSkip(std::shared_ptr<UnreadSkip> skip) {
    const std::lock_guard hold(lock_);
    unreadSkip_ = std::move(skip);
    skipAgainAt_ = 0;
}

void PipedMemoryStream::setTap(std::shared_ptr<Tap> tap) {
    const std::lock_guard hold(lock_);
    tap_ = std::move(tap);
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
