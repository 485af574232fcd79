// SPDX-License-Identifier: MIT
// The system's calls, except that one chosen call fails with a chosen errno,
// on its nth use and the `times - 1` uses after it. Calls are named as the
// capture names them in its messages: "pipe2", "dup2", "poll", "read",
// "write", "fcntl(F_DUPFD_CLOEXEC)", "fcntl(F_GETFL)", "posix_openpt",
// "ioctl(TIOCSWINSZ)", "setenv", "pthread_create", ... Over any seam derived
// from DescriptorCalls (`Base`), whose own calls a derived double can make
// fail through Fails.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "capture/internal/DescriptorCalls.h"

namespace IoPane::testing {

template <class Base>
class FailingCallsOver : public Base {
public:
    FailingCallsOver(std::string call, int nth, int error, int times = 1)
        : call_(std::move(call)), nth_(nth), error_(error), times_(times) {}

    // How often `call` was made, failed uses included.
    int Uses(const std::string& call) const {
        const std::lock_guard lock(lock_);
        const auto found = uses_.find(call);
        return found == uses_.end() ? 0 : found->second;
    }

    int pipe2(std::array<int, 2>& fds, int flags) override {
        return Fails("pipe2") ? -1 : Base::pipe2(fds, flags);
    }
    int fcntl(int fd, int command, int argument) override {
        return Fails(FcntlName(command)) ? -1 : Base::fcntl(fd, command, argument);
    }
    int dup2(int fd, int target) override { return Fails("dup2") ? -1 : Base::dup2(fd, target); }
    int poll(pollfd* fds, nfds_t count, int timeout) override {
        return Fails("poll") ? -1 : Base::poll(fds, count, timeout);
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        return Fails("read") ? -1 : Base::read(fd, buffer, count);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        return Fails("write") ? -1 : Base::write(fd, buffer, count);
    }
    int posix_openpt(int flags) override {
        return Fails("posix_openpt") ? -1 : Base::posix_openpt(flags);
    }
    int grantpt(int fd) override { return Fails("grantpt") ? -1 : Base::grantpt(fd); }
    int unlockpt(int fd) override { return Fails("unlockpt") ? -1 : Base::unlockpt(fd); }
    int ptsname_r(int fd, char* name, std::size_t size) override {
        return Fails("ptsname_r") ? -1 : Base::ptsname_r(fd, name, size);
    }
    int open(const char* path, int flags) override {
        return Fails("open") ? -1 : Base::open(path, flags);
    }
    int tcgetattr(int fd, termios& settings) override {
        return Fails("tcgetattr") ? -1 : Base::tcgetattr(fd, settings);
    }
    int tcsetattr(int fd, int when, const termios& settings) override {
        return Fails("tcsetattr") ? -1 : Base::tcsetattr(fd, when, settings);
    }
    int setWindowSize(int fd, unsigned short rows, unsigned short columns) override {
        return Fails("ioctl(TIOCSWINSZ)") ? -1 : Base::setWindowSize(fd, rows, columns);
    }
    int setPacketMode(int fd) override {
        return Fails("ioctl(TIOCPKT)") ? -1 : Base::setPacketMode(fd);
    }
    int tcflow(int fd, int action) override {
        return Fails("tcflow") ? -1 : Base::tcflow(fd, action);
    }
    int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) override {
        return Fails("sigaction") ? -1 : Base::sigaction(signal, action, previous);
    }
    int setenv(const char* name, const char* value) override {
        return Fails("setenv") ? -1 : Base::setenv(name, value);
    }
    int unsetenv(const char* name) override {
        return Fails("unsetenv") ? -1 : Base::unsetenv(name);
    }
    // Fails with the error number itself, as pthread_create does.
    int startThread(pthread_t& thread, void* (*run)(void*), void* argument) override {
        return Fails("pthread_create") ? error_ : Base::startThread(thread, run, argument);
    }
    int atFork(void (*inChild)()) override {
        return Fails("pthread_atfork") ? error_ : Base::atFork(inChild);
    }

protected:
    int Error() const { return error_; }

private:
    static std::string FcntlName(int command) {
        switch (command) {
            case F_GETFD:
                return "fcntl(F_GETFD)";
            case F_SETFD:
                return "fcntl(F_SETFD)";
            case F_GETFL:
                return "fcntl(F_GETFL)";
            case F_SETFL:
                return "fcntl(F_SETFL)";
            case F_DUPFD_CLOEXEC:
                return "fcntl(F_DUPFD_CLOEXEC)";
            default:
                return "fcntl(" + std::to_string(command) + ")";
        }
    }

protected:
    bool Fails(const std::string& call) {
        bool fails = false;
        {
            const std::lock_guard lock(lock_);
            const int use = ++uses_[call];
            fails = call == call_ && use >= nth_ && use < nth_ + times_;
        }
        if (fails) {
            errno = error_;
        }
        return fails;
    }

private:
    std::string call_;
    int nth_;
    int error_;
    int times_;
    mutable std::mutex lock_;
    std::map<std::string, int> uses_;
};

using FailingDescriptorCalls = FailingCallsOver<DescriptorCalls>;

}  // namespace IoPane::testing
