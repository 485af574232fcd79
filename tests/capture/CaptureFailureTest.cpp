// SPDX-License-Identifier: MIT
// Failing system calls (through the capture's seam), failing streams, bad
// arguments and a second capture: each is a clear error, and descriptors 1
// and 2 are as they were afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>

#include "capture/FailingDescriptorCalls.h"
#include "capture/Isolated.h"
#include "capture/StandardStreamCapture.h"
#include "capture/StandardStreamCaptureTestAccess.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"
#include "support/FailingStream.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::AwaitBytes;
using testing::DescriptorState;
using testing::ExpectRanCleanly;
using testing::FailingDescriptorCalls;
using testing::IsolatedRun;
using testing::Report;
using testing::RunIsolated;
using testing::Unread;
using testing::Yes;

void RecordDescriptors(Report& report, const std::string& when) {
    const char* const term = std::getenv("TERM");
    report["TERM " + when] = term == nullptr ? "<unset>" : term;
    report["stdout buffering " + when] = testing::BufferingOfStdout();
    report["1 " + when] = DescriptorState(1);
    report["2 " + when] = DescriptorState(2);
    report["open " + when] = std::to_string(testing::OpenDescriptorCount());
}

// A capture with the system's own calls still works: nothing was left taken.
void CaptureOnceMore(Report& report) {
    auto out = std::make_shared<PipedMemoryStream>();
    StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>());
    std::printf("captured again\n");
    capture.Stop();
    report["captured again"] = Unread(*out);
}

// ---------------------------------------------------------------------------
// Setting up.

struct StartFailureCase {
    const char* name;
    std::function<void()> arrange;
    std::string call;
    int nth;
    int error;
    bool terminal = false;
};

class AFailingCallWhileStarting : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(AFailingCallWhileStarting, IsAnIOExceptionNamingItAndChangesNothing) {
    const StartFailureCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        row.arrange();
        // Fully buffered, so that line buffering left behind would show.
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        RecordDescriptors(report, "before");
        auto calls = std::make_shared<FailingDescriptorCalls>(row.call, row.nth, row.error);
        auto out = std::make_shared<PipedMemoryStream>();
        try {
            StandardStreamCaptureTestAccess::Make(out, std::make_shared<PipedMemoryStream>(),
                                                  CaptureOptions{.terminal = row.terminal}, calls);
            report["error"] = "<none>";
        } catch (const platform::io::IOException& e) {
            report["error"] = e.what();
        }
        report["uses"] = std::to_string(calls->Uses(row.call));
        RecordDescriptors(report, "after");
        std::printf("not captured\n");
        std::fflush(stdout);
        report["out"] = Unread(*out);
        CaptureOnceMore(report);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), "could not capture the standard streams: " + row.call +
                                      " failed: " + std::strerror(row.error));
    // At least that far: undoing may call it again.
    EXPECT_GE(std::stoi(run.Value("uses")), row.nth);
    EXPECT_EQ(run.Value("1 after"), run.Value("1 before"));
    EXPECT_EQ(run.Value("2 after"), run.Value("2 before"));
    EXPECT_EQ(run.Value("open after"), run.Value("open before"));
    EXPECT_EQ(run.Value("stdout buffering after"), run.Value("stdout buffering before"));
    EXPECT_EQ(run.Value("TERM after"), run.Value("TERM before"));
    EXPECT_EQ(run.Value("out"), "");
    EXPECT_EQ(run.Value("captured again"), "captured again\n");
}

