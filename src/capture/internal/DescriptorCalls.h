// SPDX-License-Identifier: MIT
// The calls a capture of descriptors 1 and 2 makes into the system and the C
// library, gathered behind one seam so that a test can make any one of them
// fail. Each system call does what the call of the same name does and reports
// a failure the same way: -1 with errno set (grantpt, unlockpt and ptsname_r
// too, which return the error number itself only on some systems).
//
// Internal: not installed, not for hosts.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX struct sigaction
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstddef>

namespace IoPane {

// How stdio buffers stdout. Undecided: nothing has been written yet, so the C
// library has not yet chosen by what descriptor 1 leads to.
enum class StdoutBuffering { Undecided, Unbuffered, LineBuffered, FullyBuffered };

class DescriptorCalls {
public:
    DescriptorCalls() = default;
    DescriptorCalls(const DescriptorCalls&) = delete;
    DescriptorCalls& operator=(const DescriptorCalls&) = delete;
    virtual ~DescriptorCalls() = default;

    virtual int pipe2(std::array<int, 2>& fds, int flags);
    // Only the integer-argument commands (F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC).
    virtual int fcntl(int fd, int command, int argument);
    virtual int dup2(int fd, int target);
    virtual int close(int fd);
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);

    // A pseudo-terminal: the main side and the name of the other side.
    virtual int posix_openpt(int flags);
    virtual int grantpt(int fd);
    virtual int unlockpt(int fd);
    virtual int ptsname_r(int fd, char* name, std::size_t size);
    virtual int open(const char* path, int flags);
    virtual int tcgetattr(int fd, termios& settings);
    virtual int tcsetattr(int fd, int when, const termios& settings);
    // ioctl(TIOCSWINSZ): the terminal's size in character cells.
    virtual int setWindowSize(int fd, unsigned short rows, unsigned short columns);
    // ioctl(TIOCPKT) on the main side: each read then starts with a status
    // byte, which tells when the output was stopped or started and when the
    // other side's flow control was turned on or off.
    virtual int setPacketMode(int fd);
    // tcflow: TCOON on the other side restarts output a TCOOFF stopped.
    virtual int tcflow(int fd, int action);
    // sigaction, for the handlers of fatal signals.
    virtual int sigaction(int signal, const struct sigaction* action, struct sigaction* previous);

    virtual pid_t getpid();
    // The environment of the process, which the whole process shares.
    virtual const char* getenv(const char* name);
    virtual int setenv(const char* name, const char* value);
    virtual int unsetenv(const char* name);

    // pthread_create, for a thread with every signal blocked from its first
    // instruction: the host's handlers run on its own threads, and a write
    // into a pipe whose reader has gone fails with EPIPE there instead of
    // raising SIGPIPE. Returns 0 or the error number, as pthread_create does.
    virtual int startThread(pthread_t& thread, void* (*run)(void*), void* argument);
    virtual void joinThread(pthread_t thread);
    // pthread_atfork with a handler for the child only; 0 or the error number.
    virtual int atFork(void (*inChild)());

    // Flushes std::cout, std::cerr, std::clog, stdout and stderr.
    virtual void flushStdio();
    virtual StdoutBuffering stdoutBuffering();
    // Undecided sets what the C library would choose for descriptor 1 now:
    // line-buffered on a terminal, fully buffered otherwise.
    virtual void setStdoutBuffering(StdoutBuffering mode);
};

}  // namespace IoPane
