// SPDX-License-Identifier: MIT
// How a run ends and what it leaves: Stop's steps, the destructor, hosts that
// reap children themselves, what the child inherits, system calls that fail,
// a window that holds its pipe, jobs left behind, and leaks over many runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "capture/Isolated.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
#include "platform/io/IOException.h"
#include "run/FailingProcessCalls.h"
#include "run/ProgramRun.h"
#include "run/ProgramRunTestAccess.h"
#include "run/RunSteps.h"
#include "support/NamedRows.h"

namespace IoPane::testing {
namespace {

using IoPane::testing::PrintTo;  // rows print by their names

using Mode = RunOptions::Mode;
using std::chrono::milliseconds;

// Whether the process is gone for good: neither running nor a zombie.
bool Gone(int pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

bool BecomesGone(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Gone(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

constexpr const char* IgnoresIntAndTerm = "trap '' INT TERM; echo ready; sleep 30; sleep 30";

TEST(ProgramRunStop, EndsAPlainProgramWithSigint) {
    Running run(Command({"sleep", "30"}));
    run->Start();
    run->Stop();
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.signal, SIGINT);
}

TEST(ProgramRunStop, EndsAProgramThatIgnoresIntAndTermWithSigkillAfterTwoGracePeriods) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        RunOptions options = Command({"sh", "-c", IgnoresIntAndTerm}, mode);
        options.grace = milliseconds(200);
        Running run(options);
        run->Start();
        ASSERT_TRUE(run.AwaitOutput("ready"));
        const auto stopped = std::chrono::steady_clock::now();
        run->Stop();
        EXPECT_TRUE(run->IsRunning());  // Stop returns at once
        const RunStatus status = run.Finish();
        const auto took = std::chrono::steady_clock::now() - stopped;
        EXPECT_FALSE(status.exited);
        EXPECT_EQ(status.signal, SIGKILL);
        EXPECT_GE(took, milliseconds(400));
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_TRUE(Gone(run->ProcessId()));
    }
}

TEST(ProgramRunStop, ASecondStopMovesOnToTheNextStepAtOnce) {
    RunOptions options = Command({"sh", "-c", "trap '' INT; echo ready; sleep 30; sleep 30"});
    options.grace = std::chrono::minutes(5);  // no step comes by itself in this test
    Running run(options);
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("ready"));
    run->Stop();
    EXPECT_FALSE(run->Wait(milliseconds(100)).has_value());
    run->Stop();
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.signal, SIGTERM);
}

TEST(ProgramRunStop, AThirdStopKills) {
    RunOptions options = Command({"sh", "-c", IgnoresIntAndTerm});
    options.grace = std::chrono::minutes(5);
    Running run(options);
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("ready"));
    run->Stop();
    run->Stop();
    run->Stop();
    EXPECT_EQ(run.Finish().signal, SIGKILL);
}

TEST(ProgramRunDestructor, EndsARunningProgramWithAHangUpAndLeavesNoZombie) {
    int pid = 0;
    {
        Running run(Command({"sh", "-c", "echo ready; sleep 30"}));
        run->Start();
        ASSERT_TRUE(run.AwaitOutput("ready"));
        pid = run->ProcessId();
    }
    EXPECT_TRUE(Gone(pid));
    siginfo_t info{};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | __WALL), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProgramRunDestructor, KillsAProgramThatIgnoresHangUpsWithinThreeGracePeriods) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        int pid = 0;
        bool exitedCalled = false;
        const auto begun = std::chrono::steady_clock::now();
        {
            RunOptions options =
                Command({"sh", "-c", "trap '' HUP INT TERM; echo ready; sleep 30; sleep 30"}, mode);
            options.grace = milliseconds(100);
            Running run(options);
            run->Exited = [&](const RunStatus&) { exitedCalled = true; };
            run->Start();
            ASSERT_TRUE(run.AwaitOutput("ready"));
            pid = run->ProcessId();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
        EXPECT_TRUE(Gone(pid));
        EXPECT_FALSE(exitedCalled);
    }
}

