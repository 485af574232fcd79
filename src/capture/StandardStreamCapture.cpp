// SPDX-License-Identifier: MIT
#include "capture/StandardStreamCapture.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "capture/internal/CrashTee.h"
#include "capture/internal/DescriptorCalls.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"
#include "platform/io/internal/Utf8.h"

namespace IoPane {

namespace {

using platform::io::IOException;
using platform::io::StreamTooLongException;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<bool> captureActive{false};

constexpr int StandardOutput = 1;
constexpr int StandardError = 2;
constexpr std::size_t DrainBlock = std::size_t{64} * 1024;
// After the descriptors are restored, the pipes normally report their end at
// once. Someone else still holding them (a child process) would keep them open
// for ever: give up once they have been quiet this long, or at the latest after
// the second limit if that someone never stops writing.
constexpr milliseconds Quiet{50};
constexpr auto LongestEnd = std::chrono::seconds(1);
constexpr int RetryMilliseconds = 1;
// The most one Write is given: counts are ints.
constexpr std::size_t LargestWrite = std::size_t{1} << 30;
constexpr unsigned short StartRows = 24;
constexpr unsigned short StartColumns = 80;
constexpr int LargestSize = 65535;
// How often the drain looks whether a child has changed the terminal's modes,
// which the system tells no one: a look is one ioctl.
constexpr milliseconds ModesEvery{100};
// What the pane interprets (ECMA-48 SGR with 256 and 24-bit colours, cursor
// movement, erase in line and display), and the type every program knows.
constexpr const char* TerminalType = "xterm-256color";

// Takes no argument that allocates, so that errno can be passed straight in:
// nothing evaluated beside it changes it.
IOException SystemError(const char* doing, const char* call, int error) {
    return IOException(std::string(doing) + ": " + call + " failed: " + std::strerror(error));
}

const char* const Starting = "could not capture the standard streams";
const char* const Capturing = "capturing the standard streams";
const char* const Resuming = "could not resume the terminal's output";
const char* const KeepingRaw = "could not keep the terminal raw";

// How many bytes at the end of `bytes` begin a character that they end too
// soon for: they wait for the rest. Ill-formed bytes never wait.
std::size_t UnfinishedCharacter(const std::byte* bytes, std::size_t size) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t back = 1; back <= std::min<std::size_t>(size, 4); ++back) {
        if ((text[size - back] & 0xC0) != 0x80) {
            const auto sequence = platform::io::utf8::Classify(text + size - back, back);
            return sequence.kind == platform::io::utf8::SequenceKind::Truncated ? back : 0;
        }
    }
    return 0;
}

// Raw enough that the bytes written are the bytes shown: no echo or line
// editing, no output processing (\n stays \n, tabs stay tabs), no signals or
// flow control from control characters.
void MakeRaw(termios& settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY);
    settings.c_iflag |= IUTF8;
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

// Whether `settings` are as raw as MakeRaw makes them; what it leaves alone
// (speeds, the other control characters) may be anything.
bool IsRaw(const termios& settings) {
    termios raw = settings;
    MakeRaw(raw);
    return raw.c_iflag == settings.c_iflag && raw.c_oflag == settings.c_oflag &&
           raw.c_lflag == settings.c_lflag && raw.c_cflag == settings.c_cflag &&
           raw.c_cc[VMIN] == settings.c_cc[VMIN] && raw.c_cc[VTIME] == settings.c_cc[VTIME];
}

}  // namespace

struct StandardStreamCapture::State {
    // Descriptor 1 or 2, and what it led to before the capture.
    struct Target {
        int fd = -1;
        bool wasClosed = false;
        int descriptorFlags = 0;
        int saved = -1;  // a copy of what `fd` led to
        bool redirected = false;
    };

    // A stream and the captured bytes waiting for it, in order. Touched by the
    // drain thread only, while it runs.
    struct Outlet {
        const char* name = "";  // what it takes: "descriptor 1"
        std::shared_ptr<platform::io::Stream> stream;
        std::shared_ptr<PipedMemoryStream> pipe;  // the same stream, when it is a pipe
        std::vector<std::byte> waiting;
        std::size_t waitingFrom = 0;
        // The last bytes of `waiting`: a character still missing bytes.
        std::size_t unfinished = 0;
        bool delivering = true;
        bool lineEnded = true;  // by the last byte the capture gave it

        std::size_t Waiting() const { return waiting.size() - waitingFrom; }
    };

    // A system pipe, or the pseudo-terminal's manager side, drained into an outlet.
    struct Source {
        int readEnd = -1;
        int writeEnd = -1;  // what the descriptors are led to
        std::size_t outlet = 0;
        std::size_t teeTarget = 0;
        // Touched by the drain thread only, while it runs.
        bool open = true;
        bool teeing = true;
    };