void WithoutTerm() {
    unsetenv("TERM");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, AFailingCallWhileStarting,
    ::testing::Values(
        StartFailureCase{"ReadingTheFlagsOfDescriptor1", [] {}, "fcntl(F_GETFD)", 1, EINVAL},
        StartFailureCase{"CopyingDescriptor1", [] {}, "fcntl(F_DUPFD_CLOEXEC)", 1, EMFILE},
        StartFailureCase{"CopyingDescriptor2", [] {}, "fcntl(F_DUPFD_CLOEXEC)", 2, EMFILE},
        StartFailureCase{"TheFirstPipe", [] {}, "pipe2", 1, EMFILE},
        StartFailureCase{"TheSecondPipe", [] {}, "pipe2", 2, ENFILE},
        StartFailureCase{"TheWakeUpPipe", [] {}, "pipe2", 3, EMFILE},
        StartFailureCase{"ReadingTheStatusOfAReadEnd", [] {}, "fcntl(F_GETFL)", 2, EINVAL},
        StartFailureCase{"MakingAReadEndNonBlocking", [] {}, "fcntl(F_SETFL)", 1, EINVAL},
        StartFailureCase{"RedirectingDescriptor1", [] {}, "dup2", 1, EBADF},
        StartFailureCase{"RedirectingDescriptor2AfterDescriptor1", [] {}, "dup2", 2, EMFILE},
        // Descriptor 1 closed: the first pipe takes its number and must move.
        StartFailureCase{"MovingAPipeAboveTheStandardDescriptors", [] { close(1); },
                         "fcntl(F_DUPFD_CLOEXEC)", 2, EMFILE},
        StartFailureCase{"StartingTheDrainThread", [] {}, "pthread_create", 1, EAGAIN},
        StartFailureCase{"AskingToHearOfForks", [] {}, "pthread_atfork", 1, ENOMEM},
        StartFailureCase{"OpeningAPseudoTerminal", [] {}, "posix_openpt", 1, EMFILE, true},
        StartFailureCase{"GrantingItsOtherSide", [] {}, "grantpt", 1, EACCES, true},
        StartFailureCase{"UnlockingItsOtherSide", [] {}, "unlockpt", 1, EINVAL, true},
        StartFailureCase{"NamingItsOtherSide", [] {}, "ptsname_r", 1, ERANGE, true},
        StartFailureCase{"OpeningItsOtherSide", [] {}, "open", 1, ENOENT, true},
        StartFailureCase{"ReadingItsSettings", [] {}, "tcgetattr", 1, ENOTTY, true},
        StartFailureCase{"MakingItRaw", [] {}, "tcsetattr", 1, EIO, true},
        StartFailureCase{"SettingItsSize", [] {}, "ioctl(TIOCSWINSZ)", 1, EINVAL, true},
        StartFailureCase{"PuttingItsManagerInPacketMode", [] {}, "ioctl(TIOCPKT)", 1, EINVAL, true},
        StartFailureCase{"MakingItsManagerNonBlocking", [] {}, "fcntl(F_SETFL)", 1, EINVAL, true},
        StartFailureCase{"TheWakeUpPipeBesideATerminal", [] {}, "pipe2", 1, EMFILE, true},
        StartFailureCase{"NamingTheTerminalType", WithoutTerm, "setenv", 1, ENOMEM, true},
        StartFailureCase{"NamingTheTerminalTypeInPlaceOfTheHosts",
                         [] { setenv("TERM", "dumb", 1); }, "setenv", 1, ENOMEM, true},
        StartFailureCase{"StartingTheDrainThreadWithTermSet", WithoutTerm, "pthread_create", 1,
                         EAGAIN, true},
        StartFailureCase{"RedirectingDescriptor2IntoATerminalWithTermSet", WithoutTerm, "dup2", 2,
                         EBADF, true},
        // Descriptor 1 closed: the terminal's manager side takes its number, then the other side.
        StartFailureCase{"MovingATerminalAboveTheStandardDescriptors", [] { close(1); },
                         "fcntl(F_DUPFD_CLOEXEC)", 2, EMFILE, true},
        StartFailureCase{"MovingItsOtherSideAboveTheStandardDescriptors",
                         [] {
                             close(1);
                             close(2);
                         },
                         "fcntl(F_DUPFD_CLOEXEC)", 2, EMFILE, true}),
    testing::RowName());

// ---------------------------------------------------------------------------
// Calls that are only interrupted or busy.

struct RetryCase {
    const char* name;
    std::string call;
    int nth;
    int error;
    int times;
    bool tee;
};

class ARetriedCall : public ::testing::TestWithParam<RetryCase> {};