TEST(ProgramRunDestructor, OfARunThatNeverStartedDoesNothing) {
    Running run(Command({"true"}));
    EXPECT_EQ(run->ProcessId(), 0);
}

// Whether the kernel keeps a process's end for its process descriptors once
// someone has reaped it: Linux 6.15 and later.
bool KernelKeepsTheEndForProcessDescriptors() {
    utsname system{};
    int major = 0;
    int minor = 0;
    return uname(&system) == 0 && std::sscanf(system.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 15));
}

// A host that reaps children itself: the run still gets its program's status.
struct HostRow {
    const char* name;
    std::function<void()> prepare;
};

class HostsThatReap : public ::testing::TestWithParam<HostRow> {};

TEST_P(HostsThatReap, DoNotTakeTheProgramsStatus) {
    if (!KernelKeepsTheEndForProcessDescriptors()) {
        GTEST_SKIP() << "this kernel keeps no end for process descriptors (Linux 6.15 and "
                        "later do): such a host can take the status away, as the header says";
    }
    const HostRow& row = GetParam();
    const IsolatedRun isolated = RunIsolated([&](Report& report) {
        row.prepare();
        std::atomic<bool> reaping{true};
        std::atomic<int> reapedByHost{0};
        // waitpid(-1) in a loop, as a host that reaps every child does.
        std::thread reaper([&] {
            while (reaping) {
                int status = 0;
                if (waitpid(-1, &status, WNOHANG) > 0) {
                    ++reapedByHost;
                }
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        // The host's own children are still its own.
        const pid_t own = fork();
        if (own == 0) {
            _exit(0);
        }
        std::string statuses;
        for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
            for (const char* script : {"exit 7", "sleep 0.05; exit 5", "kill -USR1 $$"}) {
                Running run(Command({"sh", "-c", script}, mode));
                run->Start();
                statuses += std::to_string(run.Finish().ShellStatus()) + " ";
            }
        }
        std::this_thread::sleep_for(milliseconds(20));
        reaping = false;
        reaper.join();
        waitpid(own, nullptr, 0);  // reaped already, unless SIGCHLD was ignored
        report["statuses"] = statuses;
    });
    ExpectRanCleanly(isolated);
    const std::string one = "7 5 " + std::to_string(128 + SIGUSR1) + " ";
    EXPECT_EQ(isolated.Value("statuses"), one + one);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostsThatReap,
                         ::testing::Values(HostRow{"WaitingForAnyChild", [] {}},
                                           HostRow{"IgnoringSigchld",
                                                   [] { signal(SIGCHLD, SIG_IGN); }},
                                           HostRow{"WithNoChildWait",
                                                   [] {
                                                       struct sigaction action {};
                                                       action.sa_handler = SIG_DFL;
                                                       action.sa_flags = SA_NOCLDWAIT;
                                                       sigaction(SIGCHLD, &action, nullptr);
                                                   }}),
                         RowName());

// Descriptors the host leaves open across exec, some on 0, 1 and 2's numbers
// moved away: the child still sees only its three.
TEST(ProgramRunChild, HoldsOnlyItsThreeStandardDescriptors) {
    const IsolatedRun isolated = RunIsolated([](Report& report) {
        // None of them close-on-exec.
        for (int i = 0; i < 40; ++i) {
            IOPANE_REQUIRE(open("/dev/null", O_RDONLY) >= 0);
        }
        std::array<int, 2> inherited{};
        IOPANE_REQUIRE(pipe(inherited.data()) == 0);
        for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
            Running run(Command({"ls", "-1", "/proc/self/fd"}, mode));
            run->Start();
            run.Finish();
            report[mode == Mode::Terminal ? "terminal" : "pipes"] = run.seen;
        }
        // The host's 0 closed: whatever the run makes may take number 0.
        close(0);
        Running run(Command({"ls", "-1", "/proc/self/fd"}, Mode::Pipes));
        run->Start();
        run.Finish();
        report["without 0"] = run.seen;
    });
    ExpectRanCleanly(isolated);
    // The fourth is the one ls opens to list them.
    EXPECT_EQ(isolated.Value("terminal"), "0\r\n1\r\n2\r\n3\r\n");
    EXPECT_EQ(isolated.Value("pipes"), "0\n1\n2\n3\n");
    EXPECT_EQ(isolated.Value("without 0"), "0\n1\n2\n3\n");
}

TEST(ProgramRunChild, StartsWithDefaultSignalsAndNoneBlocked) {
    const IsolatedRun isolated = RunIsolated([](Report& report) {
        signal(SIGUSR2, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, [](int) {});
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigaddset(&blocked, SIGHUP);
        sigaddset(&blocked, SIGWINCH);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
            Running run(Command({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, mode));
            run->Start();
            run.Finish();
            report[mode == Mode::Terminal ? "terminal" : "pipes"] = run.seen;
        }
        // The host's own mask and dispositions are as it set them.
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        struct sigaction usr2 {};
        sigaction(SIGUSR2, nullptr, &usr2);
        report["host"] = Yes(sigismember(&now, SIGUSR1) == 1 && sigismember(&now, SIGINT) == 0 &&
                             usr2.sa_handler == SIG_IGN);
    });
    ExpectRanCleanly(isolated);
    EXPECT_EQ(isolated.Value("terminal"),
              "SigBlk:\t0000000000000000\r\nSigIgn:\t0000000000000000\r\n");
    EXPECT_EQ(isolated.Value("pipes"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_EQ(isolated.Value("host"), "yes");
}

TEST(ProgramRunEnd, AJobLeftHoldingTheTerminalDelaysTheEndOnlyBriefly) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        // The job ignores the hang-up that the end of the session sends.
        Running run(Command({"sh", "-c", "trap '' HUP; sleep 30 & echo started; exit 4"}, mode));
        run->Start();
        const auto status = run->Wait(std::chrono::seconds(5));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->exitCode, 4);
        run.Finish();
        EXPECT_EQ(run.seen.substr(0, 7), "started");
        kill(-run->ProcessId(), SIGKILL);  // the job, still in the program's group
    }
}

