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
// Given PipedMemoryStreams by their own type, the capture delivers with
// tryWrite and never waits for a pipe's lock: a writer of the same pipe may be
// holding it while it waits for the capture itself (a signal handler that
// write()s to descriptor 1 while interrupting that writer's Write). Bytes keep
// their order in the capture's own buffer meanwhile, the system pipes are still
// drained, and delivery is tried again every millisecond. The buffer grows for
// as long as the pipe is held and the descriptors are written: stopping to
// drain would bring the deadlock back, since the holder may be waiting for
// the drain (a thread that holds a pipe for good while others write on makes
// the capture's memory grow with what they write). A pipe of a class of the
// host's, derived from PipedMemoryStream, has its Write override passed by:
// give it as a Stream to have that called.
//
// What arrives is the bytes written, unchanged, except at the end: a character
// whose last bytes never came (`ok\n\xe2\x82`) is held back until they come,
// and the end of the capture ends the text as a writer's Close does, so it
// arrives as U+FFFD.
//
// A stream that cannot take more (StreamTooLongException: a pipe holds at most
// 2,147,483,647 bytes) gets nothing more from then on, and the capture says so
// once in a line of the other stream (the window shows the error stream in the
// error colour); it goes on draining. Stop reports it only when there was no
// other stream to say it in.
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
// A process forked without exec inherits the capture but not its thread: its
// descriptors lead into the parent's capture, which shows what it writes while
// the parent's capture runs. At the fork it lets go of the capture's own
// descriptors, so the parent's end cuts it off as it cuts off any child.
// Ending the inherited capture in the child (a static capture at exit, or
// returning from main) restores the child's descriptors, stdout's buffering
// and TERM, and touches no thread and no stream.
//
// The terminal capture (CaptureOptions::terminal) leads both descriptors into
// one pseudo-terminal, set raw enough that the bytes written are the bytes that
// arrive: no echo, no line editing, no `\n` to `\r\n` or tab expansion, no
// signals or flow control from control characters. Descriptor 0 is not the
// terminal: children read it through 1 or 2 (`stty size <&1`, `tput cols`).
// What a child does to it is undone: output it stops (tcflow TCOOFF, or flow
// control and a stop character) is started again at once, and the modes the
// capture needs come back within a tenth of a second (at once when flow
// control was turned on); what is written meanwhile may arrive processed.
//
// It starts 24 rows by 80 columns; SetTerminalSize changes that, unless a view
// follows the size (TerminalSizeSetter, as the window's capture does): the
// view's size wins. The pseudo-terminal is no process's controlling terminal,
// so the kernel sends SIGWINCH on a change to no one: programs see the new
// size when they next ask (TIOCGWINSZ, as os.get_terminal_size does). A child
// that makes it its controlling terminal (setsid, then TIOCSCTTY) gets
// SIGWINCH as in a terminal window, and SIGHUP when the capture ends. A child
// still writing after the end gets EIO, and isatty then says no: the terminal
// has hung up.
//
// TERM: while a terminal capture runs, TERM is xterm-256color whatever the
// host had (unset, empty, dumb, the type of the terminal that started it),
// and children inherit it: the pane is their terminal now, and that is the
// type whose sequences (SGR colours, 256 and 24-bit ones included, cursor
// movement, erase in line and display) the window interprets, and the type
// every program knows. Ending the capture gives TERM back the host's value
// (or removes it again), unless the host has changed TERM meanwhile. Hazard:
// changing the environment races with any other thread reading it (getenv,
// or starting a child); start and end a terminal capture while no other
// thread of the host does.
//
// With CaptureOptions::tee, handlers of the fatal signals (SIGABRT, from
// abort() and std::terminate too, SIGBUS, SIGFPE, SIGILL, SIGSEGV) are
// installed for as long as the capture runs: a crashing process passes on what
// it had written to descriptors 1 and 2 before it died, and then the handler
// that was there before runs. What stdio and the C++ streams still held in
// their buffers is lost with the process. Ending the capture puts the earlier
// handlers back, except where the host has installed its own meanwhile.
//
// One capture at a time per process. Failures of the system calls that set the
// capture up are IOExceptions naming the call, with descriptors 1 and 2 (and
// TERM) left as they were. Linux and other POSIX systems with pipe2, poll and
// posix_openpt.
#pragma once

#include <functional>
#include <memory>

#include "capture/CaptureOptions.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/io/Stream.h"

namespace IoPane {

class DescriptorCalls;
class StandardStreamCaptureTestAccess;

class StandardStreamCapture {
public:
    // Starts capturing: descriptor 1 into `output`, descriptor 2 into `error`
    // (they may be one stream); with `terminal`, both into `output`. Throws
    // ArgumentNullException for a missing stream, InvalidOperationException
    // while another capture is active in the process, and IOException when a
    // system call fails.
    StandardStreamCapture(std::shared_ptr<platform::io::Stream> output,
                          std::shared_ptr<platform::io::Stream> error, CaptureOptions options = {});
    // The same into pipes, which the capture never waits for (see above).
    StandardStreamCapture(const std::shared_ptr<PipedMemoryStream>& output,
                          const std::shared_ptr<PipedMemoryStream>& error,
                          CaptureOptions options = {});
    StandardStreamCapture(const StandardStreamCapture&) = delete;
    StandardStreamCapture& operator=(const StandardStreamCapture&) = delete;
    // Stops, swallowing what Stop would throw.
    ~StandardStreamCapture();

    // Ends the capture; does nothing once ended. The capture has ended even
    // when this throws: IOException when a descriptor, TERM or a signal's
    // handler could not be restored, the system pipes could not be read or
    // what a child did to the terminal could not be undone, or the first
    // exception a stream's Write threw (from then on, what that stream refused was dropped,
    // but the descriptor was still drained).
    void Stop();

    // Whether the capture runs: from construction until Stop or destruction.
    // Any thread.
    bool IsActive() const;
    // The options the capture was started with.
    const CaptureOptions& Options() const;

    // The terminal's size in character cells, as programs read it with
    // TIOCGWINSZ, for a capture that no view follows. Any thread; does
    // nothing once the capture has ended. Throws InvalidOperationException
    // for a capture that is no terminal and while a setter from
    // TerminalSizeSetter lives (a view's size wins: the window's capture
    // follows its pane), ArgumentOutOfRangeException for a count outside
    // 1..65535, and IOException when the system refuses; each changes nothing.
    void SetTerminalSize(int rows, int columns);
    // SetTerminalSize for whoever follows a view's size while someone else
    // owns the capture (a window): safe to call after the capture has been
    // destroyed, when it does nothing. While the function (or a copy) lives,
    // its size is the terminal's and SetTerminalSize refuses. Throws
    // InvalidOperationException at once for a capture that is no terminal.
    std::function<void(int rows, int columns)> TerminalSizeSetter() const;

private:
    friend class StandardStreamCaptureTestAccess;
    struct State;

    StandardStreamCapture(std::shared_ptr<platform::io::Stream> output,
                          std::shared_ptr<platform::io::Stream> error,
                          std::shared_ptr<PipedMemoryStream> outputPipe,
                          std::shared_ptr<PipedMemoryStream> errorPipe, CaptureOptions options,
                          std::shared_ptr<DescriptorCalls> calls);

    std::unique_ptr<State> state_;
};

}  // namespace IoPane
