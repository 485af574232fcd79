// SPDX-License-Identifier: MIT
#include "capture/StandardStreamCapture.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/internal/DescriptorCalls.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"

namespace IoPane {

namespace {

using platform::io::IOException;
using Clock = std::chrono::steady_clock;

std::atomic<bool> captureActive{false};

constexpr int StandardOutput = 1;
constexpr int StandardError = 2;
constexpr std::size_t DrainBlock = std::size_t{64} * 1024;
// After the descriptors are restored, the pipes normally report their end at
// once. Someone else still holding them (a child process) would keep them open
// for ever: give up once they have been quiet this long, or at the latest after
// the second limit if that someone never stops writing.
constexpr int QuietMilliseconds = 50;
constexpr auto LongestEnd = std::chrono::seconds(1);

// Takes no argument that allocates, so that errno can be passed straight in:
// nothing evaluated beside it changes it.
IOException SystemError(const char* doing, const char* call, int error) {
    return IOException(std::string(doing) + ": " + call + " failed: " + std::strerror(error));
}

const char* const Starting = "could not capture the standard streams";

}  // namespace

struct StandardStreamCapture::State {
    struct Channel {
        int target = -1;
        std::shared_ptr<platform::io::Stream> stream;
        bool wasClosed = false;
        int descriptorFlags = 0;
        int saved = -1;  // a copy of what `target` led to
        int readEnd = -1;
        int writeEnd = -1;
        bool redirected = false;
        // Touched by the drain thread only, while it runs.
        bool open = true;
        bool teeing = true;
        bool delivering = true;
    };

    std::shared_ptr<DescriptorCalls> calls;
    CaptureOptions options;
    std::array<Channel, 2> channels;
    int wakeRead = -1;
    int wakeWrite = -1;
    StdoutBuffering buffering = StdoutBuffering::Undecided;
    bool bufferingChanged = false;
    std::thread drain;

    std::mutex failureLock;
    std::exception_ptr failure;

    mutable std::mutex stopLock;
    bool active = false;

