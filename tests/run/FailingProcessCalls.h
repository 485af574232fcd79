// SPDX-License-Identifier: MIT
// The run's system calls, except that one chosen call fails (see
// FailingCallsOver); the run's own are named "fork" (starting the child),
// "waitid" and "kill". It can also leave the run without process
// descriptors, as on systems that have none.
#pragma once

#include "capture/FailingDescriptorCalls.h"
#include "run/internal/ProcessCalls.h"

namespace IoPane::testing {

class FailingProcessCalls : public FailingCallsOver<ProcessCalls> {
public:
    using FailingCallsOver::FailingCallsOver;

    // As on a system without process descriptors: spawn gives none.
    bool withoutProcessDescriptors = false;

    pid_t spawn(const ChildPlan& plan, int& pidfd) override {
        if (Fails("fork")) {
            pidfd = -1;
            return -1;
        }
        const pid_t child = ProcessCalls::spawn(plan, pidfd);
        if (child > 0 && withoutProcessDescriptors && pidfd >= 0) {
            ProcessCalls::close(pidfd);
            pidfd = -1;
        }
        return child;
    }
    int reap(pid_t pid, int pidfd, siginfo_t& info, bool wait) override {
        return Fails("waitid") ? -1 : ProcessCalls::reap(pid, pidfd, info, wait);
    }
    int signalGroup(pid_t group, int signal) override {
        return Fails("kill") ? -1 : ProcessCalls::signalGroup(group, signal);
    }
};

}  // namespace IoPane::testing
