// SPDX-License-Identifier: MIT
// A one-way byte pipe inside one process: one party appends, another reads the
// bytes back in the order written, each from where it last stopped.
//
// The pipe is a MemoryStream with two cursors of its own. Read starts at the
// read cursor and Write at the write cursor; each moves only its own cursor.
// By default nothing read is ever discarded, so Length() is the total of all
// bytes written. Every other operation is MemoryStream's and acts on the one
// shared position as the last Read or Write left it.
//
// A pipe that runs for ever can let go of what has been read instead
// (setReleaseRead): see there for what its cursors, Length() and Position()
// then mean.
//
// Read and Write each hold the pipe's lock for their whole run, so writers on
// several threads and one reader never interleave inside an operation. The
// inherited operations take no lock: use them from one thread only.
//
// A party that must never wait for another, such as a user-interface thread
// reading or a capture delivering, uses tryRead and tryWrite: where another
// thread holds the pipe they move nothing and say so, and the caller tries
// again later. A writer may hold the pipe for long, growing its buffer or
// faulting in fresh pages.
//
// A reader that must not poll can ask to be woken: after every Write that
// added bytes, the pipe calls the wake-up on the writing thread, outside its
// lock, with the number of bytes added. The wake-up must be quick and must
// not throw; coalescing is its own business, since a busy writer calls it
// once per Write. Wake-ups of one writer come in the order of its writes;
// two writers' wake-ups may come in either order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/io/MemoryStream.h"

namespace IoPane {

class PipedMemoryStreamTestAccess;

class PipedMemoryStream : public platform::io::MemoryStream {
public:
    PipedMemoryStream();
    // Starts empty with room for `buffSize` bytes; the pipe still grows past it.
    explicit PipedMemoryStream(int buffSize);

    // Copies up to `count` unread bytes and returns how many: 0 when nothing
    // is unread, or when `count` is 0. Bad arguments throw before any byte moves.
    int Read(std::span<std::byte> buffer, int offset, int count) override;
    // Appends `count` bytes after the last byte written.
    void Write(std::span<const std::byte> buffer, int offset, int count) override;

    // Read and Write for a caller that must not wait: while another thread
    // holds the pipe, they move nothing and give no count (tryWrite: false).
    // Arguments are checked, and refused with the same exceptions, either way.
    std::optional<int> tryRead(std::span<std::byte> buffer, int offset, int count);
    // Write, or false, having written nothing, while another thread holds the pipe.
    bool tryWrite(std::span<const std::byte> buffer, int offset, int count);

    // Off by default. On, the pipe lets go of the bytes already read once
    // they are at least ReleaseThreshold and at least as many as those still
    // unread, moving the unread ones to the front of the buffer: each Write
    // that adds bytes does so first, and each Read that leaves at most
    // ReleaseThreshold unread does so after. A buffer that has held more than
    // ReleaseThreshold settles at twice it: grown there at once, and shrunk
    // back there once a burst has been read. No byte is moved more than once on its
    // way out, and a Read moves at most ReleaseThreshold bytes, so a
    // user-interface thread reading never pays for a long move.
    //
    // Bounds: right after a Write, Length() is at most the unread bytes plus
    // the larger of ReleaseThreshold and what was unread before it; reads
    // only shrink it; and once the reader is within ReleaseThreshold of the
    // writer, Length() stays below twice ReleaseThreshold plus one Read or
    // Write. So a pipe whose reader keeps up stays within a few MiB however
    // much goes through it, where one that keeps everything fails at
    // MaxLength; a reader that falls far behind holds what it has not read.
    //
    // What changes for whoever looks at the pipe from outside: Length(),
    // Position(), ToArray() and the inherited Seek, ReadByte and WriteByte act
    // on the bytes kept, which start wherever the last release left off, so
    // an offset noted before a Write may name a different byte after it.
    // Length() + releasedBytes() is every byte ever written. Bytes read are
    // gone for good: nothing can seek back to them. Read and Write go on
    // exactly as before, from their own cursors, and nothing unread is let go
    // of unless an unread skip (below) takes it. Callable from any thread;
    // the next Write sees it.
    static constexpr std::int64_t ReleaseThreshold = std::int64_t{4} << 20;
    // Lets go of bytes once read (on) or keeps every byte (off, the default), as above.
    void setReleaseRead(bool on) noexcept;
    // Whether the pipe lets go of bytes once read.
    bool releaseRead() const noexcept;
    // How many bytes the pipe has let go of since it was made; any thread.
    std::int64_t releasedBytes() const noexcept;