    // The pseudo-terminal's manager side, which size setters may outlive.
    struct Terminal {
        std::mutex lock;
        std::shared_ptr<DescriptorCalls> calls;
        int manager = -1;  // -1 once the capture has ended
        // Alive while some setter from TerminalSizeSetter is: a view follows.
        std::weak_ptr<void> follower;
    };

    std::shared_ptr<DescriptorCalls> calls;
    CaptureOptions options;
    pid_t owner = 0;
    std::array<Target, 2> targets;
    std::array<Outlet, 2> outlets;
    std::vector<Source> sources;
    std::shared_ptr<Terminal> terminal;
    // The other side's name, for the drain to restart output there.
    std::string subsidiaryName;
    // The drain thread's, for the terminal: what a child did to it needs undoing.
    bool resumeOutput = false;
    bool checkModes = false;
    Clock::time_point modesChecked;
    int wakeRead = -1;
    int wakeWrite = -1;
    StdoutBuffering buffering = StdoutBuffering::Undecided;
    bool bufferingChanged = false;
    bool termSet = false;
    std::optional<std::string> hostTerm;  // TERM before the capture; none when unset
    pthread_t drain{};
    bool drainRunning = false;
    bool crashTee = false;  // its handlers installed, or some of them
    // The drain thread's, held here rather than on its stack: a forked child,
    // which has no such thread, still finds it owned.
    std::vector<std::byte> block;
    bool noticeGiven = false;

    std::mutex failureLock;
    std::exception_ptr failure;

    mutable std::mutex stopLock;
    bool active = false;

    // The capture that runs, for a process forked from this one.
    static std::atomic<State*> running;
    static void LetGoInAForkedChild();

    void Start();
    // Undoes whatever Start got done; returns the first failure to restore.
    std::exception_ptr Finish();
    // The same in a process forked from the one that started the capture.
    std::exception_ptr FinishInherited();
    std::exception_ptr RemoveCrashTee();
    void OpenTerminal(Source& source);
    void ChooseTerminalType();
    std::exception_ptr RestoreTerminalType();
    static void* DrainThread(void* state);
    void Drain();
    void ReadSource(Source& source, std::span<std::byte> buffer, Clock::time_point& lastHeard);
    void ReadTerminal(Source& source, std::span<std::byte> buffer, Clock::time_point& lastHeard);
    // Undoes what a child did to the terminal's flow and modes; returns the
    // milliseconds until the next look.
    int KeepTerminalFlowing(const Source& source);
    void Deliver(Source& source, const std::byte* data, std::size_t count);
    void Queue(Outlet& outlet, const std::byte* data, std::size_t count);
    // Passes on what waits, never waiting for a pipe; false while bytes still wait
    // (other than a character still missing bytes).
    bool Flush(Outlet& outlet);
    bool FlushAll();
    void EndText(Outlet& outlet);
    void Refused(Outlet& outlet, const StreamTooLongException& error);
    void Record(std::exception_ptr error);
    void MakePipe(int& readEnd, int& writeEnd, int flags);
    int AboveStandard(int fd);
    void MakeNonBlocking(int fd);
    void CloseQuietly(int& fd);
    void CloseDescriptors();
    std::exception_ptr Restore(Target& target);
    std::exception_ptr RestoreAll();
    std::size_t SourceOf(std::size_t target) const { return sources.size() == 1 ? 0 : target; }
};

std::atomic<StandardStreamCapture::State*> StandardStreamCapture::State::running{nullptr};

// A child forked without exec holds copies of every descriptor: with the
// drain's ends among them, the parent's pipes would never end or break while
// it lives, and its writes would fill them and wait for ever once the parent
// stopped reading. Only the copies that restore descriptors 1 and 2 stay.
// Runs in the child straight after fork, where only async-signal-safe calls
// are allowed: close is.
void StandardStreamCapture::State::LetGoInAForkedChild() {
    State* const state = running.load();
    if (state == nullptr) {
        return;
    }
    for (auto& source : state->sources) {
        state->CloseQuietly(source.readEnd);
    }
    CrashTee::Disarm();  // the read ends are gone
    state->CloseQuietly(state->wakeRead);
    state->CloseQuietly(state->wakeWrite);
    if (state->terminal) {
        state->terminal->manager = -1;  // one thread in the child: no lock to take
    }
}