TEST_P(ARetriedCall, IsNoFailure) {
    const RetryCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        RecordDescriptors(report, "before");
        auto calls =
            std::make_shared<FailingDescriptorCalls>(row.call, row.nth, row.error, row.times);
        auto out = std::make_shared<PipedMemoryStream>();
        auto err = std::make_shared<PipedMemoryStream>();
        auto capture =
            StandardStreamCaptureTestAccess::Make(out, err, CaptureOptions{.tee = row.tee}, calls);
        std::printf("out\n");
        std::fprintf(stderr, "err\n");
        std::string seen;
        AwaitBytes(*out, seen, 4);
        capture->Stop();
        report["uses"] = std::to_string(calls->Uses(row.call));
        report["out"] = seen + Unread(*out);
        report["err"] = Unread(*err);
        RecordDescriptors(report, "after");
    });
    ExpectRanCleanly(run);
    EXPECT_GE(std::stoi(run.Value("uses")), row.nth + row.times - 1);
    EXPECT_EQ(run.Value("out"), "out\n");
    EXPECT_EQ(run.Value("err"), "err\n");
    EXPECT_EQ(run.originalOut, row.tee ? "out\n" : "");
    EXPECT_EQ(run.Value("1 after"), run.Value("1 before"));
    EXPECT_EQ(run.Value("2 after"), run.Value("2 before"));
    EXPECT_EQ(run.Value("open after"), run.Value("open before"));
}

INSTANTIATE_TEST_SUITE_P(
    Capture, ARetriedCall,
    ::testing::Values(RetryCase{"PollInterrupted", "poll", 1, EINTR, 1, false},
                      RetryCase{"ReadInterrupted", "read", 1, EINTR, 1, false},
                      RetryCase{"ReadFindingNothing", "read", 1, EAGAIN, 2, false},
                      RetryCase{"TeeWriteInterrupted", "write", 1, EINTR, 1, true},
                      RetryCase{"RestoringInterrupted", "dup2", 3, EINTR, 1, false},
                      RetryCase{"RestoringWhileAnotherThreadOpens", "dup2", 3, EBUSY, 3, false}),
    testing::RowName());

// ---------------------------------------------------------------------------
// Failures once the capture runs: Stop reports them, having ended the capture.

struct StopFailureCase {
    const char* name;
    std::function<void()> arrange;
    std::string call;
    int nth;
    int error;
    bool tee;
    std::string message;
    bool restoresDescriptor1;
    bool terminal = false;
};

class AFailingCallWhileCapturing : public ::testing::TestWithParam<StopFailureCase> {};

