// SPDX-License-Identifier: MIT
// The one place of the run that starts, reaps and signals processes.
#include "run/internal/ProcessCalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#ifdef __linux__
#include <linux/sched.h>  // CLONE_PIDFD, struct clone_args
#endif

namespace IoPane {

namespace {

// The child calls the kernel directly for descriptors and exec: the host's
// C library, or a sanitizer's interceptors, may keep locks over those that
// another thread of the host held when the child was made.
long Raw(long number, long a = 0, long b = 0, long c = 0) {
    return ::syscall(number, a, b, c);
}

[[noreturn]] void Fail(int report, int stage, int error) {
    const ChildFailure failure{stage, error};
    Raw(SYS_write, report, reinterpret_cast<long>(&failure), sizeof failure);
    const bool notFound = stage == ChildFailure::Exec && (error == ENOENT || error == ENOTDIR);
    Raw(SYS_exit_group, notFound ? NotFoundStatus : CannotRunStatus);
    __builtin_unreachable();
}

// Moves `fd` onto `target`, leaving it open across exec.
bool MoveTo(int fd, int target) {
    if (fd == target) {
        return Raw(SYS_fcntl, fd, F_SETFD, 0) == 0;
    }
    return Raw(SYS_dup3, fd, target, 0) == target;
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
    int report = plan.report;
    // Handlers end at exec by themselves; ignored signals would not.
    struct sigaction initial {};
    initial.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::sigaction(signal, &initial, nullptr);  // the C library's own refuse, harmlessly
        }
    }
    if (Raw(SYS_setsid) < 0) {
        Fail(report, ChildFailure::Setup, errno);
    }
    // Every descriptor handed over is above 2 (the run sees to it), so moving
    // one onto 0, 1 or 2 overwrites none still to be moved.
    if (plan.terminal >= 0) {
        if (Raw(SYS_ioctl, plan.terminal, TIOCSCTTY, 0) < 0) {
            Fail(report, ChildFailure::Setup, errno);
        }
        for (int target = 0; target < 3; ++target) {
            if (!MoveTo(plan.terminal, target)) {
                Fail(report, ChildFailure::Setup, errno);
            }
        }
    } else {
        for (int target = 0; target < 3; ++target) {
            if (!MoveTo(plan.standard[static_cast<std::size_t>(target)], target)) {
                Fail(report, ChildFailure::Setup, errno);
            }
        }
    }
    // The report goes to 3 so that everything above it can be closed at once.
    if (report != 3) {
        if (Raw(SYS_dup3, report, 3, O_CLOEXEC) != 3) {
            Fail(report, ChildFailure::Setup, errno);
        }
        report = 3;
    }
#ifdef SYS_close_range
    const bool closed = Raw(SYS_close_range, 4, ~0U, 0) == 0;
#else
    const bool closed = false;
#endif
    if (!closed) {
        for (int fd = 4; fd <= plan.descriptorLimit; ++fd) {
            Raw(SYS_close, fd);
        }
    }
    if (plan.workingDirectory != nullptr &&
        Raw(SYS_chdir, reinterpret_cast<long>(plan.workingDirectory)) < 0) {
        Fail(report, ChildFailure::WorkingDirectory, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = ENOENT;
    bool denied = false;
    for (const char* candidate : plan.candidates) {
        Raw(SYS_execve, reinterpret_cast<long>(candidate), reinterpret_cast<long>(plan.argv),
            reinterpret_cast<long>(plan.envp));
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR) {
            break;
        }
    }
    Fail(report, ChildFailure::Exec,
         denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

#ifdef __linux__
// Made like fork (no shared memory, no new stack), with a process descriptor
// from the start, so that no other process can come to bear its number
// while the run still refers to it.
pid_t CloneWithProcessDescriptor(int& pidfd) {
#ifdef SYS_clone3
    clone_args arguments{};
    arguments.flags = CLONE_PIDFD;
    arguments.pidfd = reinterpret_cast<std::uint64_t>(&pidfd);
    arguments.exit_signal = SIGCHLD;
    const long made = ::syscall(SYS_clone3, &arguments, sizeof arguments);
    if (made >= 0 || (errno != ENOSYS && errno != EPERM)) {
        return static_cast<pid_t>(made);
    }
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    // Where clone3 is filtered out (container profiles answer ENOSYS): clone,
    // whose third argument takes the process descriptor on these machines.
    return static_cast<pid_t>(::syscall(SYS_clone, CLONE_PIDFD | SIGCHLD, 0, &pidfd, 0, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// What the kernel keeps of a process's end for its process descriptors after
// whoever it was reaped it (Linux 6.15: PIDFD_GET_INFO with PIDFD_INFO_EXIT).
struct ProcessDescriptorInfo {
    std::uint64_t mask = 0;
    std::uint64_t cgroupid = 0;
    std::array<std::uint32_t, 11> ids{};
    std::int32_t exitCode = 0;
};
constexpr std::uint64_t ExitInfo = std::uint64_t{1} << 3;
constexpr unsigned long GetInfo = _IOWR(0xFF, 11, ProcessDescriptorInfo);

// The end of a child that someone else reaped, as waitid tells it.
bool EndFromDescriptor(int pidfd, pid_t pid, siginfo_t& info) {
    ProcessDescriptorInfo kept;
    kept.mask = ExitInfo;
    if (::ioctl(pidfd, GetInfo, &kept) != 0 || (kept.mask & ExitInfo) == 0) {
        return false;
    }
    info.si_pid = pid;
    if (WIFEXITED(kept.exitCode)) {
        info.si_code = CLD_EXITED;
        info.si_status = WEXITSTATUS(kept.exitCode);
    } else {
        info.si_code = WCOREDUMP(kept.exitCode) ? CLD_DUMPED : CLD_KILLED;
        info.si_status = WTERMSIG(kept.exitCode);
    }
    return true;
}
#endif

}  // namespace

pid_t ProcessCalls::spawn(const ChildPlan& plan, int& pidfd) {
    pidfd = -1;
    // No handler of the host may run in the child before exec; the child
    // clears the mask itself.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t child = -1;
#ifdef __linux__
    child = CloneWithProcessDescriptor(pidfd);
    if (child < 0 && errno == ENOSYS) {
        pidfd = -1;
        child = ::fork();
    }
#else
    child = ::fork();
#endif
    if (child == 0) {
        RunChild(plan);
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return child;
}

int ProcessCalls::reap(pid_t pid, int pidfd, siginfo_t& info, bool wait) {
    info = siginfo_t{};
    const int options = WEXITED | (wait ? 0 : WNOHANG);
#ifdef __linux__
    if (pidfd >= 0) {
        constexpr int ByProcessDescriptor = 3;  // P_PIDFD, which older C libraries lack
        const int result = ::waitid(static_cast<idtype_t>(ByProcessDescriptor),
                                    static_cast<id_t>(pidfd), &info, options);
        if (result != 0 && errno == ECHILD) {
            // Reaped by the host (a waitpid(-1) of its own, an ignored SIGCHLD).
            if (EndFromDescriptor(pidfd, pid, info)) {
                return 0;
            }
            errno = ECHILD;
        }
        return result;
    }
#endif
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
}

int ProcessCalls::signalGroup(pid_t group, int signal) {
    return ::kill(-group, signal);
}

int ProcessCalls::detachThread(pthread_t thread) {
    const int error = pthread_detach(thread);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

}  // namespace IoPane