void StandardStreamCapture::State::Start() {
    {
        // Not call_once: a call that throws leaves some implementations' flag
        // taken for good (ThreadSanitizer's among them).
        static std::mutex lock;
        static bool heard = false;
        const std::lock_guard hold(lock);
        if (!heard) {
            const int error = calls->atFork(&State::LetGoInAForkedChild);
            if (error != 0) {
                throw SystemError(Starting, "pthread_atfork", error);
            }
            heard = true;
        }
    }
    owner = calls->getpid();
    // What stdio holds from before the capture belongs where it was going.
    calls->flushStdio();
    for (auto& target : targets) {
        const int flags = calls->fcntl(target.fd, F_GETFD, 0);
        if (flags < 0) {
            if (errno != EBADF) {
                throw SystemError(Starting, "fcntl(F_GETFD)", errno);
            }
            target.wasClosed = true;
            continue;
        }
        target.descriptorFlags = flags;
        target.saved = calls->fcntl(target.fd, F_DUPFD_CLOEXEC, 3);
        if (target.saved < 0) {
            throw SystemError(Starting, "fcntl(F_DUPFD_CLOEXEC)", errno);
        }
    }
    if (options.terminal) {
        auto& source = sources.emplace_back();
        // Passed on to where descriptor 1 led, or 2 when 1 was closed.
        source.teeTarget = targets[0].wasClosed ? 1 : 0;
        OpenTerminal(source);
    } else {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            auto& source = sources.emplace_back();
            source.outlet = i;
            source.teeTarget = i;
            MakePipe(source.readEnd, source.writeEnd, O_CLOEXEC);
            MakeNonBlocking(source.readEnd);
        }
    }
    MakePipe(wakeRead, wakeWrite, O_CLOEXEC);
    if (options.terminal) {
        ChooseTerminalType();
    }
    // Draining starts before the descriptors lead into the pipes, so that
    // nothing written can ever wait for it.
    // A terminal's reads start with a status byte, read into the byte before.
    block.resize(DrainBlock + (options.terminal ? 1 : 0));
    for (auto& outlet : outlets) {
        outlet.waiting.reserve(DrainBlock);  // so that draining allocates nothing, usually
    }
    const int error = calls->startThread(drain, &State::DrainThread, this);
    if (error != 0) {
        throw SystemError(Starting, "pthread_create", error);
    }
    drainRunning = true;
    if (options.tee) {
        // A crash's message is what a user most needs, and it is what the
        // drain thread has had no time for yet.
        std::array<CrashTee::Route, 2> routes{};
        for (std::size_t i = 0; i < sources.size(); ++i) {
            routes[i] = {sources[i].readEnd, targets[sources[i].teeTarget].saved, options.terminal};
        }
        crashTee = true;
        if (CrashTee::Install(*calls, std::span(routes.data(), sources.size())) != 0) {
            throw SystemError(Starting, "sigaction", errno);
        }
    }

    buffering = calls->stdoutBuffering();
    if (buffering != StdoutBuffering::Unbuffered) {
        calls->setStdoutBuffering(StdoutBuffering::LineBuffered);
        bufferingChanged = true;
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (calls->dup2(sources[SourceOf(i)].writeEnd, targets[i].fd) < 0) {
            throw SystemError(Starting, "dup2", errno);
        }
        targets[i].redirected = true;
    }
    // From here on only descriptors 1 and 2 (and children's copies) hold the
    // write ends, so the pipes end when they are restored.
    for (auto& source : sources) {
        CloseQuietly(source.writeEnd);
    }
}

void StandardStreamCapture::State::OpenTerminal(Source& source) {
    // Owned by AboveStandard from the moment it exists: it closes the number either way.
    const int manager = calls->posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (manager < 0) {
        throw SystemError(Starting, "posix_openpt", errno);
    }
    source.readEnd = AboveStandard(manager);
    if (calls->grantpt(source.readEnd) < 0) {
        throw SystemError(Starting, "grantpt", errno);
    }
    if (calls->unlockpt(source.readEnd) < 0) {
        throw SystemError(Starting, "unlockpt", errno);
    }
    std::array<char, 128> name{};
    if (calls->ptsname_r(source.readEnd, name.data(), name.size()) < 0) {
        throw SystemError(Starting, "ptsname_r", errno);
    }
    // No controlling terminal for anyone: the capture is no session's terminal.
    const int subsidiary = calls->open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (subsidiary < 0) {
        throw SystemError(Starting, "open", errno);
    }
    source.writeEnd = AboveStandard(subsidiary);
    termios settings{};
    if (calls->tcgetattr(source.writeEnd, settings) < 0) {
        throw SystemError(Starting, "tcgetattr", errno);
    }
    MakeRaw(settings);
    if (calls->tcsetattr(source.writeEnd, TCSANOW, settings) < 0) {
        throw SystemError(Starting, "tcsetattr", errno);
    }
    // Without it, a child could stop the output for good (tcflow TCOOFF):
    // only the other side can restart it, and the drain hears of the stop.
    if (calls->setPacketMode(source.readEnd) < 0) {
        throw SystemError(Starting, "ioctl(TIOCPKT)", errno);
    }
    subsidiaryName = name.data();
    if (calls->setWindowSize(source.readEnd, StartRows, StartColumns) < 0) {
        throw SystemError(Starting, "ioctl(TIOCSWINSZ)", errno);
    }
    MakeNonBlocking(source.readEnd);
    terminal = std::make_shared<Terminal>();
    terminal->calls = calls;
    terminal->manager = source.readEnd;
}

