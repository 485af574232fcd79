// SPDX-License-Identifier: MIT
#include "run/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"
#include "run/internal/ProcessCalls.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace IoPane {

namespace {

using Clock = std::chrono::steady_clock;
using platform::ArgumentException;
using platform::ArgumentNullException;
using platform::ArgumentOutOfRangeException;
using platform::InvalidOperationException;
using platform::io::IOException;
using std::chrono::milliseconds;

constexpr std::size_t ReadBlock = std::size_t{64} * 1024;
constexpr std::size_t LargestWrite = std::size_t{1} << 20;
constexpr int RetryMilliseconds = 1;
// After the program has been reaped: what still holds the terminal or the
// pipes (a job it left behind) is read while it writes, up to the longest end.
constexpr milliseconds Quiet{100};
constexpr milliseconds LongestEnd{1000};
constexpr int UnknownStatus = 255;
// Input the program has not read yet, at most; more is refused, not dropped
// silently, so that a program that never reads cannot make the run grow. Far
// above what anyone types, so that a host feeding a file to a program that
// reads it is not refused whenever the program falls a little behind.
constexpr std::size_t LargestPendingInput = std::size_t{16} << 20;

const char* const Starting = "could not start the program";

IOException SystemError(const char* call, int error) {
    return IOException(std::string(Starting) + ": " + call + " failed: " + std::strerror(error));
}

// A descriptor the run owns, closed through the seam.
class Descriptor {
public:
    explicit Descriptor(ProcessCalls& calls) : calls_(&calls) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }

    int Get() const { return fd_; }
    void Set(int fd) {
        Reset();
        fd_ = fd;
    }
    int Release() { return std::exchange(fd_, -1); }
    void Reset() {
        if (fd_ >= 0) {
            calls_->close(fd_);
            fd_ = -1;
        }
    }

private:
    ProcessCalls* calls_;
    int fd_ = -1;
};

void CheckSize(const char* name, int count) {
    if (count < 1 || count > 65535) {
        throw ArgumentOutOfRangeException(name, std::string("the terminal's ") + name +
                                                    " must be 1 to 65535, not " +
                                                    std::to_string(count));
    }
}

void CheckNoNul(const std::string& text, const std::string& what) {
    if (text.find('\0') != std::string::npos) {
        throw ArgumentException("options", what + " holds a NUL character");
    }
}

void CheckOptions(const RunOptions& options) {
    if (options.command.empty()) {
        throw ArgumentException("options", "the command is empty: it needs at least the program");
    }
    if (options.command.front().empty()) {
        throw ArgumentException("options", "the command's program name is empty");
    }
    for (const auto& argument : options.command) {
        CheckNoNul(argument, "an argument of the command");
    }
    CheckNoNul(options.workingDirectory, "the working directory");
    CheckNoNul(options.term, "the terminal type");
    for (const auto& [name, value] : options.environment) {
        if (name.empty() || name.find('=') != std::string::npos) {
            throw ArgumentException(
                "options", "the environment variable name \"" + name + "\" is empty or holds '='");
        }
        CheckNoNul(name, "an environment variable's name");
        if (value) {
            CheckNoNul(*value, "the value of environment variable " + name);
        }
    }
    if (options.mode == RunOptions::Mode::Terminal) {
        CheckSize("rows", options.rows);
        CheckSize("columns", options.columns);
    }
    if (options.grace.count() < 0) {
        throw ArgumentOutOfRangeException("options", "the grace period must not be negative, not " +
                                                         std::to_string(options.grace.count()) +
                                                         " ms");
    }
}

// The program's environment: the host's, as it is now, with the changes.
std::vector<std::string> ProgramEnvironment(const RunOptions& options) {
    std::map<std::string, std::string> variables;
    std::vector<std::string> order;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        std::string name(text.substr(0, equals));
        if (variables.emplace(name, std::string(text.substr(equals + 1))).second) {
            order.push_back(std::move(name));
        }
    }
    auto set = [&](const std::string& name, const std::optional<std::string>& value) {
        if (!value) {
            variables.erase(name);
        } else if (variables.insert_or_assign(name, *value).second) {
            order.push_back(name);
        }
    };
    if (options.mode == RunOptions::Mode::Terminal && !options.environment.contains("TERM")) {
        set("TERM", options.term);
    }
    for (const auto& [name, value] : options.environment) {
        set(name, value);
    }
    std::vector<std::string> result;
    for (const auto& name : order) {
        const auto found = variables.find(name);
        if (found != variables.end()) {
            result.push_back(name + "=" + found->second);
        }
    }
    return result;
}

