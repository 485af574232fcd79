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
// A reader that must never wait for a writer, such as a user-interface thread,
// can turn waiting off: a Read that finds the pipe held then copies nothing
// and is noted, so that the reader tries again later. A writer may hold the
// pipe for long, growing its buffer or faulting in fresh pages.
//
// A reader that must not poll can ask to be woken: after every Write that
// added bytes, the pipe calls the wake-up on the writing thread, outside its
// lock. The wake-up must be quick and must not throw; coalescing is its own
// business, since a busy writer calls it once per Write.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "platform/io/MemoryStream.h"

namespace IoPane {

class PipedMemoryStreamTestAccess;

class PipedMemoryStream : public platform::io::MemoryStream {
public:
    PipedMemoryStream();
    // Starts empty with room for `buffSize` bytes; the pipe still grows past it.
    explicit PipedMemoryStream(int buffSize);

    // Copies up to `count` unread bytes and returns how many; 0 when nothing is unread.
    int Read(std::span<std::byte> buffer, int offset, int count) override;
    // Appends `count` bytes after the last byte written.
    void Write(std::span<const std::byte> buffer, int offset, int count) override;

    // Replaces the wake-up called after each Write that added bytes; null
    // removes it. Callable from any thread; a Write already past its lock may
    // still call the wake-up it saw, so whatever it refers to must outlive it.
    void setWakeUp(std::shared_ptr<const std::function<void()>> wakeUp);

    // Whether Read waits while another thread holds the pipe (it does by
    // default); callable from any thread.
    void setReadsWait(bool wait) noexcept { readsWait_ = wait; }
    // Whether a Read since the last call gave nothing because it would have
    // had to wait; clears the note.
    bool takeRefusedRead() noexcept { return refusedRead_.exchange(false); }

private:
    friend class PipedMemoryStreamTestAccess;

    std::mutex lock_;
    std::shared_ptr<const std::function<void()>> wakeUp_;
    std::atomic<bool> readsWait_{true};
    std::atomic<bool> refusedRead_{false};
    std::int64_t readSeek;
    std::int64_t writeSeek;
};

}  // namespace IoPane
