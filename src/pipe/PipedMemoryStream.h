// SPDX-License-Identifier: MIT
// A one-way byte pipe inside one process: one party appends, another reads the
// bytes back in the order written, each from where it last stopped.
//
// The pipe is a MemoryStream with two cursors of its own. Read starts at the
// read cursor and Write at the write cursor; each moves only its own cursor.
// Nothing read is ever discarded, so Length() is the total of all bytes written.
// Every other operation is MemoryStream's and acts on the one shared position
// as the last Read or Write left it.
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

    // Called after a Write with the number of bytes it added (see above).
    using WakeUp = std::function<void(int added)>;
    // Replaces the wake-up called after each Write that added bytes; null
    // removes it. Callable from any thread; a Write already past its lock may
    // still call the wake-up it saw, so whatever it refers to must outlive it.
    void setWakeUp(std::shared_ptr<const WakeUp> wakeUp);

private:
    friend class PipedMemoryStreamTestAccess;

    int ReadHeld(std::span<std::byte> buffer, int offset, int count);
    // Gives the wake-up to call once the lock is let go.
    std::shared_ptr<const WakeUp> WriteHeld(std::span<const std::byte> buffer, int offset,
                                            int count);

    std::mutex lock_;
    std::shared_ptr<const WakeUp> wakeUp_;
    std::int64_t readSeek;
    std::int64_t writeSeek;
};

}  // namespace IoPane
