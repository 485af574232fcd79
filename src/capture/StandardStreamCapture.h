// SPDX-License-Identifier: MIT
// Sends what the process writes to its descriptors 1 and 2 into two streams,
// for as long as the capture lives.
//
// Everything that writes to the descriptors is caught: printf and std::cout
// (descriptor 1), std::cerr, std::clog and a logging library writing to
// descriptor 2, any thread, and child processes started meanwhile, which
// inherit the descriptors. stdout is line-buffered while captured (unless it
// was unbuffered), so a printf line arrives when it ends.
//
// The descriptors lead into system pipes that a thread of the capture drains
// into the streams, so the program never waits for whoever reads the streams:
// give it streams whose Write does not wait either (the window's pipes). The
// streams are written from that thread; their Write must be safe to call while
// the host uses them elsewhere (PipedMemoryStream's is).
//
// Ending (Stop, or destruction) flushes stdio and the C++ standard streams,
// passes on every byte written so far, restores descriptors 1 and 2 exactly as
// they were (what they lead to, their close-on-exec flag, stdout's buffering)
// and joins the thread. A child process that still holds the descriptors then
// delays the end only briefly: what it writes after the end is lost, and once
// the capture has closed its pipes its writes fail with a broken pipe, as under
// a shell pipeline whose reader has exited (SIGPIPE, unless they ignore it).
// Wait for children before ending. The same holds for a copy of descriptor 1
// or 2 that the process itself made (dup) while captured.
//
// One capture at a time per process. Failures of the system calls that set the
// capture up are IOExceptions naming the call, with descriptors 1 and 2 left as
// they were. Linux and other POSIX systems with pipe2 and poll.
#pragma once

#include <memory>

#include "capture/CaptureOptions.h"
#include "platform/io/Stream.h"

namespace IoPane {

class DescriptorCalls;
class StandardStreamCaptureTestAccess;

class StandardStreamCapture {
public:
    // Starts capturing: descriptor 1 into `output`, descriptor 2 into `error`
    // (they may be one stream). Throws ArgumentNullException for a missing
    // stream, InvalidOperationException while another capture is active in
    // the process, and IOException when a system call fails.
    StandardStreamCapture(std::shared_ptr<platform::io::Stream> output,
                          std::shared_ptr<platform::io::Stream> error, CaptureOptions options = {});
    StandardStreamCapture(const StandardStreamCapture&) = delete;
    StandardStreamCapture& operator=(const StandardStreamCapture&) = delete;
    // Stops, swallowing what Stop would throw.
    ~StandardStreamCapture();

    // Ends the capture; does nothing once ended. The capture has ended even
    // when this throws: IOException when a descriptor could not be restored or
    // the system pipes could not be read, or the first exception a stream's
    // Write threw (from then on, what that stream refused was dropped, but the
    // descriptor was still drained).
    void Stop();

    bool IsActive() const;
    const CaptureOptions& Options() const;

private:
    friend class StandardStreamCaptureTestAccess;

    StandardStreamCapture(std::shared_ptr<platform::io::Stream> output,
                          std::shared_ptr<platform::io::Stream> error, CaptureOptions options,
                          std::shared_ptr<DescriptorCalls> calls);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace IoPane