// Where execve may find the program: itself when it names a path, otherwise
// each folder of the program's PATH in turn (an empty entry is the working
// directory, as in shells).
std::vector<std::string> Candidates(const std::string& program,
                                    const std::vector<std::string>& environment) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    std::string path = "/bin:/usr/bin";
    for (const auto& entry : environment) {
        if (entry.starts_with("PATH=")) {
            path = entry.substr(5);
        }
    }
    std::vector<std::string> candidates;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = path.find(':', from);
        std::string folder = path.substr(from, colon == std::string::npos ? colon : colon - from);
        candidates.push_back(folder.empty() ? program : folder.append("/").append(program));
        if (colon == std::string::npos) {
            return candidates;
        }
        from = colon + 1;
    }
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// What a command that could not start says, as a shell would.
std::string FailureMessage(const RunOptions& options, const ChildFailure& failure) {
    const std::string program = options.shell ? "/bin/sh" : options.command.front();
    std::string text;
    if (failure.stage == ChildFailure::WorkingDirectory) {
        text = "cannot change to the working directory " + options.workingDirectory + ": " +
               std::strerror(failure.error);
    } else if (failure.stage != ChildFailure::Exec) {
        text = std::string("could not prepare the program's descriptors: ") +
               std::strerror(failure.error);
    } else if ((failure.error == ENOENT || failure.error == ENOTDIR) &&
               program.find('/') == std::string::npos) {
        text = program + ": command not found";
    } else {
        int error = failure.error;
        if (error == EACCES) {
            // execve says EACCES for a directory; shells say what it is.
            std::filesystem::path path(program);
            if (path.is_relative() && !options.workingDirectory.empty()) {
                path = std::filesystem::path(options.workingDirectory) / path;
            }
            std::error_code ignored;
            if (std::filesystem::is_directory(path, ignored)) {
                error = EISDIR;
            }
        }
        text = program + ": " + std::strerror(error);
    }
    return (options.messageName.empty() ? "" : options.messageName + ": ") + text + "\n";
}

}  // namespace

int RunStatus::ShellStatus() const noexcept {
    return exited ? exitCode : 128 + signal;
}

struct ProgramRun::State {
    // Bytes for one of the window's pipes, in order. Touched by the run's
    // thread only.
    struct Outlet {
        std::shared_ptr<PipedMemoryStream> pipe;
        std::vector<std::byte> waiting;
        std::size_t from = 0;

        std::size_t Waiting() const { return waiting.size() - from; }
    };
    // A descriptor of the program's output, read into an outlet.
    struct Source {
        int fd = -1;
        std::size_t outlet = 0;
        bool open = true;
    };

    RunOptions options;
    std::shared_ptr<ProcessCalls> calls;
    std::array<Outlet, 2> outlets;

    mutable std::mutex lock;
    std::condition_variable endedChanged;
    std::function<void(std::function<void()>)> post;
    std::function<void(const RunStatus&)> exited;
    bool started = false;
    bool starting = false;  // a Start under way, which sets everything below
    std::atomic<int> pid{0};
    int pidfd = -1;
    // The terminal's manager side, or -1: with pipes, and once the run has ended.
    int terminal = -1;
    int input = -1;           // where input goes: the terminal, or the input pipe
    bool inputOwned = false;  // a pipe of its own, closed apart from the terminal
    std::vector<Source> sources;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string pendingInput;
    bool closeInput = false;
    bool reaped = false;
    bool destroying = false;
    bool hungUp = false;  // SIGHUP sent; Stop's steps follow a grace period on
    // Input is being refused, said once until some input is taken again; the
    // run's thread, which owns the outlets, says it as often as asked.
    bool refusingInput = false;
    int refusalsToTell = 0;
    int stopStep = 0;  // the signals sent: 1 SIGINT, 2 SIGTERM, 3 SIGKILL
    Clock::time_point nextStep;
    Clock::time_point startedAt;
    std::optional<RunStatus> status;
    std::string startMessage;  // why the command could not start
    pthread_t thread{};
    std::atomic<bool> threadRunning{false};
    std::thread::id threadId;

