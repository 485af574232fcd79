// SPDX-License-Identifier: MIT
// A tee capture's last words: when the process dies of a fatal signal
// (SIGABRT, from abort() and std::terminate too, SIGBUS, SIGFPE, SIGILL,
// SIGSEGV), the bytes still waiting in the capture's system pipes or terminal
// are passed on to the original descriptors before the process goes, as the
// drain thread would have passed them on had it had the time. What stdio and
// the C++ streams still hold in their buffers is not: the program's own
// memory, in whatever state the crash left it.
//
// The handlers make async-signal-safe calls only (read, write, poll,
// nanosleep, clock_gettime, sigaction, raise), on descriptors that stay open
// until Remove, and each waits a bounded time: for the drain thread to finish
// passing on what it had read (so that nothing is passed on twice or lost
// between the two), and for a slow destination. Then the handler that was
// there before runs: the default one is restored and the signal raised again,
// so the process ends as it would have; a host's own is called, and if it
// returns (a host that recovers from the signal), the capture goes on.
//
// One capture at a time per process, so the state is the process's. Internal:
// not installed, not for hosts.
#pragma once

#include <span>

namespace IoPane {

class DescriptorCalls;

class CrashTee {
public:
    // Where one source's bytes go: its read end (nonblocking), and the copy
    // of the descriptor it stood in for. `packets`: a terminal in packet mode,
    // whose reads start with a status byte.
    struct Route {
        int from = -1;
        int to = -1;
        bool packets = false;
    };

    CrashTee() = delete;

    // Installs the handlers for the routes (at most two); the signal whose
    // handler could not be installed, with errno set, or 0. Installs nothing
    // more after a failure: Remove undoes the rest.
    static int Install(DescriptorCalls& calls, std::span<const Route> routes);
    // Restores each handler that is still this one (a host that installed its
    // own meanwhile keeps it), once no handler is passing bytes on; the signal
    // whose handler could not be restored, with errno set, or 0. Does nothing
    // when nothing is installed.
    static int Remove(DescriptorCalls& calls);
    // In a process forked from the capturing one, straight after the fork:
    // the handlers stay but pass nothing on. Async-signal-safe.
    static void Disarm();

    // Around each read of the drain thread and its passing on: false while a
    // handler passes the bytes on itself, when the drain must read nothing.
    static bool BeginRead();
    static void EndRead();

    // "SIGSEGV", for one of the signals handled.
    static const char* Name(int signal);
};

}  // namespace IoPane
