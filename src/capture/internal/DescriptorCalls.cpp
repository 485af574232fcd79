// SPDX-License-Identifier: MIT
// The one place of the capture that knows the system: POSIX descriptors,
// poll, the signal mask, and what glibc (or musl) tells about stdout's buffer.
#include "capture/internal/DescriptorCalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigset_t, pthread_sigmask
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): POSIX posix_openpt, setenv
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define IOPANE_HAS_STDIO_EXT 1
#endif

namespace IoPane {

int DescriptorCalls::pipe2(std::array<int, 2>& fds, int flags) {
    return ::pipe2(fds.data(), flags);
}

int DescriptorCalls::fcntl(int fd, int command, int argument) {
    return ::fcntl(fd, command, argument);
}

int DescriptorCalls::dup2(int fd, int target) {
    return ::dup2(fd, target);
}

int DescriptorCalls::close(int fd) {
    return ::close(fd);
}

int DescriptorCalls::poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) {
    return ::poll(fds, count, timeoutMilliseconds);
}

ssize_t DescriptorCalls::read(int fd, void* buffer, std::size_t count) {
    return ::read(fd, buffer, count);
}

ssize_t DescriptorCalls::write(int fd, const void* buffer, std::size_t count) {
    return ::write(fd, buffer, count);
}

int DescriptorCalls::posix_openpt(int flags) {
    return ::posix_openpt(flags);
}

int DescriptorCalls::grantpt(int fd) {
    return ::grantpt(fd);
}

int DescriptorCalls::unlockpt(int fd) {
    return ::unlockpt(fd);
}

int DescriptorCalls::ptsname_r(int fd, char* name, std::size_t size) {
    // glibc returns the error number, and sets errno only on some paths.
    const int error = ::ptsname_r(fd, name, size);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

int DescriptorCalls::open(const char* path, int flags) {
    return ::open(path, flags);
}

int DescriptorCalls::tcgetattr(int fd, termios& settings) {
    return ::tcgetattr(fd, &settings);
}

int DescriptorCalls::tcsetattr(int fd, int when, const termios& settings) {
    return ::tcsetattr(fd, when, &settings);
}

int DescriptorCalls::setWindowSize(int fd, unsigned short rows, unsigned short columns) {
    const winsize size{rows, columns, 0, 0};
    return ::ioctl(fd, TIOCSWINSZ, &size);
}

int DescriptorCalls::setPacketMode(int fd) {
    int on = 1;
    return ::ioctl(fd, TIOCPKT, &on);
}

int DescriptorCalls::tcflow(int fd, int action) {
    return ::tcflow(fd, action);
}

int DescriptorCalls::sigaction(int signal, const struct sigaction* action,
                               struct sigaction* previous) {
    return ::sigaction(signal, action, previous);
}

pid_t DescriptorCalls::getpid() {
    return ::getpid();
}

const char* DescriptorCalls::getenv(const char* name) {
    return ::getenv(name);
}

int DescriptorCalls::setenv(const char* name, const char* value) {
    return ::setenv(name, value, 1);
}

int DescriptorCalls::unsetenv(const char* name) {
    return ::unsetenv(name);
}

int DescriptorCalls::startThread(pthread_t& thread, void* (*run)(void*), void* argument) {
    // The new thread inherits the mask of the one that makes it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int error = pthread_create(&thread, nullptr, run, argument);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

void DescriptorCalls::joinThread(pthread_t thread) {
    pthread_join(thread, nullptr);
}

int DescriptorCalls::atFork(void (*inChild)()) {
    return pthread_atfork(nullptr, nullptr, inChild);
}

void DescriptorCalls::flushStdio() {
    // With sync_with_stdio(false) the C++ streams hold text of their own. A
    // stream whose host asked for exceptions must not keep the descriptors
    // from being restored: its state says what failed.
    for (std::ostream* stream : {&std::cout, &std::cerr, &std::clog}) {
        try {
            stream->flush();
        } catch (...) {
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

StdoutBuffering DescriptorCalls::stdoutBuffering() {
#ifdef IOPANE_HAS_STDIO_EXT
    if (__flbf(stdout) != 0) {
        return StdoutBuffering::LineBuffered;
    }
    // An unbuffered stream writes through a one-byte buffer, and a buffer of
    // one byte behaves as none; no buffer at all means not yet chosen.
    switch (__fbufsize(stdout)) {
        case 0:
            return StdoutBuffering::Undecided;
        case 1:
            return StdoutBuffering::Unbuffered;
        default:
            return StdoutBuffering::FullyBuffered;
    }
#else
    return StdoutBuffering::Undecided;
#endif
}

void DescriptorCalls::setStdoutBuffering(StdoutBuffering mode) {
    // glibc's setvbuf without a buffer changes the mode of a stream already in
    // use but not how far it may fill before it looks at its mode again, so a
    // line would wait in a fully buffered put area. Given a buffer, it starts
    // that area afresh. stdout keeps this one for the rest of the process.
    static std::array<char, BUFSIZ> buffer{};
    switch (mode) {
        case StdoutBuffering::Unbuffered:
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            return;
        case StdoutBuffering::LineBuffered:
            std::setvbuf(stdout, buffer.data(), _IOLBF, buffer.size());
            return;
        case StdoutBuffering::FullyBuffered:
            std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());
            return;
        case StdoutBuffering::Undecided:
            std::setvbuf(stdout, buffer.data(), isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF,
                         buffer.size());
            return;
    }
}

}  // namespace IoPane