    State(RunOptions runOptions, std::shared_ptr<PipedMemoryStream> output,
          std::shared_ptr<PipedMemoryStream> error, std::shared_ptr<ProcessCalls> processCalls)
        : options(std::move(runOptions)), calls(std::move(processCalls)) {
        outlets[0].pipe = std::move(output);
        outlets[1].pipe = std::move(error);
    }

    // Keeps the state for the thread until it has taken it over.
    std::shared_ptr<State> keepAlive;
    std::optional<RunStatus> reapedStatus;

    void Start(const std::shared_ptr<State>& self);
    void CloseAllLocked();
    void WakeLocked();
    // Under `lock`: the next signal of Stop, to the group while it is unreaped.
    void StepLocked();
    // Under `lock`: SIGHUP as a closed terminal gives it, Stop's steps after.
    void HangupLocked();
    void SignalLocked(int signal);
    static void* ThreadMain(void* state);
    void Run();
    // Reaps the program once it has ended; false while it runs.
    bool Reap();
    void ReadSource(Source& source, std::span<std::byte> block, Clock::time_point& lastHeard);
    void WriteInput();
    void Queue(Outlet& outlet, const std::byte* data, std::size_t count);
    bool Flush(Outlet& outlet);
    bool FlushAll();
    void Finish();
};