TEST(ProgramRunEnd, AJobLeftWritingOnAndOnDelaysTheEndBoundedly) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        Running run(Command(
            {"sh", "-c", "trap '' HUP; (while :; do echo job; sleep 0.01; done) & exit 4"}, mode));
        run->Start();
        const auto status = run->Wait(std::chrono::seconds(5));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->exitCode, 4);
        run.Finish();
        EXPECT_EQ(run.seen.substr(0, 3), "job");
        kill(-run->ProcessId(), SIGKILL);
    }
}

TEST(ProgramRunEnd, OutputWaitsInTheRunWhileTheWindowHoldsThePipe) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        Running run(Command({"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' x; exit 4"}, mode));
        HeldPipe held(*run.output);
        ASSERT_TRUE(held.Held());
        run->Start();
        // The program writes far more than a system pipe holds, and ends.
        ASSERT_TRUE(BecomesGone(run->ProcessId()));
        EXPECT_TRUE(run->IsRunning());  // its output is not all in the pipe yet
        held.Release();
        EXPECT_EQ(run.Finish().exitCode, 4);
        EXPECT_EQ(run.seen, std::string(3000000, 'x'));
    }
}

struct FailingCallRow {
    const char* name;
    std::string call;
    int nth;
    Mode mode;
};

class SystemCallsThatFail : public ::testing::TestWithParam<FailingCallRow> {};