TEST_P(AFailingCallWhileCapturing, ReachesStopWhichStillEndsTheCapture) {
    const StopFailureCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        row.arrange();
        RecordDescriptors(report, "before");
        auto calls = std::make_shared<FailingDescriptorCalls>(row.call, row.nth, row.error);
        auto out = std::make_shared<PipedMemoryStream>();
        auto capture = StandardStreamCaptureTestAccess::Make(
            out, std::make_shared<PipedMemoryStream>(),
            CaptureOptions{.tee = row.tee, .terminal = row.terminal}, calls);
        std::printf("line\n");
        std::fprintf(stderr, "err\n");
        try {
            capture->Stop();
            report["error"] = "<none>";
        } catch (const platform::io::IOException& e) {
            report["error"] = e.what();
        }
        report["active"] = Yes(capture->IsActive());
        capture->Stop();  // ended: nothing more to report
        report["stopped twice"] = "yes";
        RecordDescriptors(report, "after");
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), row.message + std::strerror(row.error));
    EXPECT_EQ(run.Value("active"), "no");
    EXPECT_EQ(run.Value("stopped twice"), "yes");
    EXPECT_EQ(run.Value("2 after"), run.Value("2 before"));
    if (row.restoresDescriptor1) {
        EXPECT_EQ(run.Value("1 after"), run.Value("1 before"));
        EXPECT_EQ(run.Value("open after"), run.Value("open before"));
    } else {
        EXPECT_NE(run.Value("1 after"), run.Value("1 before"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Capture, AFailingCallWhileCapturing,
    ::testing::Values(
        StopFailureCase{"PollingThePipes", [] {}, "poll", 1, EBADF, false,
                        "capturing the standard streams: poll failed: ", true},
        StopFailureCase{"ReadingAPipe", [] {}, "read", 1, EIO, false,
                        "capturing the standard streams: read failed: ", true},
        StopFailureCase{"PassingOnToTheOriginal", [] {}, "write", 1, EPIPE, true,
                        "could not pass the capture on to descriptor 1: write failed: ", true},
        StopFailureCase{"RestoringDescriptor1", [] {}, "dup2", 3, EBADF, false,
                        "could not restore descriptor 1: dup2 failed: ", false},
        StopFailureCase{"RestoringTheCloseOnExecFlag",
                        [] { IOPANE_REQUIRE(fcntl(1, F_SETFD, FD_CLOEXEC) == 0); },
                        "fcntl(F_SETFD)", 1, EINVAL, false,
                        "could not restore descriptor 1: fcntl(F_SETFD) failed: ", false},
        StopFailureCase{"ReadingATerminal", [] {}, "read", 1, EBADF, false,
                        "capturing the standard streams: read failed: ", true, true},
        StopFailureCase{"PassingATerminalOnToTheOriginal", [] {}, "write", 1, EPIPE, true,
                        "could not pass the capture on to descriptor 1: write failed: ", true,
                        true},
        StopFailureCase{"RemovingTERM", WithoutTerm, "unsetenv", 1, EINVAL, false,
                        "could not restore TERM: unsetenv failed: ", true, true},
        StopFailureCase{"EmptyingTERMAgain", [] { setenv("TERM", "", 1); }, "setenv", 2, ENOMEM,
                        false, "could not restore TERM: setenv failed: ", true, true},
        StopFailureCase{"PuttingTheHostsTERMBack", [] { setenv("TERM", "dumb", 1); }, "setenv", 2,
                        ENOMEM, false, "could not restore TERM: setenv failed: ", true, true}),
    testing::RowName());

TEST(Capture, ATerminalSizeTheSystemRefusesIsAnIOExceptionNamingTheCallAndChangesNothing) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto calls = std::make_shared<FailingDescriptorCalls>("ioctl(TIOCSWINSZ)", 2, EINVAL);
        auto out = std::make_shared<PipedMemoryStream>();
        auto capture = StandardStreamCaptureTestAccess::Make(
            out, std::make_shared<PipedMemoryStream>(), CaptureOptions{.terminal = true}, calls);
        try {
            capture->SetTerminalSize(30, 100);
            report["error"] = "<none>";
        } catch (const platform::io::IOException& e) {
            report["error"] = e.what();
        }
        IOPANE_REQUIRE(std::system("stty size <&1") == 0);
        capture->Stop();
        report["size"] = Unread(*out);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), std::string("could not set the terminal's size: "
                                              "ioctl(TIOCSWINSZ) failed: ") +
                                      std::strerror(EINVAL));
    EXPECT_EQ(run.Value("size"), "24 80\n");
}

// Undoing what a child did to the terminal: a failure reaches Stop, and the
// capture goes on meanwhile.
struct RepairFailureCase {
    const char* name;
    std::string call;
    int nth;
    int error;
    std::string message;
    // What a child does, then what the host does so that output flows on.
    std::string child;
    bool restartsByItself;
};

class AFailingRepairOfTheTerminal : public ::testing::TestWithParam<RepairFailureCase> {};