// The pane is the terminal now, whatever the host was started in: children
// get the type the pane interprets.
void StandardStreamCapture::State::ChooseTerminalType() {
    const char* const term = calls->getenv("TERM");
    hostTerm = term == nullptr ? std::nullopt : std::optional<std::string>(term);
    if (calls->setenv("TERM", TerminalType) < 0) {
        throw SystemError(Starting, "setenv", errno);
    }
    termSet = true;
}

std::exception_ptr StandardStreamCapture::State::RestoreTerminalType() {
    if (!termSet) {
        return nullptr;
    }
    termSet = false;
    const char* const term = calls->getenv("TERM");
    if (term == nullptr || std::strcmp(term, TerminalType) != 0) {
        return nullptr;  // the host has set a type of its own meanwhile
    }
    if (hostTerm ? calls->setenv("TERM", hostTerm->c_str()) < 0 : calls->unsetenv("TERM") < 0) {
        return std::make_exception_ptr(
            SystemError("could not restore TERM", hostTerm ? "setenv" : "unsetenv", errno));
    }
    return nullptr;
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

void StandardStreamCapture::State::MakeNonBlocking(int fd) {
    const int status = calls->fcntl(fd, F_GETFL, 0);
    if (status < 0) {
        throw SystemError(Starting, "fcntl(F_GETFL)", errno);
    }
    if (calls->fcntl(fd, F_SETFL, status | O_NONBLOCK) < 0) {
        throw SystemError(Starting, "fcntl(F_SETFL)", errno);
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

std::exception_ptr StandardStreamCapture::State::Restore(Target& target) {
    if (!target.redirected) {
        return nullptr;
    }
    if (target.wasClosed) {
        calls->close(target.fd);
        target.redirected = false;
        return nullptr;
    }
    int result = -1;
    // dup2 may be interrupted, and Linux reports EBUSY while another thread
    // is opening a descriptor at the same moment: both pass.
    for (int attempt = 0; attempt < 100; ++attempt) {
        result = calls->dup2(target.saved, target.fd);
        if (result >= 0 || (errno != EINTR && errno != EBUSY)) {
            break;
        }
    }
    const char* const doing = target.fd == StandardOutput ? "could not restore descriptor 1"
                                                          : "could not restore descriptor 2";
    if (result < 0) {
        return std::make_exception_ptr(SystemError(doing, "dup2", errno));
    }
    target.redirected = false;
    if ((target.descriptorFlags & FD_CLOEXEC) != 0 &&
        calls->fcntl(target.fd, F_SETFD, target.descriptorFlags) < 0) {
        return std::make_exception_ptr(SystemError(doing, "fcntl(F_SETFD)", errno));
    }
    return nullptr;
}

std::exception_ptr StandardStreamCapture::State::RestoreAll() {
    std::exception_ptr first;
    // Text still in stdio was written while captured.
    calls->flushStdio();
    for (auto& target : targets) {
        auto error = Restore(target);
        if (error && !first) {
            first = error;
        }
    }
    if (bufferingChanged) {
        calls->setStdoutBuffering(buffering);
        bufferingChanged = false;
    }
    auto error = RestoreTerminalType();
    if (error && !first) {
        first = error;
    }
    return first;
}

// A descriptor that could not be restored still leads into its pipe: keeping
// the pipe open spares writers SIGPIPE. A terminal is closed all the same: its
// writers get EIO, and one that nobody reads would fill and make them wait.
void StandardStreamCapture::State::CloseDescriptors() {
    if (terminal) {
        const std::lock_guard lock(terminal->lock);
        terminal->manager = -1;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto& source = sources[i];
        CloseQuietly(source.writeEnd);
        if (terminal || !targets[i].redirected) {
            CloseQuietly(source.readEnd);
        }
    }
    for (auto& target : targets) {
        if (!target.redirected) {
            CloseQuietly(target.saved);
        }
    }
    CloseQuietly(wakeWrite);
    CloseQuietly(wakeRead);
}

std::exception_ptr StandardStreamCapture::State::RemoveCrashTee() {
    if (!crashTee) {
        return nullptr;
    }
    crashTee = false;
    const int signal = CrashTee::Remove(*calls);
    if (signal == 0) {
        return nullptr;
    }
    const std::string doing = std::string("could not restore the handler of ") +
                              CrashTee::Name(signal) + " the tee had replaced";
    return std::make_exception_ptr(SystemError(doing.c_str(), "sigaction", errno));
}

std::exception_ptr StandardStreamCapture::State::Finish() {
    // Before any descriptor a handler uses is closed.
    const std::exception_ptr handlerFailure = RemoveCrashTee();
    std::exception_ptr restoreFailure = RestoreAll();
    if (!restoreFailure) {
        restoreFailure = handlerFailure;
    }
    for (auto& source : sources) {
        CloseQuietly(source.writeEnd);
    }
    if (drainRunning) {
        // The end of the wake-up pipe wakes the drain thread (forked children
        // have let go of their copies, and exec'd ones never had any).
        CloseQuietly(wakeWrite);
        calls->joinThread(drain);
        drainRunning = false;
    }
    CloseDescriptors();
    return restoreFailure;
}

// The drain thread is the parent's: the child neither joins it nor delivers
// what the parent's thread will (the descriptors still lead into the parent's
// pipes until restored here).
std::exception_ptr StandardStreamCapture::State::FinishInherited() {
    const std::exception_ptr handlerFailure = RemoveCrashTee();
    std::exception_ptr restoreFailure = RestoreAll();
    if (!restoreFailure) {
        restoreFailure = handlerFailure;
    }
    drainRunning = false;
    CloseDescriptors();
    return restoreFailure;
}

void* StandardStreamCapture::State::DrainThread(void* state) {
    static_cast<State*>(state)->Drain();
    return nullptr;
}

void StandardStreamCapture::State::Drain() {
    bool ending = false;
    Clock::time_point endBy;
    Clock::time_point lastHeard = Clock::now();
    std::array<pollfd, 3> fds{};
    const std::size_t wake = sources.size();
    for (;;) {
        const bool waiting = !FlushAll();
        bool anyOpen = false;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const auto& source = sources[i];
            // Always drained, however much waits for its pipe: the thread
            // holding the pipe may be the one waiting for this descriptor (a
            // signal handler's write), and it lets go only once drained.
            fds[i] = pollfd{source.open ? source.readEnd : -1, POLLIN, 0};
            anyOpen = anyOpen || source.open;
        }
        if (!anyOpen) {
            break;
        }
        fds[wake] = pollfd{ending ? -1 : wakeRead, POLLIN, 0};
        int timeout = -1;
        if (ending) {
            const auto now = Clock::now();
            const auto left = std::min(endBy, lastHeard + Quiet) - now;
            if (left <= Clock::duration::zero()) {
                break;  // quiet while ending: only others hold the pipes now
            }
            timeout = static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
        } else if (terminal) {
            timeout = KeepTerminalFlowing(sources[0]);
        }
        if (waiting) {
            timeout = timeout < 0 ? RetryMilliseconds : std::min(timeout, RetryMilliseconds);
        }
        const int ready = calls->poll(fds.data(), wake + 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            Record(std::make_exception_ptr(SystemError(Capturing, "poll", errno)));
            break;
        }
        if (ready == 0) {
            continue;
        }
        if (fds[wake].revents != 0) {
            ending = true;
            lastHeard = Clock::now();
            endBy = lastHeard + LongestEnd;
        }
        bool held = false;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            // A dying thread's handler passes the bytes on itself. (The
            // options, not `crashTee`: that is the owner's, cleared while this
            // thread still runs.)
            if (options.tee && !CrashTee::BeginRead()) {
                held = true;
                continue;
            }
            if (terminal) {
                ReadTerminal(sources[i], block, lastHeard);
            } else {
                ReadSource(sources[i], block, lastHeard);
            }
            if (options.tee) {
                CrashTee::EndRead();
            }
        }
        if (held) {
            std::this_thread::sleep_for(milliseconds(RetryMilliseconds));
        }
    }
    // The end of the capture ends the text, as a writer's Close does.
    for (auto& outlet : outlets) {
        EndText(outlet);
    }
    const auto deliverBy = Clock::now() + LongestEnd;
    while (!FlushAll() && Clock::now() < deliverBy) {
        std::this_thread::sleep_for(milliseconds(RetryMilliseconds));
    }
    for (auto& outlet : outlets) {
        if (outlet.Waiting() > 0) {
            Record(std::make_exception_ptr(
                IOException(std::string("the stream for ") + outlet.name +
                            " was held by another thread until the capture had ended: the last " +
                            std::to_string(outlet.Waiting()) + " bytes captured were dropped")));
        }
    }
}

void StandardStreamCapture::State::ReadSource(Source& source, std::span<std::byte> buffer,
                                              Clock::time_point& lastHeard) {
    // A pipe gives all it holds at once.
    const ssize_t got = calls->read(source.readEnd, buffer.data(), buffer.size());
    if (got > 0) {
        lastHeard = Clock::now();
        Deliver(source, buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0) {
        source.open = false;  // every writer has let go
    } else if (errno != EINTR && errno != EAGAIN) {
        Record(std::make_exception_ptr(SystemError(Capturing, "read", errno)));
        source.open = false;
    }
}

void StandardStreamCapture::State::ReadTerminal(Source& source, std::span<std::byte> buffer,
                                                Clock::time_point& lastHeard) {
    // A terminal gives a few KiB a read however much waits, so it is read
    // until it has no more or the block is full, and the block goes on in one
    // delivery. Each read starts with a status byte (packet mode): read onto
    // the last byte so far, kept aside, so that the bytes stay in one run
    // from buffer[1] on. A status other than data comes alone.
    std::size_t filled = 0;
    while (filled + 1 < buffer.size()) {
        std::byte* const at = buffer.data() + filled;
        const std::byte kept = *at;
        const ssize_t got = calls->read(source.readEnd, at, buffer.size() - filled);
        const int error = errno;
        const auto status = static_cast<int>(*at);
        *at = kept;
        if (got > 0) {
            if (status == TIOCPKT_DATA) {
                filled += static_cast<std::size_t>(got) - 1;
            } else {
                resumeOutput = resumeOutput || (status & TIOCPKT_STOP) != 0;
                checkModes = true;
            }
            continue;
        }
        if (got == 0 || error == EIO) {
            source.open = false;  // every writer has let go: the terminal hung up
        } else if (error != EINTR && error != EAGAIN) {
            Record(std::make_exception_ptr(SystemError(Capturing, "read", error)));
            source.open = false;
        }
        break;
    }
    if (filled > 0) {
        lastHeard = Clock::now();
        Deliver(source, buffer.data() + 1, filled);
    }
}

// A terminal user presses Ctrl+Q; the pane has no such key, and a stopped
// terminal would make every later write to descriptors 1 and 2 wait for ever.
// Undone here: output stopped by tcflow (which only the stopped side can
// restart, hence a descriptor of its own for a moment), and the modes the
// capture needs (a child's `stty sane` would turn \n into \r\n and let ^S
// stop the output). The system reports stops and changes of flow control at
// once; other changes of modes are found by looking, which costs one ioctl.
// This is the capture's own terminal only: a program run in a terminal of its
// own keeps the modes it sets.
int StandardStreamCapture::State::KeepTerminalFlowing(const Source& source) {
    const auto now = Clock::now();
    if (resumeOutput) {
        resumeOutput = false;
        const int subsidiary = calls->open(subsidiaryName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (subsidiary < 0) {
            Record(std::make_exception_ptr(SystemError(Resuming, "open", errno)));
        } else {
            if (calls->tcflow(subsidiary, TCOON) < 0) {
                Record(std::make_exception_ptr(SystemError(Resuming, "tcflow", errno)));
            }
            calls->close(subsidiary);
        }
    }
    if (checkModes || now - modesChecked >= ModesEvery) {
        checkModes = false;
        modesChecked = now;
        // On Linux the manager side reads and sets the other side's modes.
        termios settings{};
        if (calls->tcgetattr(source.readEnd, settings) < 0) {
            Record(std::make_exception_ptr(SystemError(KeepingRaw, "tcgetattr", errno)));
        } else if (!IsRaw(settings)) {
            // Turning IXON off also restarts output that ^S had stopped.
            MakeRaw(settings);
            if (calls->tcsetattr(source.readEnd, TCSANOW, settings) < 0) {
                Record(std::make_exception_ptr(SystemError(KeepingRaw, "tcsetattr", errno)));
            }
        }
    }
    const auto left = modesChecked + ModesEvery - now;
    return static_cast<int>(
        std::max<std::int64_t>(1, std::chrono::ceil<milliseconds>(left).count()));
}

void StandardStreamCapture::State::Deliver(Source& source, const std::byte* data,
                                           std::size_t count) {
    // Passed on first: a stream of the host's whose Write waits (for a lock
    // a crashing thread holds) must not keep the bytes from the original.
    const auto& target = targets[source.teeTarget];
    if (options.tee && source.teeing && target.saved >= 0) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t wrote = calls->write(target.saved, data + done, count - done);
            if (wrote >= 0) {
                done += static_cast<std::size_t>(wrote);
            } else if (errno != EINTR) {
                Record(std::make_exception_ptr(SystemError(
                    target.fd == StandardOutput ? "could not pass the capture on to descriptor 1"
                                                : "could not pass the capture on to descriptor 2",
                    "write", errno)));
                source.teeing = false;
                break;
            }
        }
    }
    Queue(outlets[source.outlet], data, count);
    Flush(outlets[source.outlet]);
}

void StandardStreamCapture::State::Queue(Outlet& outlet, const std::byte* data, std::size_t count) {
    if (!outlet.delivering) {
        return;  // refused before: dropped, and said so then
    }
    if (outlet.waitingFrom == outlet.waiting.size()) {
        outlet.waiting.clear();
        outlet.waitingFrom = 0;
    }
    outlet.waiting.insert(outlet.waiting.end(), data, data + count);
    outlet.lineEnded = data[count - 1] == std::byte{'\n'};
    outlet.unfinished =
        UnfinishedCharacter(outlet.waiting.data() + outlet.waitingFrom, outlet.Waiting());
}

bool StandardStreamCapture::State::Flush(Outlet& outlet) {
    while (outlet.delivering && outlet.Waiting() > outlet.unfinished) {
        const std::size_t count = std::min(outlet.Waiting() - outlet.unfinished, LargestWrite);
        const std::span<const std::byte> bytes(outlet.waiting.data() + outlet.waitingFrom, count);
        try {
            if (outlet.pipe) {
                if (!outlet.pipe->tryWrite(bytes, 0, static_cast<int>(count))) {
                    return false;
                }
            } else {
                outlet.stream->Write(bytes, 0, static_cast<int>(count));
            }
        } catch (const StreamTooLongException& error) {
            Refused(outlet, error);
            break;
        } catch (...) {
            // Draining goes on regardless, or the program would wait once the
            // system's pipe is full.
            Record(std::current_exception());
            outlet.delivering = false;
            break;
        }
        outlet.waitingFrom += count;
    }
    if (!outlet.delivering) {
        outlet.waiting.clear();
        outlet.waitingFrom = 0;
        outlet.unfinished = 0;
        return true;
    }
    // What waits moves to the front, where it is cheap to add to; a buffer
    // grown while a pipe was held long goes back to its usual size.
    if (outlet.waitingFrom > 0 && outlet.waitingFrom >= outlet.Waiting()) {
        outlet.waiting.erase(
            outlet.waiting.begin(),
            outlet.waiting.begin() + static_cast<std::ptrdiff_t>(outlet.waitingFrom));
        outlet.waitingFrom = 0;
        if (outlet.waiting.capacity() > 4 * DrainBlock && outlet.waiting.size() < DrainBlock) {
            outlet.waiting.shrink_to_fit();
        }
    }
    return outlet.Waiting() == outlet.unfinished;
}

bool StandardStreamCapture::State::FlushAll() {
    bool done = true;
    for (auto& outlet : outlets) {
        done = Flush(outlet) && done;
    }
    return done;
}

void StandardStreamCapture::State::EndText(Outlet& outlet) {
    if (outlet.unfinished == 0) {
        return;
    }
    outlet.waiting.resize(outlet.waiting.size() - outlet.unfinished);
    outlet.unfinished = 0;
    const std::string_view replacement = platform::io::utf8::Replacement;
    const auto* bytes = reinterpret_cast<const std::byte*>(replacement.data());
    outlet.waiting.insert(outlet.waiting.end(), bytes, bytes + replacement.size());
}

// A stream that is full stays full: what it would have got is dropped from
// here on, and the other stream says so once. Stop reports what could be said
// nowhere: a stream that is both, a second stream full, or a notice refused.
void StandardStreamCapture::State::Refused(Outlet& outlet, const StreamTooLongException& error) {
    outlet.delivering = false;
    Outlet& other = &outlet == &outlets[0] ? outlets[1] : outlets[0];
    if (noticeGiven || other.stream == outlet.stream || !other.delivering) {
        Record(std::make_exception_ptr(error));
        return;
    }
    noticeGiven = true;
    // On a line of its own, as far as the capture knows the stream.
    const std::string notice =
        std::string(other.lineEnded ? "" : "\n") + "IoPane capture: the stream for " + outlet.name +
        " is full, so what is written there from now on is dropped (" + error.what() +
        "). To capture for longer, let the window release the output it "
        "has shown.\n";
    // Before a character still missing bytes, so as not to split it.
    const auto* bytes = reinterpret_cast<const std::byte*>(notice.data());
    const auto at = other.waiting.end() - static_cast<std::ptrdiff_t>(other.unfinished);
    other.waiting.insert(at, bytes, bytes + notice.size());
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
    : StandardStreamCapture(std::move(output), std::move(error), nullptr, nullptr, options,
                            std::make_shared<DescriptorCalls>()) {}

StandardStreamCapture::StandardStreamCapture(const std::shared_ptr<PipedMemoryStream>& output,
                                             const std::shared_ptr<PipedMemoryStream>& error,
                                             CaptureOptions options)
    : StandardStreamCapture(output, error, output, error, options,
                            std::make_shared<DescriptorCalls>()) {}

StandardStreamCapture::StandardStreamCapture(std::shared_ptr<platform::io::Stream> output,
                                             std::shared_ptr<platform::io::Stream> error,
                                             std::shared_ptr<PipedMemoryStream> outputPipe,
                                             std::shared_ptr<PipedMemoryStream> errorPipe,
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
    state_->targets[0].fd = StandardOutput;
    state_->targets[1].fd = StandardError;
    state_->outlets[0].name = options.terminal ? "descriptors 1 and 2" : "descriptor 1";
    state_->outlets[0].stream = std::move(output);
    state_->outlets[0].pipe = std::move(outputPipe);
    state_->outlets[1].name = "descriptor 2";
    state_->outlets[1].stream = std::move(error);
    state_->outlets[1].pipe = std::move(errorPipe);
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
    State::running = state_.get();
}

StandardStreamCapture::~StandardStreamCapture() {
    try {
        Stop();
    } catch (...) {
        // A destructor reports nothing; Stop is there for whoever wants to know.
    }
}

void StandardStreamCapture::Stop() {
    // A forked child has one thread: no lock another thread held at the fork.
    if (state_->calls->getpid() != state_->owner) {
        if (!state_->active) {
            return;
        }
        state_->active = false;
        State::running = nullptr;
        captureActive = false;
        const std::exception_ptr restoreFailure = state_->FinishInherited();
        if (restoreFailure) {
            std::rethrow_exception(restoreFailure);
        }
        return;
    }
    const std::lock_guard lock(state_->stopLock);
    if (!state_->active) {
        return;
    }
    state_->active = false;
    State::running = nullptr;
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

namespace {

void CheckTerminal(const CaptureOptions& options, const char* call) {
    if (!options.terminal) {
        throw platform::InvalidOperationException(
            std::string("StandardStreamCapture::") + call +
            ": this capture leads into pipes, which have no size; only a terminal capture "
            "(CaptureOptions::terminal) has one");
    }
}

}  // namespace

namespace {

void CheckSize(int rows, int columns) {
    for (const auto& [name, count] : {std::pair{"rows", rows}, std::pair{"columns", columns}}) {
        if (count < 1 || count > LargestSize) {
            throw platform::ArgumentOutOfRangeException(
                name, std::string("StandardStreamCapture::SetTerminalSize: ") + name + " is " +
                          std::to_string(count) + "; a terminal has 1 to 65535");
        }
    }
}

void Resize(DescriptorCalls& calls, int manager, int rows, int columns) {
    if (calls.setWindowSize(manager, static_cast<unsigned short>(rows),
                            static_cast<unsigned short>(columns)) < 0) {
        throw SystemError("could not set the terminal's size", "ioctl(TIOCSWINSZ)", errno);
    }
}

}  // namespace

void StandardStreamCapture::SetTerminalSize(int rows, int columns) {
    CheckTerminal(state_->options, "SetTerminalSize");
    CheckSize(rows, columns);
    auto& terminal = *state_->terminal;
    const std::lock_guard lock(terminal.lock);
    if (terminal.manager < 0) {
        return;  // the capture has ended
    }
    // Two owners of one size would undo each other at every resize.
    if (!terminal.follower.expired()) {
        throw platform::InvalidOperationException(
            "StandardStreamCapture::SetTerminalSize: a view follows this terminal's size "
            "(TerminalSizeSetter, as the window's capture does), and its size wins; resize the "
            "view instead");
    }
    Resize(*terminal.calls, terminal.manager, rows, columns);
}

std::function<void(int rows, int columns)> StandardStreamCapture::TerminalSizeSetter() const {
    CheckTerminal(state_->options, "TerminalSizeSetter");
    auto following = std::make_shared<bool>(true);
    {
        const std::lock_guard lock(state_->terminal->lock);
        state_->terminal->follower = following;
    }
    return [terminal = state_->terminal, following](int rows, int columns) {
        CheckSize(rows, columns);
        const std::lock_guard lock(terminal->lock);
        if (terminal->manager < 0) {
            return;  // the capture has ended
        }
        Resize(*terminal->calls, terminal->manager, rows, columns);
    };
}

}  // namespace IoPane