TEST_P(SystemCallsThatFail, FailStartWithNothingLeftBehindAndStartCanBeTriedAgain) {
    const FailingCallRow& row = GetParam();
    auto output = std::make_shared<PipedMemoryStream>();
    auto error = std::make_shared<PipedMemoryStream>();
    auto calls = std::make_shared<FailingProcessCalls>(row.call, row.nth, EMFILE);
    auto run = ProgramRunTestAccess::Make(Command({"sh", "-c", "echo ran"}, row.mode), output,
                                          error, calls);
    const std::size_t descriptors = OpenDescriptorCount();
    const std::size_t threads = ThreadCount();
    try {
        run->Start();
        FAIL() << "Start did not fail";
    } catch (const platform::io::IOException& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "could not start the program: " + row.call + " failed: " + std::strerror(EMFILE));
    }
    EXPECT_EQ(calls->Uses(row.call), row.nth);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_FALSE(run->IsRunning());
    EXPECT_EQ(run->ProcessId(), 0);
    EXPECT_EQ(Unread(*output), "");
    run->Start();
    ASSERT_TRUE(run->Wait(std::chrono::seconds(20)).has_value());
    EXPECT_EQ(run->Status()->exitCode, 0);
    EXPECT_EQ(Unread(*output).substr(0, 3), "ran");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SystemCallsThatFail,
    ::testing::Values(FailingCallRow{"Openpt", "posix_openpt", 1, Mode::Terminal},
                      FailingCallRow{"Grantpt", "grantpt", 1, Mode::Terminal},
                      FailingCallRow{"Unlockpt", "unlockpt", 1, Mode::Terminal},
                      FailingCallRow{"Ptsname", "ptsname_r", 1, Mode::Terminal},
                      FailingCallRow{"OpeningTheTerminal", "open", 1, Mode::Terminal},
                      FailingCallRow{"ReadingItsSettings", "tcgetattr", 1, Mode::Terminal},
                      FailingCallRow{"SettingThem", "tcsetattr", 1, Mode::Terminal},
                      FailingCallRow{"SettingItsSize", "ioctl(TIOCSWINSZ)", 1, Mode::Terminal},
                      FailingCallRow{"TheReportPipe", "pipe2", 1, Mode::Terminal},
                      FailingCallRow{"TheInputPipe", "pipe2", 1, Mode::Pipes},
                      FailingCallRow{"TheErrorPipe", "pipe2", 3, Mode::Pipes},
                      FailingCallRow{"TheWakeUpPipe", "pipe2", 5, Mode::Pipes},
                      FailingCallRow{"NonBlocking", "fcntl(F_SETFL)", 1, Mode::Pipes},
                      FailingCallRow{"Forking", "fork", 1, Mode::Terminal},
                      FailingCallRow{"TheThread", "pthread_create", 1, Mode::Terminal},
                      FailingCallRow{"TheThreadWithPipes", "pthread_create", 1, Mode::Pipes}),
    RowName());

TEST(ProgramRunEnd, AProcessDescriptorThatCannotBeWaitedOnFallsBackToTheProcessId) {
    auto output = std::make_shared<PipedMemoryStream>();
    auto error = std::make_shared<PipedMemoryStream>();
    auto calls = std::make_shared<FailingProcessCalls>("waitid", 1, EINVAL);
    auto run = ProgramRunTestAccess::Make(Command({"sh", "-c", "exit 6"}), output, error, calls);
    run->Start();
    const auto status = run->Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exitCode, 6);
    EXPECT_GE(calls->Uses("waitid"), 2);
    EXPECT_TRUE(Gone(run->ProcessId()));
}

TEST(ProgramRunEnd, WithoutProcessDescriptorsTheEndIsSeenByTheProcessId) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        auto output = std::make_shared<PipedMemoryStream>();
        auto error = std::make_shared<PipedMemoryStream>();
        auto calls = std::make_shared<FailingProcessCalls>("none", 1, 0);
        calls->withoutProcessDescriptors = true;
        auto run = ProgramRunTestAccess::Make(Command({"sh", "-c", "sleep 0.05; exit 8"}, mode),
                                              output, error, calls);
        run->Start();
        const auto status = run->Wait(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->exitCode, 8);
        EXPECT_TRUE(Gone(run->ProcessId()));
    }
}

TEST(ProgramRunEnd, AFailingPollDelaysTheRunButLosesNothing) {
    auto output = std::make_shared<PipedMemoryStream>();
    auto error = std::make_shared<PipedMemoryStream>();
    auto calls = std::make_shared<FailingProcessCalls>("poll", 1, ENOMEM, 5);
    auto run = ProgramRunTestAccess::Make(Command({"sh", "-c", "echo still here; exit 2"}), output,
                                          error, calls);
    run->Start();
    const auto status = run->Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->exitCode, 2);
    EXPECT_EQ(Unread(*output), "still here\r\n");
    EXPECT_GT(calls->Uses("poll"), 5);
}