    void Start();
    // Undoes whatever Start got done; returns the first failure to restore.
    std::exception_ptr Finish();
    void Drain();
    void Deliver(Channel& channel, const std::byte* data, std::size_t count);
    void Record(std::exception_ptr error);
    void MakePipe(int& readEnd, int& writeEnd, int flags);
    int AboveStandard(int fd);
    void CloseQuietly(int& fd);
    std::exception_ptr Restore(Channel& channel);
};

void StandardStreamCapture::State::Start() {
    // What stdio holds from before the capture belongs where it was going.
    calls->flushStdio();
    for (auto& channel : channels) {
        const int flags = calls->fcntl(channel.target, F_GETFD, 0);
        if (flags < 0) {
            if (errno != EBADF) {
                throw SystemError(Starting, "fcntl(F_GETFD)", errno);
            }
            channel.wasClosed = true;
            continue;
        }
        channel.descriptorFlags = flags;
        channel.saved = calls->fcntl(channel.target, F_DUPFD_CLOEXEC, 3);
        if (channel.saved < 0) {
            throw SystemError(Starting, "fcntl(F_DUPFD_CLOEXEC)", errno);
        }
    }
    for (auto& channel : channels) {
        MakePipe(channel.readEnd, channel.writeEnd, O_CLOEXEC);
        const int status = calls->fcntl(channel.readEnd, F_GETFL, 0);
        if (status < 0) {
            throw SystemError(Starting, "fcntl(F_GETFL)", errno);
        }
        if (calls->fcntl(channel.readEnd, F_SETFL, status | O_NONBLOCK) < 0) {
            throw SystemError(Starting, "fcntl(F_SETFL)", errno);
        }
    }
    MakePipe(wakeRead, wakeWrite, O_CLOEXEC);
    // Draining starts before the descriptors lead into the pipes, so that
    // nothing written can ever wait for it.
    drain = std::thread([this] { Drain(); });

    buffering = calls->stdoutBuffering();
    if (buffering != StdoutBuffering::Unbuffered) {
        calls->setStdoutBuffering(StdoutBuffering::LineBuffered);
        bufferingChanged = true;
    }
    for (auto& channel : channels) {
        if (calls->dup2(channel.writeEnd, channel.target) < 0) {
            throw SystemError(Starting, "dup2", errno);
        }
        channel.redirected = true;
    }
    // From here on only descriptors 1 and 2 (and children's copies) hold the
    // write ends, so the pipes end when they are restored.
    for (auto& channel : channels) {
        CloseQuietly(channel.writeEnd);
    }
}

void StandardStreamCapture::State::MakePipe(int& readEnd, int& writeEnd, int flags) {
    std::array<int, 2> fds{-1, -1};
    if (calls->pipe2(fds, flags) < 0) {
        throw SystemError(Starting, "pipe2", errno);
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    for (int* end : {&readEnd, &writeEnd}) {
        // Owned by AboveStandard from here: it closes the number either way.
        *end = AboveStandard(std::exchange(*end, -1));
    }
}

// With descriptor 1 or 2 closed before the capture, a new pipe may take its
// number, and restoring it would then close the pipe.
int StandardStreamCapture::State::AboveStandard(int fd) {
    if (fd > StandardError) {
        return fd;
    }
    const int moved = calls->fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    calls->close(fd);
    if (moved < 0) {
        throw SystemError(Starting, "fcntl(F_DUPFD_CLOEXEC)", error);
    }
    return moved;
}

// Closing a pipe or a copy cannot leave it open on Linux, even when close
// reports EINTR, so there is nothing to retry and nothing to report.
void StandardStreamCapture::State::CloseQuietly(int& fd) {
    if (fd >= 0) {
        calls->close(fd);
        fd = -1;
    }
}

std::exception_ptr StandardStreamCapture::State::Restore(Channel& channel) {
    if (!channel.redirected) {
        return nullptr;
    }
    if (channel.wasClosed) {
        calls->close(channel.target);
        channel.redirected = false;
        return nullptr;
    }
    int result = -1;
    // dup2 may be interrupted, and Linux reports EBUSY while another thread
    // is opening a descriptor at the same moment: both pass.
    for (int attempt = 0; attempt < 100; ++attempt) {
        result = calls->dup2(channel.saved, channel.target);
        if (result >= 0 || (errno != EINTR && errno != EBUSY)) {
            break;
        }
    }
    const char* const doing = channel.target == StandardOutput ? "could not restore descriptor 1"
                                                               : "could not restore descriptor 2";
    if (result < 0) {
        return std::make_exception_ptr(SystemError(doing, "dup2", errno));
    }
    channel.redirected = false;
    if ((channel.descriptorFlags & FD_CLOEXEC) != 0 &&
        calls->fcntl(channel.target, F_SETFD, channel.descriptorFlags) < 0) {
        return std::make_exception_ptr(SystemError(doing, "fcntl(F_SETFD)", errno));
    }
    return nullptr;
}

std::exception_ptr StandardStreamCapture::State::Finish() {
    std::exception_ptr restoreFailure;
    // Text still in stdio was written while captured.
    calls->flushStdio();
    for (auto& channel : channels) {
        auto error = Restore(channel);
        if (error && !restoreFailure) {
            restoreFailure = error;
        }
    }
    if (bufferingChanged) {
        calls->setStdoutBuffering(buffering);
        bufferingChanged = false;
    }
    for (auto& channel : channels) {
        CloseQuietly(channel.writeEnd);
    }
    if (drain.joinable()) {
        // The end of the wake-up pipe wakes the drain thread.
        CloseQuietly(wakeWrite);
        drain.join();
    }
    CloseQuietly(wakeWrite);
    CloseQuietly(wakeRead);
    for (auto& channel : channels) {
        // A descriptor that could not be restored still leads into its pipe:
        // keep the pipe open, so writing to it does not raise SIGPIPE.
        if (!channel.redirected) {
            CloseQuietly(channel.readEnd);
            CloseQuietly(channel.saved);
        }
    }
    return restoreFailure;
}

void StandardStreamCapture::State::Drain() {
    calls->blockSignals();
    std::vector<std::byte> buffer(DrainBlock);
    bool ending = false;
    Clock::time_point endBy;
    std::array<pollfd, 3> fds{};
    for (;;) {
        bool anyOpen = false;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            fds[i] = pollfd{channels[i].open ? channels[i].readEnd : -1, POLLIN, 0};
            anyOpen = anyOpen || channels[i].open;
        }
        if (!anyOpen) {
            return;
        }
        fds[2] = pollfd{ending ? -1 : wakeRead, POLLIN, 0};
        int timeout = -1;
        if (ending) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(endBy - Clock::now());
            if (left.count() <= 0) {
                return;
            }
            timeout = static_cast<int>(
                std::min<std::chrono::milliseconds::rep>(left.count(), QuietMilliseconds));
        }
        const int ready = calls->poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            Record(std::make_exception_ptr(
                SystemError("capturing the standard streams", "poll", errno)));
            return;
        }
        if (ready == 0) {
            return;  // quiet while ending: only others hold the pipes now
        }
        if (fds[2].revents != 0) {
            ending = true;
            endBy = Clock::now() + LongestEnd;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            auto& channel = channels[i];
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = calls->read(channel.readEnd, buffer.data(), buffer.size());
            if (got > 0) {
                Deliver(channel, buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0) {
                channel.open = false;  // every writer has let go
            } else if (errno != EINTR && errno != EAGAIN) {
                Record(std::make_exception_ptr(
                    SystemError("capturing the standard streams", "read", errno)));
                channel.open = false;
            }
        }
    }
}