TEST_P(AFailingRepairOfTheTerminal, ReachesStopAndTheCaptureGoesOn) {
    const RepairFailureCase& row = GetParam();
    const IsolatedRun run = RunIsolated(
        [&row](Report& report) {
            auto calls = std::make_shared<FailingDescriptorCalls>(row.call, row.nth, row.error);
            auto out = std::make_shared<PipedMemoryStream>();
            auto capture =
                StandardStreamCaptureTestAccess::Make(out, std::make_shared<PipedMemoryStream>(),
                                                      CaptureOptions{.terminal = true}, calls);
            IOPANE_REQUIRE(std::system(row.child.c_str()) == 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (calls->Uses(row.call) < row.nth && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            report["tried"] = Yes(calls->Uses(row.call) >= row.nth);
            if (!row.restartsByItself) {
                IOPANE_REQUIRE(tcflow(1, TCOON) == 0);
            }
            // Set right at the next look.
            termios settings{};
            while (tcgetattr(1, &settings) == 0 && (settings.c_oflag & OPOST) != 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::printf("goes on\n");
            std::fflush(stdout);
            std::string seen;
            AwaitBytes(*out, seen, 8, std::chrono::seconds(10));
            try {
                capture->Stop();
                report["error"] = "<none>";
            } catch (const platform::io::IOException& e) {
                report["error"] = e.what();
            }
            report["out"] = seen + Unread(*out);
        },
        std::chrono::seconds(30));
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("tried"), "yes");
    EXPECT_EQ(run.Value("error"), row.message + std::strerror(row.error));
    EXPECT_EQ(run.Value("out"), "goes on\n");
}

const std::string StopTheOutput =
    "python3 -c 'import termios; termios.tcflow(1, termios.TCOOFF)' ||"
    " perl -MPOSIX -e 'POSIX::tcflow(1, POSIX::TCOOFF)'";

INSTANTIATE_TEST_SUITE_P(
    Capture, AFailingRepairOfTheTerminal,
    ::testing::Values(
        RepairFailureCase{"OpeningItsOtherSideToRestartIt", "open", 2, EMFILE,
                          "could not resume the terminal's output: open failed: ", StopTheOutput,
                          false},
        RepairFailureCase{"RestartingItsOutput", "tcflow", 1, EIO,
                          "could not resume the terminal's output: tcflow failed: ", StopTheOutput,
                          false},
        RepairFailureCase{"ReadingItsModes", "tcgetattr", 2, EIO,
                          "could not keep the terminal raw: tcgetattr failed: ", "true", true},
        RepairFailureCase{"SettingItsModes", "tcsetattr", 2, EIO,
                          "could not keep the terminal raw: tcsetattr failed: ", "stty sane <&1",
                          true}),
    testing::RowName());

TEST(Capture, TheDestructorSwallowsWhatStopWouldThrow) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto calls = std::make_shared<FailingDescriptorCalls>("dup2", 4, EBADF);
        auto capture =
            StandardStreamCaptureTestAccess::Make(std::make_shared<PipedMemoryStream>(),
                                                  std::make_shared<PipedMemoryStream>(), {}, calls);
        capture.reset();
        report["destroyed"] = "yes";
        report["uses"] = std::to_string(calls->Uses("dup2"));
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("destroyed"), "yes");
    EXPECT_EQ(run.Value("uses"), "4");
}

TEST(Capture, AStreamThatRefusesIsReportedAtStopAndTheDescriptorIsStillDrained) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto refusing = std::make_shared<testing::FailingStream>();
        refusing->failWrites = 1;
        auto err = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(refusing, err);
        std::printf("refused\n");
        // Far more than the system's pipe holds: nothing may wait for the stream.
        const std::string block(std::size_t{64} * 1024, 'x');
        for (int i = 0; i < 16; ++i) {
            IOPANE_REQUIRE(write(1, block.data(), block.size()) ==
                           static_cast<ssize_t>(block.size()));
        }
        std::fprintf(stderr, "the error stream still works\n");
        try {
            capture.Stop();
            report["error"] = "<none>";
        } catch (const platform::io::IOException& e) {
            report["error"] = e.what();
        }
        report["write calls"] = std::to_string(refusing->writeCalls);
        report["kept"] = std::to_string(refusing->Length());
        report["err"] = Unread(*err);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), "FailingStream: write refused");
    EXPECT_EQ(run.Value("write calls"), "1");
    EXPECT_EQ(run.Value("kept"), "0");
    EXPECT_EQ(run.Value("err"), "the error stream still works\n");
}