    // For a reader that shows only the newest lines of what it reads, such
    // as a pane with a line limit: with release on (and only then), a Write
    // that leaves more unread than the skip's bound lets go of the oldest
    // unread whole lines, unread, as long as at least keptLines whole lines
    // follow them and the skip takes them. The reader never waits and never
    // sees them; everything after them comes as written. So, right after a
    // Write, the unread bytes are at most the bound plus that Write, or the
    // newest keptLines lines if those are longer (the pipe tries again once
    // as much again has come), or as many as the skip refused.
    class UnreadSkip {
    public:
        // When lines may go unread, and how many must stay.
        struct Bound {
            // The unread bytes past which lines go; 0: nothing goes unread.
            std::int64_t mostUnread = 0;
            // The whole lines that must follow those that go.
            std::int64_t keptLines = 0;
        };
        virtual ~UnreadSkip() = default;
        // Read by a writing thread with the pipe held.
        virtual Bound SkipBound() const noexcept = 0;
        // Whether `bytes`, the first unread ones and `lines` whole lines
        // (each ends with a line feed, and the first may have begun in bytes
        // already read), go unread. Called on a writing thread with the pipe
        // held: quick, no exception, and never a call into this pipe.
        virtual bool Skip(std::span<const std::byte> bytes, std::int64_t lines) noexcept = 0;
    };
    // Replaces the skip; null (the default) lets nothing go unread.
    // Callable from any thread.
    void setUnreadSkip(std::shared_ptr<UnreadSkip> skip);

    // For a party that keeps a copy of every byte written, such as a log: the
    // tap sees the bytes of each Write that added any, on the writing thread
    // with the pipe held, so that its calls come in exactly the order of the
    // pipe's bytes, whichever thread wrote them, and whether or not anyone
    // reads them (an unread skip later lets go of bytes the tap has seen).
    class Tap {
    public:
        virtual ~Tap() = default;
        // The bytes one Write added. Quick, no exception, and never a call
        // into this pipe: every writer waits for it.
        virtual void Tapped(std::span<const std::byte> bytes) noexcept = 0;
    };
    // Replaces the tap; null (the default) removes it. Callable from any
    // thread; once it returns, no Write calls the tap it replaced.
    void setTap(std::shared_ptr<Tap> tap);

    // Called after a Write with the number of bytes it added (see above).
    using WakeUp = std::function<void(int added)>;
    // Replaces the wake-up called after each Write that added bytes; null
    // removes it. Callable from any thread; a Write already past its lock may
    // still call the wake-up it saw, so whatever it refers to must outlive it.
    void setWakeUp(std::shared_ptr<const WakeUp> wakeUp);

private:
    friend class PipedMemoryStreamTestAccess;

    int ReadHeld(std::span<std::byte> buffer, int offset, int count);
    // With release on, lets go of what has been read if it is time to and
    // that moves at most `mostMoved` unread bytes.
    void ReleaseHeld(std::int64_t mostMoved);
    // The release and growth a Write makes first with release on.
    void ReleaseBeforeWrite(std::span<const std::byte> buffer, int offset, int count);
    // Gives the wake-up to call once the lock is let go.
    std::shared_ptr<const WakeUp> WriteHeld(std::span<const std::byte> buffer, int offset,
                                            int count);

    // With release on and a skip, lets the oldest unread lines go if too many wait.
    void SkipUnreadHeld();

    std::mutex lock_;
    std::shared_ptr<const WakeUp> wakeUp_;
    std::shared_ptr<UnreadSkip> unreadSkip_;
    std::shared_ptr<Tap> tap_;
    std::int64_t skipAgainAt_ = 0;  // unread bytes a skip that could not waits for
    std::atomic<bool> releaseRead_{false};
    std::atomic<std::int64_t> released_{0};
    std::int64_t releaseAt_ = ReleaseThreshold;  // lower in tests
    std::int64_t readSeek;
    std::int64_t writeSeek;
};

}  // namespace IoPane
