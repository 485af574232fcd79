// SPDX-License-Identifier: MIT
// Signal handlers: nothing here may allocate, lock, or call what is not
// async-signal-safe, and every wait has an end.
#include "capture/internal/CrashTee.h"

#include <limits.h>  // NOLINT(modernize-deprecated-headers): POSIX PIPE_BUF
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction
#include <sys/ioctl.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): POSIX clock_gettime, nanosleep
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "capture/internal/DescriptorCalls.h"

namespace IoPane {

namespace {

// The signals that end a process with a core by default and that a crash
// raises: a fault, an illegal instruction, abort() (std::terminate calls it).
constexpr std::array<int, 5> Fatal{SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV};
constexpr std::int64_t Millisecond = 1'000'000;  // in nanoseconds
// How long a dying process waits for the drain thread to finish what it had
// read, and then for everything to be passed on.
constexpr std::int64_t WaitForTheDrain = 500 * Millisecond;
constexpr std::int64_t PassingOn = 2000 * Millisecond;
// Others may write on while one thread dies: a bound on reads too.
constexpr int MostReads = 4096;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may use lock-free atomics only");

struct Slot {
    std::atomic<int> from{-1};
    std::atomic<int> to{-1};
    std::atomic<bool> packets{false};
};

std::array<Slot, 2> routes;
// Installed and not yet removed, in the process that installed them.
std::atomic<bool> armed{false};
std::atomic<int> inHandlers{0};
// The drain thread reads nothing while `hold`; `reading` while it passes on
// what it read. Each is written before the other is read (sequentially
// consistent), so either the drain sees the hold or the handler sees it read.
std::atomic<bool> hold{false};
std::atomic<bool> reading{false};
// One dying thread passes bytes on; it owns `block` meanwhile.
std::atomic<bool> passing{false};
std::array<char, PIPE_BUF> block{};
// Written by Install before `armed` is set; read by handlers after they have
// read `armed`, or once they have been left installed.
std::array<struct sigaction, Fatal.size()> previous{};
std::array<bool, Fatal.size()> installed{};

void OnFatalSignal(int signal, siginfo_t* info, void* context);

std::int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 * Millisecond + now.tv_nsec;
}

void Nap() {
    const timespec pause{0, Millisecond / 10};
    nanosleep(&pause, nullptr);
}

void WriteAll(int to, const char* data, std::size_t size, std::int64_t deadline) {
    while (size > 0) {
        const std::int64_t left = deadline - Now();
        if (left <= 0) {
            return;
        }
        // Writable means room for PIPE_BUF bytes: a write of no more than
        // that cannot wait, though the descriptor is another's and blocking.
        pollfd ready{to, POLLOUT, 0};
        const int got = ::poll(&ready, 1, static_cast<int>(left / Millisecond) + 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || (ready.revents & POLLOUT) == 0) {
            return;
        }
        const ssize_t wrote = ::write(to, data, std::min<std::size_t>(size, PIPE_BUF));
        if (wrote < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

void PassOn(const Slot& slot, std::int64_t deadline) {
    const int from = slot.from.load();
    const int to = slot.to.load();
    const bool packets = slot.packets.load();
    if (from < 0 || to < 0) {
        return;
    }
    for (int reads = 0; reads < MostReads && Now() < deadline; ++reads) {
        // Nonblocking: what waits now, and no more.
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        const char* data = block.data();
        auto size = static_cast<std::size_t>(got);
        if (packets) {
            if (block[0] != TIOCPKT_DATA) {
                continue;  // a status, with no bytes
            }
            ++data;
            --size;
        }
        WriteAll(to, data, size, deadline);
    }
}

bool Is(const struct sigaction& action, void (*handler)(int)) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == handler;
}

bool IsOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnFatalSignal;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    inHandlers.fetch_add(1);
    const bool passes = armed.load() && !passing.exchange(true);
    if (passes) {
        hold.store(true);
        const std::int64_t start = Now();
        while (reading.load() && Now() - start < WaitForTheDrain) {
            Nap();
        }
        for (const Slot& slot : routes) {
            PassOn(slot, start + PassingOn);
        }
    }
    std::size_t index = 0;
    while (index + 1 < Fatal.size() && Fatal[index] != signal) {
        ++index;
    }
    struct sigaction before = previous[index];
    inHandlers.fetch_sub(1);
    // A host's handler that chains to ours, left from an earlier capture,
    // must not bring us back here for ever.
    if (IsOurs(before)) {
        before = {};
        before.sa_handler = SIG_DFL;
    }
    if (Is(before, SIG_DFL) || Is(before, SIG_IGN)) {
        ::sigaction(signal, &before, nullptr);
        if (Is(before, SIG_DFL)) {
            // Pending until this returns, then the end the process would
            // have had: a fault returns to its instruction and faults again.
            ::raise(signal);
            errno = savedErrno;
            return;
        }
    }
    // The process may live on: the drain goes on.
    if (passes) {
        hold.store(false);
        passing.store(false);
    }
    if (!Is(before, SIG_IGN)) {
        if ((before.sa_flags & SA_SIGINFO) != 0) {
            before.sa_sigaction(signal, info, context);
        } else {
            before.sa_handler(signal);
        }
    }
    errno = savedErrno;
}

}  // namespace

int CrashTee::Install(DescriptorCalls& calls, std::span<const Route> given) {
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const Route route = i < given.size() ? given[i] : Route{};
        routes[i].from.store(route.from);
        routes[i].to.store(route.to);
        routes[i].packets.store(route.packets);
    }
    struct sigaction ours {};
    ours.sa_sigaction = OnFatalSignal;
    // On the host's alternate stack if it has one: a stack overflow is a
    // SIGSEGV too. Every other signal waits meanwhile.
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&ours.sa_mask);
    for (std::size_t i = 0; i < Fatal.size(); ++i) {
        // What came before is known before ours can run.
        if (calls.sigaction(Fatal[i], nullptr, &previous[i]) < 0 ||
            calls.sigaction(Fatal[i], &ours, nullptr) < 0) {
            return Fatal[i];
        }
        installed[i] = true;
    }
    armed.store(true);
    return 0;
}

int CrashTee::Remove(DescriptorCalls& calls) {
    armed.store(false);
    // A handler passing bytes on uses descriptors the capture closes next.
    const std::int64_t start = Now();
    while (inHandlers.load() > 0 && Now() - start < WaitForTheDrain + PassingOn) {
        Nap();
    }
    int failed = 0;
    int error = 0;
    for (std::size_t i = 0; i < Fatal.size(); ++i) {
        if (!installed[i]) {
            continue;
        }
        installed[i] = false;
        struct sigaction current {};
        if (calls.sigaction(Fatal[i], nullptr, &current) < 0 ||
            (IsOurs(current) && calls.sigaction(Fatal[i], &previous[i], nullptr) < 0)) {
            if (failed == 0) {
                failed = Fatal[i];
                error = errno;
            }
        }
    }
    for (Slot& slot : routes) {
        slot.from.store(-1);
        slot.to.store(-1);
    }
    hold.store(false);
    passing.store(false);
    errno = error;
    return failed;
}

void CrashTee::Disarm() {
    armed.store(false);
}

bool CrashTee::BeginRead() {
    reading.store(true);
    if (hold.load()) {
        reading.store(false);
        return false;
    }
    return true;
}

void CrashTee::EndRead() {
    reading.store(false);
}

const char* CrashTee::Name(int signal) {
    switch (signal) {
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGSEGV:
            return "SIGSEGV";
        default:
            return "a signal";
    }
}

}  // namespace IoPane