void StandardStreamCapture::State::Deliver(Channel& channel, const std::byte* data,
                                           std::size_t count) {
    if (channel.delivering) {
        try {
            channel.stream->Write(std::span<const std::byte>(data, count), 0,
                                  static_cast<int>(count));
        } catch (...) {
            // Draining goes on regardless, or the program would wait once the
            // system's pipe is full.
            Record(std::current_exception());
            channel.delivering = false;
        }
    }
    if (options.tee && channel.teeing && channel.saved >= 0) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t wrote = calls->write(channel.saved, data + done, count - done);
            if (wrote >= 0) {
                done += static_cast<std::size_t>(wrote);
            } else if (errno != EINTR) {
                Record(std::make_exception_ptr(
                    SystemError(channel.target == StandardOutput
                                    ? "could not pass the capture on to descriptor 1"
                                    : "could not pass the capture on to descriptor 2",
                                "write", errno)));
                channel.teeing = false;
                break;
            }
        }
    }
}

void StandardStreamCapture::State::Record(std::exception_ptr error) {
    const std::lock_guard lock(failureLock);
    if (!failure) {
        failure = std::move(error);
    }
}

StandardStreamCapture::StandardStreamCapture(std::shared_ptr<platform::io::Stream> output,
                                             std::shared_ptr<platform::io::Stream> error,
                                             CaptureOptions options)
    : StandardStreamCapture(std::move(output), std::move(error), options,
                            std::make_shared<DescriptorCalls>()) {}

StandardStreamCapture::StandardStreamCapture(std::shared_ptr<platform::io::Stream> output,
                                             std::shared_ptr<platform::io::Stream> error,
                                             CaptureOptions options,
                                             std::shared_ptr<DescriptorCalls> calls) {
    if (!output) {
        throw platform::ArgumentNullException(
            "output", "StandardStreamCapture: the stream for descriptor 1 (output) is null");
    }
    if (!error) {
        throw platform::ArgumentNullException(
            "error", "StandardStreamCapture: the stream for descriptor 2 (error) is null");
    }
    auto state = std::make_unique<State>();
    bool expected = false;
    if (!captureActive.compare_exchange_strong(expected, true)) {
        throw platform::InvalidOperationException(
            "StandardStreamCapture: the standard streams of this process are already being "
            "captured; end that capture (Stop, or destroy it) before starting another");
    }
    state_ = std::move(state);
    state_->calls = std::move(calls);
    state_->options = options;
    state_->channels[0].target = StandardOutput;
    state_->channels[0].stream = std::move(output);
    state_->channels[1].target = StandardError;
    state_->channels[1].stream = std::move(error);
    try {
        state_->Start();
    } catch (...) {
        try {
            state_->Finish();
        } catch (...) {
            // What failed first is what the caller needs to hear.
        }
        state_.reset();
        captureActive = false;
        throw;
    }
    state_->active = true;
}

StandardStreamCapture::~StandardStreamCapture() {
    try {
        Stop();
    } catch (...) {
        // A destructor reports nothing; Stop is there for whoever wants to know.
    }
}

void StandardStreamCapture::Stop() {
    const std::lock_guard lock(state_->stopLock);
    if (!state_->active) {
        return;
    }
    state_->active = false;
    struct Release {
        ~Release() { captureActive = false; }
    } release;
    const std::exception_ptr restoreFailure = state_->Finish();
    if (restoreFailure) {
        std::rethrow_exception(restoreFailure);
    }
    std::exception_ptr failure;
    {
        const std::lock_guard failureLock(state_->failureLock);
        failure = std::exchange(state_->failure, nullptr);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool StandardStreamCapture::IsActive() const {
    const std::lock_guard lock(state_->stopLock);
    return state_->active;
}

const CaptureOptions& StandardStreamCapture::Options() const {
    return state_->options;
}

}  // namespace IoPane