void ProgramRun::State::Start(const std::shared_ptr<State>& self) {
    CheckOptions(options);
    const bool underTerminal = options.mode == RunOptions::Mode::Terminal;

    std::vector<std::string> environment = ProgramEnvironment(options);
    std::vector<std::string> arguments = options.command;
    std::vector<std::string> candidates;
    if (options.shell) {
        arguments.insert(arguments.begin(), {"/bin/sh", "-c"});
        arguments.insert(arguments.begin() + 3, "sh");
        candidates = {"/bin/sh"};
    } else {
        candidates = Candidates(arguments.front(), environment);
    }
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    ChildPlan plan;
    for (const auto& candidate : candidates) {
        plan.candidates.push_back(candidate.c_str());
    }
    plan.argv = argv.data();
    plan.envp = envp.data();
    if (!options.workingDirectory.empty()) {
        plan.workingDirectory = options.workingDirectory.c_str();
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        plan.descriptorLimit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    }

    ProcessCalls& system = *calls;
    // Descriptors the child takes over must be above 2: see RunChild.
    auto aboveStandard = [&](Descriptor& descriptor) {
        if (descriptor.Get() >= 0 && descriptor.Get() < 3) {
            const int moved = system.fcntl(descriptor.Get(), F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                throw SystemError("fcntl(F_DUPFD_CLOEXEC)", errno);
            }
            descriptor.Set(moved);
        }
    };
    auto makePipe = [&](Descriptor& readEnd, Descriptor& writeEnd) {
        std::array<int, 2> fds{-1, -1};
        if (system.pipe2(fds, O_CLOEXEC) != 0) {
            throw SystemError("pipe2", errno);
        }
        readEnd.Set(fds[0]);
        writeEnd.Set(fds[1]);
    };
    auto nonBlocking = [&](const Descriptor& descriptor) {
        const int flags = system.fcntl(descriptor.Get(), F_GETFL, 0);
        if (flags < 0 || system.fcntl(descriptor.Get(), F_SETFL, flags | O_NONBLOCK) < 0) {
            throw SystemError("fcntl(F_SETFL)", errno);
        }
    };

    Descriptor manager(system);
    Descriptor other(system);  // the terminal's other side, the child's
    std::array<Descriptor, 3> childEnds{Descriptor(system), Descriptor(system), Descriptor(system)};
    std::array<Descriptor, 3> ourEnds{Descriptor(system), Descriptor(system), Descriptor(system)};
    if (underTerminal) {
        manager.Set(system.posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (manager.Get() < 0) {
            throw SystemError("posix_openpt", errno);
        }
        if (system.grantpt(manager.Get()) != 0) {
            throw SystemError("grantpt", errno);
        }
        if (system.unlockpt(manager.Get()) != 0) {
            throw SystemError("unlockpt", errno);
        }
        std::array<char, 128> name{};
        if (system.ptsname_r(manager.Get(), name.data(), name.size()) != 0) {
            throw SystemError("ptsname_r", errno);
        }
        other.Set(system.open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (other.Get() < 0) {
            throw SystemError("open", errno);
        }
        aboveStandard(other);
        // A fresh terminal's settings are a terminal's usual ones; UTF-8 lets
        // its line editing erase a whole character.
        termios settings{};
        if (system.tcgetattr(other.Get(), settings) != 0) {
            throw SystemError("tcgetattr", errno);
        }
#ifdef IUTF8
        settings.c_iflag |= IUTF8;
#endif
        if (system.tcsetattr(other.Get(), TCSANOW, settings) != 0) {
            throw SystemError("tcsetattr", errno);
        }
        if (system.setWindowSize(manager.Get(), static_cast<unsigned short>(options.rows),
                                 static_cast<unsigned short>(options.columns)) != 0) {
            throw SystemError("ioctl(TIOCSWINSZ)", errno);
        }
        plan.terminal = other.Get();
    } else {
        makePipe(childEnds[0], ourEnds[0]);
        makePipe(ourEnds[1], childEnds[1]);
        makePipe(ourEnds[2], childEnds[2]);
        for (std::size_t i = 0; i < 3; ++i) {
            aboveStandard(childEnds[i]);
            plan.standard[i] = childEnds[i].Get();
        }
    }
    Descriptor reportRead(system);
    Descriptor reportWrite(system);
    makePipe(reportRead, reportWrite);
    aboveStandard(reportWrite);
    plan.report = reportWrite.Get();
    Descriptor wakeReadEnd(system);
    Descriptor wakeWriteEnd(system);
    makePipe(wakeReadEnd, wakeWriteEnd);
    nonBlocking(wakeReadEnd);
    nonBlocking(wakeWriteEnd);
    if (underTerminal) {
        nonBlocking(manager);
    } else {
        for (auto& end : ourEnds) {
            nonBlocking(end);
        }
    }

    int processFd = -1;
    const Clock::time_point startTime = Clock::now();
    const pid_t child = system.spawn(plan, processFd);
    if (child < 0) {
        throw SystemError("fork", errno);
    }
    Descriptor process(system);
    process.Set(processFd);
    // Only the child holds its ends now, so that their end is its end.
    other.Reset();
    for (auto& end : childEnds) {
        end.Reset();
    }
    reportWrite.Reset();
    ChildFailure failure;
    std::size_t got = 0;
    while (got < sizeof failure) {
        const ssize_t n = system.read(reportRead.Get(), reinterpret_cast<char*>(&failure) + got,
                                      sizeof failure - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    if (got == sizeof failure) {
        startMessage = FailureMessage(options, failure);
    }

    const std::lock_guard hold(lock);
    // From here on the state owns everything, and its thread ends it.
    pid = child;
    pidfd = process.Release();
    startedAt = startTime;
    if (underTerminal) {
        terminal = manager.Release();
        input = terminal;
        sources.push_back(Source{terminal, 0, true});
    } else {
        input = ourEnds[0].Release();
        inputOwned = true;
        sources.push_back(Source{ourEnds[1].Release(), 0, true});
        sources.push_back(Source{ourEnds[2].Release(), 1, true});
    }
    wakeRead = wakeReadEnd.Release();
    wakeWrite = wakeWriteEnd.Release();
    keepAlive = self;
    const int error = system.startThread(thread, &State::ThreadMain, this);
    if (error != 0) {
        keepAlive.reset();
        // Nothing may stay behind: the child goes, reaped here.
        system.signalGroup(child, SIGKILL);
        siginfo_t info{};
        while (system.reap(child, pidfd, info, true) != 0 && errno == EINTR) {
        }
        CloseAllLocked();
        pid = 0;
        startMessage.clear();
        throw SystemError("pthread_create", error);
    }
    threadRunning = true;
    started = true;
}

void ProgramRun::State::CloseAllLocked() {
    for (auto& source : sources) {
        if (source.fd >= 0 && source.fd != terminal) {
            calls->close(source.fd);
        }
    }
    sources.clear();
    for (int* fd : {&terminal, &pidfd, &wakeRead, &wakeWrite}) {
        if (*fd >= 0) {
            calls->close(*fd);
            *fd = -1;
        }
    }
    if (inputOwned && input >= 0) {
        calls->close(input);
    }
    input = -1;
    inputOwned = false;
}

void ProgramRun::State::WakeLocked() {
    const char byte = 1;
    // A full wake-up pipe has a wake-up waiting already.
    if (wakeWrite >= 0) {
        [[maybe_unused]] const ssize_t wrote = calls->write(wakeWrite, &byte, 1);
    }
}

void ProgramRun::State::SignalLocked(int signal) {
    if (!reaped && pid > 0) {
        calls->signalGroup(pid, signal);
    }
}

void ProgramRun::State::StepLocked() {
    if (reaped || stopStep >= 3) {
        return;
    }
    ++stopStep;
    SignalLocked(stopStep == 1 ? SIGINT : stopStep == 2 ? SIGTERM : SIGKILL);
    nextStep = Clock::now() + options.grace;
}

void ProgramRun::State::HangupLocked() {
    if (reaped) {
        return;
    }
    if (hungUp) {
        StepLocked();  // as a second Stop: on to the next step at once
        return;
    }
    hungUp = true;
    // A terminal's hang-up continues a stopped group too, or it could not
    // see the hang-up before the SIGKILL.
    SignalLocked(SIGHUP);
    SignalLocked(SIGCONT);
    if (stopStep == 0) {
        // SIGINT with the hang-up would end a program that handles only the
        // hang-up before its handler ran.
        nextStep = Clock::now() + options.grace;
    }
}

void* ProgramRun::State::ThreadMain(void* state) {
    auto* self = static_cast<State*>(state);
    std::shared_ptr<State> keep;
    {
        const std::lock_guard hold(self->lock);
        keep = std::move(self->keepAlive);
        self->threadId = std::this_thread::get_id();
    }
    keep->Run();
    return nullptr;
}

void ProgramRun::State::Run() {
    if (!startMessage.empty()) {
        const auto* bytes = reinterpret_cast<const std::byte*>(startMessage.data());
        Queue(outlets[1], bytes, startMessage.size());
    }
    std::vector<std::byte> block(ReadBlock);
    Clock::time_point lastHeard = Clock::now();
    Clock::time_point endBy{};
    std::vector<pollfd> fds;
    bool processDone = false;
    for (;;) {
        const bool waiting = !FlushAll();
        bool anyOpen = false;
        for (const auto& source : sources) {
            anyOpen = anyOpen || source.open;
        }
        const auto now = Clock::now();
        bool writeInput = false;
        bool leaving = false;  // the run is being destroyed
        int timeout = -1;
        {
            const std::lock_guard hold(lock);
            if ((stopStep > 0 || hungUp) && stopStep < 3 && !reaped) {
                if (now >= nextStep) {
                    StepLocked();
                }
                timeout = static_cast<int>(
                    std::chrono::ceil<milliseconds>(nextStep - Clock::now()).count());
            }
            if (inputOwned && closeInput && pendingInput.empty() && input >= 0) {
                calls->close(input);
                input = -1;
            }
            writeInput = !pendingInput.empty() && input >= 0;
            processDone = reaped;
            leaving = destroying;
            for (; refusalsToTell > 0; --refusalsToTell) {
                const std::string told =
                    (options.messageName.empty() ? "" : options.messageName + ": ") +
                    "input refused: " + std::to_string(LargestPendingInput >> 20) +
                    " MiB wait for the program to read them already\n";
                Queue(outlets[1], reinterpret_cast<const std::byte*>(told.data()), told.size());
            }
        }
        if (processDone) {
            if (leaving || !anyOpen || now >= endBy || now - lastHeard >= Quiet) {
                break;
            }
            const auto left = std::min(endBy, lastHeard + Quiet) - now;
            const int ms = static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        if (waiting) {
            timeout = timeout < 0 ? RetryMilliseconds : std::min(timeout, RetryMilliseconds);
        }
        fds.clear();
        for (const auto& source : sources) {
            fds.push_back(pollfd{source.open ? source.fd : -1, POLLIN, 0});
        }
        const std::size_t inputAt = fds.size();
        fds.push_back(pollfd{writeInput ? input : -1, POLLOUT, 0});
        const std::size_t processAt = fds.size();
        fds.push_back(pollfd{processDone ? -1 : pidfd, POLLIN, 0});
        const std::size_t wakeAt = fds.size();
        fds.push_back(pollfd{wakeRead, POLLIN, 0});
        // Without a process descriptor the child's end is seen by polling.
        if (!processDone && pidfd < 0) {
            timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        }
        const int ready = calls->poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Nothing to wait on: the end is found by reaping alone.
            std::this_thread::sleep_for(milliseconds(RetryMilliseconds));
        }
        if (fds[wakeAt].revents != 0) {
            std::array<char, 256> drained{};
            while (calls->read(wakeRead, drained.data(), drained.size()) > 0) {
            }
        }
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (fds[i].revents != 0) {
                ReadSource(sources[i], block, lastHeard);
            }
        }
        if (fds[inputAt].revents != 0) {
            WriteInput();
        }
        if (!processDone && (fds[processAt].revents != 0 || pidfd < 0)) {
            if (Reap()) {
                endBy = Clock::now() + LongestEnd;
                lastHeard = Clock::now();
                // What waits in the terminal or the pipes now is read at once.
                for (auto& source : sources) {
                    if (source.open) {
                        ReadSource(source, block, lastHeard);
                    }
                }
            }
        }
    }
    Finish();
}

bool ProgramRun::State::Reap() {
    siginfo_t info{};
    const std::lock_guard hold(lock);
    int result = 0;
    while ((result = calls->reap(pid, pidfd, info, false)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno != ECHILD && pidfd >= 0) {
        // The descriptor refused: by the process id, so that no zombie stays.
        while ((result = calls->reap(pid, -1, info, false)) != 0 && errno == EINTR) {
        }
    }
    if (result == 0 && info.si_pid == 0) {
        return false;  // not ended yet (seen by polling, without a process descriptor)
    }
    RunStatus ended;
    ended.ranFor = Clock::now() - startedAt;
    if (result != 0) {
        // Reaped by the host before the run could (see the header).
        ended.exited = true;
        ended.exitCode = UnknownStatus;
    } else if (info.si_code == CLD_EXITED) {
        ended.exited = true;
        ended.exitCode = info.si_status;
    } else {
        ended.signal = info.si_status;
    }
    reaped = true;
    reapedStatus = ended;
    return true;
}

void ProgramRun::State::ReadSource(Source& source, std::span<std::byte> block,
                                   Clock::time_point& lastHeard) {
    // A terminal gives a few KiB a read however much waits: read on until it
    // has no more or the block is full, and deliver the block at once.
    std::size_t filled = 0;
    for (;;) {
        const ssize_t got = calls->read(source.fd, block.data() + filled, block.size() - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            if (filled < block.size()) {
                continue;
            }
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // Every writer has let go; a terminal says so with EIO.
            source.open = false;
        } else if (errno == EINTR) {
            continue;
        }
        break;
    }
    if (filled > 0) {
        lastHeard = Clock::now();
        Queue(outlets[source.outlet], block.data(), filled);
        Flush(outlets[source.outlet]);
    }
}

void ProgramRun::State::WriteInput() {
    const std::lock_guard hold(lock);
    while (!pendingInput.empty() && input >= 0) {
        const std::size_t count = std::min(pendingInput.size(), LargestWrite);
        const ssize_t wrote = calls->write(input, pendingInput.data(), count);
        if (wrote > 0) {
            pendingInput.erase(0, static_cast<std::size_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && errno != EAGAIN) {
            // The program has stopped reading for good (EPIPE, EIO).
            pendingInput.clear();
            if (inputOwned) {
                calls->close(input);
                input = -1;
            }
        }
        return;
    }
}

void ProgramRun::State::Queue(Outlet& outlet, const std::byte* data, std::size_t count) {
    if (!outlet.pipe) {
        return;  // refused before: dropped
    }
    if (outlet.from == outlet.waiting.size()) {
        outlet.waiting.clear();
        outlet.from = 0;
    }
    outlet.waiting.insert(outlet.waiting.end(), data, data + count);
}

bool ProgramRun::State::Flush(Outlet& outlet) {
    while (outlet.pipe && outlet.Waiting() > 0) {
        const std::size_t count = std::min(outlet.Waiting(), LargestWrite);
        try {
            if (!outlet.pipe->tryWrite(std::span(outlet.waiting).subspan(outlet.from, count), 0,
                                       static_cast<int>(count))) {
                return false;
            }
        } catch (...) {
            // A pipe that cannot take more (a pipe holds at most 2 GiB) gets
            // nothing more; reading goes on so that the program never waits.
            outlet.pipe.reset();
            break;
        }
        outlet.from += count;
    }
    if (!outlet.pipe || outlet.from == outlet.waiting.size()) {
        outlet.waiting.clear();
        outlet.from = 0;
        if (outlet.waiting.capacity() > 4 * ReadBlock) {
            outlet.waiting.shrink_to_fit();
        }
    }
    return true;
}

bool ProgramRun::State::FlushAll() {
    bool done = true;
    for (auto& outlet : outlets) {
        done = Flush(outlet) && done;
    }
    return done;
}

void ProgramRun::State::Finish() {
    // The last output goes as the rest did, never blocking on a pipe the
    // window holds: a blocking Write would wait for the window's thread, which
    // may itself be waiting here (Wait, the destructor). A run being destroyed
    // has no one to deliver to and gives up.
    while (!FlushAll()) {
        {
            const std::lock_guard hold(lock);
            if (destroying) {
                break;
            }
        }
        std::this_thread::sleep_for(milliseconds(RetryMilliseconds));
    }
    for (auto& outlet : outlets) {
        outlet.waiting = {};
        outlet.from = 0;
    }
    std::function<void()> call;
    std::function<void(std::function<void()>)> poster;
    {
        const std::lock_guard hold(lock);
        CloseAllLocked();
        pendingInput.clear();
        status = reapedStatus;
        endedChanged.notify_all();
        if (!destroying && exited) {
            call = [handler = std::move(exited), ended = *status] { handler(ended); };
            poster = post;
        }
    }
    // Outside the lock: the handler may ask the run for its status.
    if (call && poster) {
        poster(std::move(call));
    } else if (call) {
        call();
    }
}

ProgramRun::ProgramRun(RunOptions options, std::shared_ptr<PipedMemoryStream> output,
                       std::shared_ptr<PipedMemoryStream> error)
    : ProgramRun(std::move(options), std::move(output), std::move(error),
                 std::make_shared<ProcessCalls>()) {}

ProgramRun::ProgramRun(RunOptions options, std::shared_ptr<PipedMemoryStream> output,
                       std::shared_ptr<PipedMemoryStream> error,
                       std::shared_ptr<ProcessCalls> calls) {
    if (!output) {
        throw ArgumentNullException("output", "a program run needs a pipe for its output");
    }
    if (!error) {
        throw ArgumentNullException("error", "a program run needs a pipe for its errors");
    }
    state_ = std::make_shared<State>(std::move(options), std::move(output), std::move(error),
                                     std::move(calls));
}

ProgramRun::~ProgramRun() {
    State& state = *state_;
    {
        const std::lock_guard hold(state.lock);
        if (!state.threadRunning) {
            return;
        }
        state.destroying = true;
        if (!state.reaped && !state.hungUp) {
            state.HangupLocked();
        }
        state.WakeLocked();
        if (state.threadId == std::this_thread::get_id()) {
            // Destroyed from Exited on the run's own thread, which still
            // holds the state and ends by itself.
            state.calls->detachThread(state.thread);
            return;
        }
    }
    state.calls->joinThread(state.thread);
}

void ProgramRun::Start() {
    // The run may end, and Exited destroy this object, before Start returns
    // (a quick program on the run's own thread): its state stays until then.
    const std::shared_ptr<State> keep = state_;
    State& state = *keep;
    {
        const std::lock_guard hold(state.lock);
        if (state.started || state.starting) {
            throw InvalidOperationException("the program run has been started already");
        }
        state.starting = true;
        state.exited = Exited;
    }
    try {
        state.Start(keep);
    } catch (...) {
        const std::lock_guard hold(state.lock);
        state.starting = false;
        throw;
    }
}

bool ProgramRun::IsRunning() const {
    const std::lock_guard hold(state_->lock);
    return state_->started && !state_->status;
}

void ProgramRun::WriteInput(std::string_view bytes) {
    State& state = *state_;
    const std::lock_guard hold(state.lock);
    if (!state.started || state.reaped || state.input < 0 || state.closeInput || bytes.empty()) {
        return;
    }
    if (bytes.size() >
        LargestPendingInput - std::min(state.pendingInput.size(), LargestPendingInput)) {
        // Whole or not at all: a line cut short would reach the program as
        // another line.
        if (!state.refusingInput) {
            state.refusingInput = true;
            ++state.refusalsToTell;
            state.WakeLocked();
        }
        return;
    }
    state.refusingInput = false;
    state.pendingInput.append(bytes);
    state.WakeLocked();
}

namespace {

// The terminal's control character `which`, or none when it is disabled.
std::optional<char> ControlCharacter(ProcessCalls& calls, int terminal, std::size_t which) {
    termios settings{};
    if (calls.tcgetattr(terminal, settings) != 0 || settings.c_cc[which] == _POSIX_VDISABLE) {
        return std::nullopt;
    }
    return static_cast<char>(settings.c_cc[which]);
}

}  // namespace

void ProgramRun::SendEndOfFile() {
    State& state = *state_;
    const std::lock_guard hold(state.lock);
    if (!state.started || state.reaped) {
        return;
    }
    if (state.terminal >= 0) {
        if (const auto character = ControlCharacter(*state.calls, state.terminal, VEOF)) {
            state.pendingInput.push_back(*character);
        }
    } else {
        state.closeInput = true;
    }
    state.WakeLocked();
}

void ProgramRun::SendInterrupt() {
    State& state = *state_;
    const std::lock_guard hold(state.lock);
    if (!state.started || state.reaped) {
        return;
    }
    if (state.terminal >= 0) {
        if (const auto character = ControlCharacter(*state.calls, state.terminal, VINTR)) {
            state.pendingInput.push_back(*character);
            state.WakeLocked();
        }
    } else {
        state.SignalLocked(SIGINT);
    }
}

bool ProgramRun::EchoOn() const {
    State& state = *state_;
    const std::lock_guard hold(state.lock);
    termios settings{};
    if (state.terminal < 0 || state.calls->tcgetattr(state.terminal, settings) != 0) {
        return true;
    }
    return (settings.c_lflag & ECHO) != 0;
}

void ProgramRun::SetTerminalSize(int rows, int columns) {
    CheckSize("rows", rows);
    CheckSize("columns", columns);
    State& state = *state_;
    const std::lock_guard hold(state.lock);
    if (state.terminal < 0) {
        return;
    }
    if (state.calls->setWindowSize(state.terminal, static_cast<unsigned short>(rows),
                                   static_cast<unsigned short>(columns)) != 0) {
        throw IOException(
            std::string("could not set the terminal's size: ioctl(TIOCSWINSZ) failed: ") +
            std::strerror(errno));
    }
}

void ProgramRun::Stop() {
    State& state = *state_;
    const std::lock_guard hold(state.lock);
    if (!state.started || state.reaped) {
        return;
    }
    state.StepLocked();
    state.WakeLocked();
}

void ProgramRun::Hangup() {
    State& state = *state_;
    const std::lock_guard hold(state.lock);
    if (!state.started || state.reaped) {
        return;
    }
    state.HangupLocked();
    state.WakeLocked();
}

std::optional<RunStatus> ProgramRun::Wait(std::optional<std::chrono::milliseconds> timeout) {
    State& state = *state_;
    std::unique_lock hold(state.lock);
    if (!state.started) {
        return std::nullopt;
    }
    auto ended = [&] { return state.status.has_value(); };
    if (timeout) {
        state.endedChanged.wait_for(hold, *timeout, ended);
    } else {
        state.endedChanged.wait(hold, ended);
    }
    return state.status;
}

std::optional<RunStatus> ProgramRun::Status() const {
    const std::lock_guard hold(state_->lock);
    return state_->status;
}

void ProgramRun::SetExecutor(std::function<void(std::function<void()>)> post) {
    const std::lock_guard hold(state_->lock);
    state_->post = std::move(post);
}

int ProgramRun::ProcessId() const noexcept {
    return state_->pid.load();
}

}  // namespace IoPane
