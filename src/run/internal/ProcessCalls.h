// SPDX-License-Identifier: MIT
// The calls a program run makes into the system, behind one seam so that a
// test can make any one of them fail. The descriptor calls are the capture's;
// this adds starting, reaping and signalling a child. Each reports a failure
// as the call of the same name does: -1 with errno set.
//
// Internal: not installed, not for hosts.
#pragma once

#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX siginfo_t
#include <sys/types.h>

#include <array>
#include <vector>

#include "capture/internal/DescriptorCalls.h"

namespace IoPane {

// What the child does between its start and exec, all made ready before it
// starts: the host may be multithreaded, so the child allocates nothing, takes
// no lock and makes async-signal-safe calls only.
struct ChildPlan {
    // Paths to try execve with, in order: ENOENT and ENOTDIR go on to the next,
    // EACCES too (and is reported if nothing later runs), anything else stops.
    std::vector<const char*> candidates;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* workingDirectory = nullptr;  // nullptr: the host's
    // The terminal's other side (the child makes it its controlling terminal
    // and descriptors 0, 1 and 2), or -1 for `standard`.
    int terminal = -1;
    std::array<int, 3> standard{-1, -1, -1};  // what becomes 0, 1 and 2 with pipes
    // Close-on-exec, so that a successful exec ends it: a failure writes a
    // ChildFailure into it.
    int report = -1;
    // The highest descriptor to close where close_range is missing.
    int descriptorLimit = 1024;
};

// What a child that could not exec says before it exits.
struct ChildFailure {
    enum Stage : int { Setup = 1, WorkingDirectory = 2, Exec = 3 };
    int stage = 0;
    int error = 0;
};

// The exit codes of a child that could not exec, as shells use them.
inline constexpr int NotFoundStatus = 127;
inline constexpr int CannotRunStatus = 126;

class ProcessCalls : public DescriptorCalls {
public:
    // Starts a child that carries out `plan` and never returns into the host's
    // code. Gives its process id and, in `pidfd`, a close-on-exec process
    // descriptor for it, or -1 where the system has none.
    virtual pid_t spawn(const ChildPlan& plan, int& pidfd);
    // Reaps the child once it has ended (by `pidfd` when there is one); with
    // `wait` false returns at once, with info.si_pid 0 while it runs. A child
    // the host reaped first is still told of by its process descriptor where
    // the kernel keeps its end for it (Linux 6.15 and later); elsewhere ECHILD.
    virtual int reap(pid_t pid, int pidfd, siginfo_t& info, bool wait);
    // kill(-group, signal).
    virtual int signalGroup(pid_t group, int signal);
    virtual int detachThread(pthread_t thread);
};

}  // namespace IoPane