TEST(ProgramRunEnd, InputForAProgramThatClosedItsInputIsDropped) {
    // The write fails with EPIPE on the run's thread, which raises no SIGPIPE
    // in the host (it would end this test program).
    Running run(Command({"sh", "-c", "exec 0<&-; echo closed; sleep 0.2; echo done"}, Mode::Pipes));
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("closed"));
    run->WriteInput(std::string(100000, 'z'));
    run->WriteInput("more\n");
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen, "closed\ndone\n");
}

TEST(ProgramRunEnd, DescriptorsThatCannotBeMovedAboveTheStandardOnesFailStart) {
    const IsolatedRun isolated = RunIsolated([](Report& report) {
        close(0);  // so that the run's first descriptor is number 0
        auto calls = std::make_shared<FailingProcessCalls>("fcntl(F_DUPFD_CLOEXEC)", 1, EMFILE);
        auto run = ProgramRunTestAccess::Make(Command({"true"}, Mode::Pipes),
                                              std::make_shared<PipedMemoryStream>(),
                                              std::make_shared<PipedMemoryStream>(), calls);
        const std::size_t descriptors = OpenDescriptorCount();
        try {
            run->Start();
            report["failure"] = "none";
        } catch (const platform::io::IOException& failure) {
            report["failure"] = failure.what();
        }
        report["descriptors kept"] = Yes(OpenDescriptorCount() == descriptors);
        report["0 free"] = Yes(fcntl(0, F_GETFD) < 0);
    });
    ExpectRanCleanly(isolated);
    EXPECT_EQ(isolated.Value("failure"),
              std::string("could not start the program: fcntl(F_DUPFD_CLOEXEC) failed: ") +
                  std::strerror(EMFILE));
    EXPECT_EQ(isolated.Value("descriptors kept"), "yes");
    EXPECT_EQ(isolated.Value("0 free"), "yes");
}

TEST(ProgramRunEnd, ATerminalSizeTheSystemRefusesIsAnIOException) {
    auto output = std::make_shared<PipedMemoryStream>();
    auto error = std::make_shared<PipedMemoryStream>();
    // The first use sets the size at the start.
    auto calls = std::make_shared<FailingProcessCalls>("ioctl(TIOCSWINSZ)", 2, EINVAL);
    auto run = ProgramRunTestAccess::Make(Command({"sleep", "30"}), output, error, calls);
    run->Start();
    try {
        run->SetTerminalSize(30, 90);
        FAIL() << "the refusal was not passed on";
    } catch (const platform::io::IOException& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  std::string("could not set the terminal's size: ioctl(TIOCSWINSZ) failed: ") +
                      std::strerror(EINVAL));
    }
    EXPECT_TRUE(run->IsRunning());
    run->SetTerminalSize(30, 90);  // the next is let through
}

TEST(ProgramRunEnd, ManyShortRunsLeakNoDescriptorThreadOrTerminal) {
#if defined(IOPANE_TEST_LEAK_CHECK) || defined(__SANITIZE_THREAD__)
    constexpr int Runs = 100;  // sanitizers make each run many times slower
#else
    constexpr int Runs = 1000;
#endif
    auto terminalsHeld = [] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            const auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
            count += target.starts_with("/dev/pts") || target == "/dev/ptmx" ? 1 : 0;
        }
        return count;
    };
    {
        // A first run, before counting: a sanitizer starts a thread of its own
        // for good once the process has a second one.
        Running first(Command({"true"}));
        first->Start();
        first.Finish();
    }
    const std::size_t descriptors = OpenDescriptorCount();
    const std::size_t threads = ThreadCount();
    const int terminals = terminalsHeld();
    int failures = 0;
    for (int i = 0; i < Runs; ++i) {
        Running run(Command({"true"}, i % 2 == 0 ? Mode::Terminal : Mode::Pipes));
        run->Start();
        failures += run.Finish().ShellStatus() == 0 ? 0 : 1;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(terminalsHeld(), terminals);
}

}  // namespace
}  // namespace IoPane::testing
