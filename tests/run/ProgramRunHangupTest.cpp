// SPDX-License-Identifier: MIT
// A run hung up as a closed terminal hangs up its programs, the last output
// delivered to a pipe the window holds, and input that waits beyond its bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

#include "capture/Isolated.h"
#include "pipe/PipedMemoryStreamTestAccess.h"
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

// Neither running nor left a zombie: reaped.
bool Reaped(int pid) {
    siginfo_t info{};
    const bool noChild =
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == -1 && errno == ECHILD;
    return noChild && kill(pid, 0) != 0 && errno == ESRCH;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

constexpr milliseconds Grace{200};

struct HangupRow {
    const char* name;
    const char* script;  // prints "ready" once its traps are set
    Mode mode;
    bool exited;
    int codeOrSignal;
    const char* said;  // what it writes on the way out; "" for nothing
    int leastGraces;   // grace periods the end takes at least
};

class ProgramRunHangup : public ::testing::TestWithParam<HangupRow> {};

TEST_P(ProgramRunHangup, EndsTheProgramKeepsItsStatusAndOutputAndCallsExited) {
    const HangupRow& row = GetParam();
    RunOptions options = Command({"sh", "-c", row.script}, row.mode);
    options.grace = Grace;
    Running run(options);
    std::promise<RunStatus> told;
    std::atomic<int> calls{0};
    run->Exited = [&](const RunStatus& status) {
        if (calls++ == 0) {
            told.set_value(status);
        }
    };
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("ready"));
    const int pid = run->ProcessId();
    const auto hungUp = std::chrono::steady_clock::now();
    run->Hangup();
    const RunStatus status = run.Finish();
    const auto took = std::chrono::steady_clock::now() - hungUp;
    EXPECT_EQ(status.exited, row.exited);
    EXPECT_EQ(row.exited ? status.exitCode : status.signal, row.codeOrSignal);
    EXPECT_GE(took, Grace * row.leastGraces);
    EXPECT_LT(took, std::chrono::seconds(10));
    if (*row.said != '\0') {
        EXPECT_NE(run.seen.find(row.said), std::string::npos) << run.seen;
    }
    auto exited = told.get_future();
    ASSERT_EQ(exited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const RunStatus reported = exited.get();
    EXPECT_EQ(reported.ShellStatus(), status.ShellStatus());
    EXPECT_TRUE(Reaped(pid));
    ASSERT_TRUE(run->Status());
    EXPECT_EQ(run->Status()->ShellStatus(), status.ShellStatus());
    run.run.reset();
    EXPECT_EQ(calls.load(), 1);
}

constexpr const char* HandlesHangUp =
    "trap 'echo hung up; exit 5' HUP; echo ready; while :; do sleep 0.05; done";
constexpr const char* IgnoresAll = "trap '' HUP INT TERM; echo ready; while :; do sleep 0.05; done";
constexpr const char* IgnoresHangUpOnly = "trap '' HUP; echo ready; while :; do sleep 0.05; done";

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramRunHangup,
    ::testing::Values(
        HangupRow{"PlainUnderATerminal", "echo ready; exec sleep 30", Mode::Terminal, false, SIGHUP,
                  "", 0},
        HangupRow{"PlainWithPipes", "echo ready; exec sleep 30", Mode::Pipes, false, SIGHUP, "", 0},
        HangupRow{"HandlesItUnderATerminal", HandlesHangUp, Mode::Terminal, true, 5, "hung up\r\n",
                  0},
        HangupRow{"HandlesItWithPipes", HandlesHangUp, Mode::Pipes, true, 5, "hung up\n", 0},
        // SIGINT comes a grace period after the hang-up.
        HangupRow{"IgnoresOnlyTheHangUp", IgnoresHangUpOnly, Mode::Terminal, false, SIGINT, "", 1},
        HangupRow{"IgnoresEverythingUnderATerminal", IgnoresAll, Mode::Terminal, false, SIGKILL, "",
                  3},
        HangupRow{"IgnoresEverythingWithPipes", IgnoresAll, Mode::Pipes, false, SIGKILL, "", 3}),
    RowName{});

TEST(ProgramRunHangupSteps, ASecondHangupOrAStopMovesOnToTheNextStepAtOnce) {
    RunOptions options = Command({"sh", "-c", "trap '' HUP INT; echo ready; sleep 30; sleep 30"});
    options.grace = std::chrono::minutes(5);  // no step comes by itself in this test
    Running run(options);
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("ready"));
    run->Hangup();
    EXPECT_FALSE(run->Wait(milliseconds(100)).has_value()) << "the hang-up was ignored";
    run->Hangup();  // SIGINT, ignored too
    EXPECT_FALSE(run->Wait(milliseconds(100)).has_value());
    run->Stop();  // SIGTERM
    EXPECT_EQ(run.Finish().signal, SIGTERM);
}