TEST(Capture, AStdStreamThatThrowsWhenFlushedDoesNotKeepTheDescriptorsFromBeingRestored) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        struct FailingSync : std::streambuf {
            int sync() override { return -1; }
        } failing;
        std::streambuf* const previous = std::cout.rdbuf(&failing);
        std::cout.exceptions(std::ios::badbit);
        RecordDescriptors(report, "before");
        auto out = std::make_shared<PipedMemoryStream>();
        try {
            StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>());
            std::printf("captured\n");
            capture.Stop();
            report["error"] = "<none>";
        } catch (const std::exception& e) {
            report["error"] = e.what();
        }
        report["cout bad"] = Yes(std::cout.bad());
        std::cout.exceptions(std::ios::goodbit);
        std::cout.clear();
        std::cout.rdbuf(previous);
        RecordDescriptors(report, "after");
        report["out"] = Unread(*out);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), "<none>");
    EXPECT_EQ(run.Value("cout bad"), "yes");
    EXPECT_EQ(run.Value("1 after"), run.Value("1 before"));
    EXPECT_EQ(run.Value("2 after"), run.Value("2 before"));
    EXPECT_EQ(run.Value("open after"), run.Value("open before"));
    EXPECT_EQ(run.Value("out"), "captured\n");
}

// ---------------------------------------------------------------------------
// Arguments and the one capture per process.

struct NullCase {
    const char* name;
    bool output;
    bool error;
    std::string param;
    std::string message;
};

class AMissingStream : public ::testing::TestWithParam<NullCase> {};

TEST_P(AMissingStream, IsRefusedBeforeAnythingChanges) {
    const NullCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        RecordDescriptors(report, "before");
        std::shared_ptr<platform::io::Stream> out;
        std::shared_ptr<platform::io::Stream> err;
        if (row.output) {
            out = std::make_shared<PipedMemoryStream>();
        }
        if (row.error) {
            err = std::make_shared<PipedMemoryStream>();
        }
        try {
            StandardStreamCapture capture(out, err);
            report["error"] = "<none>";
        } catch (const platform::ArgumentNullException& e) {
            report["error"] = e.what();
            report["param"] = e.ParamName();
        }
        RecordDescriptors(report, "after");
        CaptureOnceMore(report);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), row.message);
    EXPECT_EQ(run.Value("param"), row.param);
    EXPECT_EQ(run.Value("1 after"), run.Value("1 before"));
    EXPECT_EQ(run.Value("2 after"), run.Value("2 before"));
    EXPECT_EQ(run.Value("open after"), run.Value("open before"));
    EXPECT_EQ(run.Value("captured again"), "captured again\n");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, AMissingStream,
    ::testing::Values(
        NullCase{"Output", false, true, "output",
                 "StandardStreamCapture: the stream for descriptor 1 (output) is null"},
        NullCase{"Error", true, false, "error",
                 "StandardStreamCapture: the stream for descriptor 2 (error) is null"},
        NullCase{"Both", false, false, "output",
                 "StandardStreamCapture: the stream for descriptor 1 (output) is null"}),
    testing::RowName());

TEST(Capture, ASecondCaptureIsRefusedWhileTheFirstLives) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto first = std::make_shared<PipedMemoryStream>();
        auto second = std::make_shared<PipedMemoryStream>();
        auto capture =
            std::make_unique<StandardStreamCapture>(first, std::make_shared<PipedMemoryStream>());
        const auto tryAnother = [&second] {
            try {
                StandardStreamCapture another(second, std::make_shared<PipedMemoryStream>());
                return std::string("<none>");
            } catch (const platform::InvalidOperationException& e) {
                return std::string(e.what());
            }
        };
        report["refused"] = tryAnother();
        std::thread([&] { report["refused on another thread"] = tryAnother(); }).join();
        std::printf("still the first\n");
        capture->Stop();
        report["first"] = Unread(*first);
        report["second"] = Unread(*second);
        report["after the first ended"] = tryAnother();
        capture.reset();
        CaptureOnceMore(report);
    });
    ExpectRanCleanly(run);
    const std::string refusal =
        "StandardStreamCapture: the standard streams of this process are already being "
        "captured; end that capture (Stop, or destroy it) before starting another";
    EXPECT_EQ(run.Value("refused"), refusal);
    EXPECT_EQ(run.Value("refused on another thread"), refusal);
    EXPECT_EQ(run.Value("first"), "still the first\n");
    EXPECT_EQ(run.Value("second"), "");
    EXPECT_EQ(run.Value("after the first ended"), "<none>");
    EXPECT_EQ(run.Value("captured again"), "captured again\n");
}

}  // namespace
}  // namespace IoPane