TEST(ProgramRunHangupSteps, AHangUpDuringStopSendsSighupAndTheStepsGoOn) {
    RunOptions options = Command({"sh", "-c",
                                  "trap '' INT; trap 'echo hung up; exit 6' HUP; "
                                  "echo ready; while :; do sleep 0.05; done"});
    options.grace = std::chrono::minutes(5);
    Running run(options);
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("ready"));
    run->Stop();
    EXPECT_FALSE(run->Wait(milliseconds(100)).has_value());
    run->Hangup();
    EXPECT_EQ(run.Finish().exitCode, 6);
    EXPECT_NE(run.seen.find("hung up"), std::string::npos);
}

TEST(ProgramRunHangupSteps, AHangUpTheSystemRefusesStillEndsInStopsSteps) {
    auto output = std::make_shared<PipedMemoryStream>();
    auto error = std::make_shared<PipedMemoryStream>();
    auto calls = std::make_shared<FailingProcessCalls>("kill", 1, EPERM);
    RunOptions options = Command({"sh", "-c", "echo ready; exec sleep 30"});
    options.grace = Grace;
    auto run = ProgramRunTestAccess::Make(options, output, error, calls);
    run->Start();
    std::string seen;
    for (int i = 0; i < 2000 && seen.find("ready") == std::string::npos; ++i) {
        seen += Unread(*output);
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_NE(seen.find("ready"), std::string::npos);
    const int pid = run->ProcessId();
    run->Hangup();  // the SIGHUP fails
    const auto status = run->Wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal, SIGINT) << "the step a grace period after the hang-up";
    EXPECT_GE(calls->Uses("kill"), 3);  // SIGHUP, SIGCONT, SIGINT
    EXPECT_TRUE(Reaped(pid));
}

TEST(ProgramRunHangupSteps, DoesNothingBeforeStartOrAfterTheEnd) {
    Running run(Command({"sh", "-c", "exit 3"}));
    run->Hangup();
    EXPECT_FALSE(run->IsRunning());
    EXPECT_FALSE(run->Status());
    run->Start();
    EXPECT_EQ(run.Finish().exitCode, 3);
    run->Hangup();
    ASSERT_TRUE(run->Status());
    EXPECT_TRUE(run->Status()->exited);
    EXPECT_EQ(run->Status()->exitCode, 3);
}

TEST(ProgramRunHeldPipe, DestroyingTheRunDoesNotWaitForTheWindowToLetGo) {
    auto output = std::make_shared<PipedMemoryStream>();
    auto error = std::make_shared<PipedMemoryStream>();
    RunOptions options = Command({"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; exit 4"});
    auto run = std::make_unique<ProgramRun>(options, output, error);
    HeldPipe held(*output);
    ASSERT_TRUE(held.Held());
    run->Start();
    const int pid = run->ProcessId();
    EXPECT_FALSE(run->Wait(milliseconds(300)).has_value());
    // The holder lets go only after ten seconds; the run must not wait that long.
    const auto begun = std::chrono::steady_clock::now();
    run.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    EXPECT_TRUE(Reaped(pid));
}

TEST(ProgramRunInput, Beyond16MiBWaitingItIsRefusedWholeAndTheErrorPipeSaysSoOnce) {
    constexpr std::size_t Bound = std::size_t{16} << 20;
    // The program reads nothing until its end of file is near; the system's
    // pipe takes far less than the bound meanwhile.
    RunOptions options = Command({"sh", "-c", "echo ready; sleep 0.5; exec wc -c"}, Mode::Pipes);
    options.messageName = "host";
    Running run(options);
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("ready"));
    run->WriteInput(std::string(Bound - 1, 'a'));  // fits: nothing waited
    run->WriteInput(std::string(Bound, 'b'));      // refused: something still waits
    run->WriteInput(std::string(Bound, 'c'));      // refused, said no more
    run->WriteInput("d");                          // fits, whatever was read
    run->WriteInput(std::string(Bound, 'e'));      // refused again, and said again
    run->SendEndOfFile();
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_NE(run.seen.find(std::to_string(Bound)), std::string::npos) << run.seen;
    const std::string said =
        "host: input refused: 16 MiB wait for the program to read them already\n";
    EXPECT_EQ(Count(run.seenError, said), 2U) << run.seenError;
    EXPECT_EQ(run.seenError.size(), 2 * said.size()) << run.seenError;
}

}  // namespace
}  // namespace IoPane::testing
