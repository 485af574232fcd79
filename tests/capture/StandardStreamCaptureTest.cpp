// SPDX-License-Identifier: MIT
// What reaches the streams while descriptors 1 and 2 are captured, and what is
// left of the process's own descriptors afterwards. Every capture runs in a
// child process (see Isolated.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "capture/Isolated.h"
#include "capture/StandardStreamCapture.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/io/IOException.h"
#include "platform/io/StreamReader.h"

extern char** environ;

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::AwaitBytes;
using testing::BufferingOfStdout;
using testing::DescriptorState;
using testing::ExpectRanCleanly;
using testing::IsolatedRun;
using testing::Raw;
using testing::Report;
using testing::RunIsolated;
using testing::Unread;
using testing::Yes;

// ---------------------------------------------------------------------------
// Each way of writing, into its stream.

struct WritingCase {
    const char* name;
    std::function<void()> write;
    // What has arrived while the capture still runs, and all that arrived at its end.
    std::string outWhile;
    std::string errWhile;
    std::string outAfter;
    std::string errAfter;
};

class WaysOfWriting : public ::testing::TestWithParam<WritingCase> {};

TEST_P(WaysOfWriting, ArriveInTheirStreamUnchangedAndNothingReachesTheOriginals) {
    const WritingCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        auto err = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, err);
        row.write();
        std::string seenOut;
        std::string seenErr;
        AwaitBytes(*out, seenOut, row.outWhile.size());
        AwaitBytes(*err, seenErr, row.errWhile.size());
        report["out while"] = seenOut;
        report["err while"] = seenErr;
        capture.Stop();
        report["out"] = seenOut + Unread(*out);
        report["err"] = seenErr + Unread(*err);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("out while"), row.outWhile);
    EXPECT_EQ(run.Value("err while"), row.errWhile);
    EXPECT_EQ(run.Value("out"), row.outAfter);
    EXPECT_EQ(run.Value("err"), row.errAfter);
    EXPECT_EQ(run.originalOut, "");
    EXPECT_EQ(run.originalErr, "");
}

const std::string IllFormed = "\xff\xfe overlong \xc0\xaf surrogate \xed\xa0\x80 cut \xe2\x82\n";
const std::string WithNul("a\0b\x80\n", 5);

INSTANTIATE_TEST_SUITE_P(
    Capture, WaysOfWriting,
    ::testing::Values(
        WritingCase{"APrintfLineArrivesWhenItEnds", [] { std::printf("a printf line\n"); },
                    "a printf line\n", "", "a printf line\n", ""},
        WritingCase{"APrintfWithoutALineEndWaitsInStdioUntilTheEnd",
                    [] {
                        std::printf("no line end");
                        Raw(1, "raw\n");
                    },
                    "raw\n", "", "raw\nno line end", ""},
        WritingCase{"StdCoutFollowsStdio", [] { std::cout << "through std::cout" << '\n'; },
                    "through std::cout\n", "", "through std::cout\n", ""},
        WritingCase{"StdCerrGoesToTheErrorStream", [] { std::cerr << "through std::cerr\n"; }, "",
                    "through std::cerr\n", "", "through std::cerr\n"},
        WritingCase{"StdClogGoesToTheErrorStream", [] { std::clog << "through std::clog\n"; }, "",
                    "through std::clog\n", "", "through std::clog\n"},
        WritingCase{"FprintfToStderr", [] { std::fprintf(stderr, "fprintf %d\n", 42); }, "",
                    "fprintf 42\n", "", "fprintf 42\n"},
        WritingCase{"IllFormedBytesWrittenToDescriptor2ArriveUnchanged", [] { Raw(2, IllFormed); },
                    "", IllFormed, "", IllFormed},
        WritingCase{"ANulAndALoneContinuationByteOnDescriptor1ArriveUnchanged",
                    [] { Raw(1, WithNul); }, WithNul, "", WithNul, ""},
        WritingCase{"ACharacterSplitAcrossTwoWritesArrivesWhole",
                    [] {
                        Raw(1, "\xe2\x82");
                        Raw(1, "\xac\n");
                    },
                    "\xe2\x82\xac\n", "", "\xe2\x82\xac\n", ""},
        // The end of the capture ends the text, as a writer's Close does.
        WritingCase{"ATruncatedCharacterAtTheVeryEndArrivesAsAReplacementAtTheEnd",
                    [] { Raw(1, "ok\n\xe2\x82"); }, "ok\n", "", "ok\n\xef\xbf\xbd", ""},
        WritingCase{"ATruncatedCharacterOnDescriptor2ArrivesAsAReplacementAtTheEnd",
                    [] { Raw(2, "e\xf0\x9f\x98"); }, "", "e", "", "e\xef\xbf\xbd"},
        WritingCase{
            "AChildProcessWritesIntoBothStreams",
            [] { IOPANE_REQUIRE(std::system("echo from a child; echo to stderr >&2") == 0); },
            "from a child\n", "to stderr\n", "from a child\n", "to stderr\n"},
        WritingCase{"LsInAChildListsAFolder",
                    [] {
                        const auto folder = std::filesystem::temp_directory_path() /
                                            ("iopane-capture-" + std::to_string(getpid()));
                        std::filesystem::create_directory(folder);
                        std::ofstream(folder / "alpha").put('a');
                        std::ofstream(folder / "beta").put('b');
                        const int status = std::system(("ls " + folder.string()).c_str());
                        std::filesystem::remove_all(folder);
                        IOPANE_REQUIRE(status == 0);
                    },
                    "alpha\nbeta\n", "", "alpha\nbeta\n", ""},
        WritingCase{"AHostThreadsPrintfLine",
                    [] { std::thread([] { std::printf("from a host thread\n"); }).join(); },
                    "from a host thread\n", "", "from a host thread\n", ""}),
    testing::RowName());

// A pipe that counts the writes it was given, whichever call made them: a
// capture delivers with tryWrite, which Write overrides never see.
struct CountingPipe {
    std::shared_ptr<PipedMemoryStream> pipe = std::make_shared<PipedMemoryStream>();
    std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);

    CountingPipe() {
        pipe->setWakeUp(std::make_shared<const PipedMemoryStream::WakeUp>(
            [writes = writes](int) { ++*writes; }));
    }
};

TEST(Capture, ACharacterSplitAcrossTwoWritesReadsAsOneCharacter) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        const CountingPipe out;
        StandardStreamCapture capture(out.pipe, std::make_shared<PipedMemoryStream>());
        Raw(1, "price: \xe2\x82");
        // The first half reaches the stream on its own before the second is written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (*out.writes < 1 && std::chrono::steady_clock::now() < deadline) {
            usleep(1000);
        }
        Raw(1, "\xac 5\n");
        capture.Stop();
        report["writes"] = std::to_string(*out.writes);
        platform::io::StreamReader reader(out.pipe);
        report["line"] = reader.ReadLine().value_or("<none>");
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("writes"), "2");
    EXPECT_EQ(run.Value("line"), "price: \xe2\x82\xac 5");
}

TEST(Capture, OneStreamMayTakeBothDescriptors) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto both = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(both, both);
        std::printf("out\n");
        std::string seen;
        AwaitBytes(*both, seen, 4);
        std::fprintf(stderr, "err\n");
        capture.Stop();
        report["both"] = seen + Unread(*both);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("both"), "out\nerr\n");
}

// ---------------------------------------------------------------------------
// The descriptors afterwards.

struct DescriptorCase {
    const char* name;
    std::function<void()> arrange;
    bool terminal = false;
};

// What a descriptor leads to while captured.
std::string Kind(int fd) {
    return isatty(fd) == 1 ? "a terminal" : testing::LeadsToAPipe(fd) ? "a pipe" : "neither";
}

class Descriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptors, AreRestoredExactlyAndNoneIsLeftOpen) {
    const DescriptorCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        row.arrange();
        report["1 before"] = DescriptorState(1);
        report["2 before"] = DescriptorState(2);
        report["open before"] = std::to_string(testing::OpenDescriptorCount());
        // ThreadSanitizer starts a thread of its own along with the first
        // thread of the program.
        std::thread([] {}).join();
        report["threads before"] = std::to_string(testing::ThreadCount());
        auto out = std::make_shared<PipedMemoryStream>();
        auto err = std::make_shared<PipedMemoryStream>();
        {
            StandardStreamCapture capture(out, err, CaptureOptions{.terminal = row.terminal});
            report["1 while captured"] = Kind(1);
            report["2 while captured"] = Kind(2);
            std::printf("captured\n");
            std::fprintf(stderr, "captured too\n");
        }
        report["1 after"] = DescriptorState(1);
        report["2 after"] = DescriptorState(2);
        report["open after"] = std::to_string(testing::OpenDescriptorCount());
        report["threads after"] = std::to_string(testing::ThreadCount());
        report["out"] = Unread(*out);
        report["err"] = Unread(*err);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("1 after"), run.Value("1 before"));
    EXPECT_EQ(run.Value("2 after"), run.Value("2 before"));
    EXPECT_EQ(run.Value("open after"), run.Value("open before"));
    EXPECT_EQ(run.Value("threads after"), run.Value("threads before"));
    const std::string kind = row.terminal ? "a terminal" : "a pipe";
    EXPECT_EQ(run.Value("1 while captured"), kind);
    EXPECT_EQ(run.Value("2 while captured"), kind);
    EXPECT_EQ(run.Value("out"), row.terminal ? "captured\ncaptured too\n" : "captured\n");
    EXPECT_EQ(run.Value("err"), row.terminal ? "" : "captured too\n");
}

void MakeDescriptor1APipe() {
    std::array<int, 2> fds{};
    IOPANE_REQUIRE(pipe(fds.data()) == 0);
    IOPANE_REQUIRE(dup2(fds[1], 1) == 1);
    close(fds[1]);  // the read end stays open, unread: the output is small
}

INSTANTIATE_TEST_SUITE_P(
    Capture, Descriptors,
    ::testing::Values(DescriptorCase{"TwoFiles", [] {}},
                      DescriptorCase{"OnePipeForBoth",
                                     [] {
                                         MakeDescriptor1APipe();
                                         IOPANE_REQUIRE(dup2(1, 2) == 2);
                                     }},
                      DescriptorCase{"CloseOnExecAndNonBlockingAppending",
                                     [] {
                                         IOPANE_REQUIRE(fcntl(1, F_SETFD, FD_CLOEXEC) == 0);
                                         IOPANE_REQUIRE(fcntl(2, F_SETFL, O_NONBLOCK | O_APPEND) ==
                                                        0);
                                     }},
                      DescriptorCase{"Descriptor1Closed", [] { close(1); }},
                      DescriptorCase{"Descriptor2Closed", [] { close(2); }},
                      DescriptorCase{"BothAndDescriptor0Closed",
                                     [] {
                                         close(0);
                                         close(1);
                                         close(2);
                                     }},
                      DescriptorCase{"TwoFilesLedIntoATerminal", [] {}, true},
                      DescriptorCase{"OnePipeForBothLedIntoATerminal",
                                     [] {
                                         MakeDescriptor1APipe();
                                         IOPANE_REQUIRE(dup2(1, 2) == 2);
                                     },
                                     true},
                      DescriptorCase{"CloseOnExecAndNonBlockingAppendingLedIntoATerminal",
                                     [] {
                                         IOPANE_REQUIRE(fcntl(1, F_SETFD, FD_CLOEXEC) == 0);
                                         IOPANE_REQUIRE(fcntl(2, F_SETFL, O_NONBLOCK | O_APPEND) ==
                                                        0);
                                     },
                                     true},
                      DescriptorCase{"Descriptor1ClosedLedIntoATerminal", [] { close(1); }, true},
                      DescriptorCase{"Descriptor2ClosedLedIntoATerminal", [] { close(2); }, true},
                      DescriptorCase{"BothAndDescriptor0ClosedLedIntoATerminal",
                                     [] {
                                         close(0);
                                         close(1);
                                         close(2);
                                     },
                                     true}),
    testing::RowName());

TEST(Capture, AChildStartedWhileCapturingGetsDescriptors1And2AndNothingElseOfTheCapture) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        const std::string list = "ls /proc/self/fd";
        IOPANE_REQUIRE(std::system(list.c_str()) == 0);
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>());
        IOPANE_REQUIRE(std::system(list.c_str()) == 0);
        capture.Stop();
        report["while captured"] = Unread(*out);
    });
    ExpectRanCleanly(run);
    EXPECT_NE(run.originalOut, "");
    EXPECT_EQ(run.Value("while captured"), run.originalOut);
}

// ---------------------------------------------------------------------------
// stdout's buffering.

struct BufferingCase {
    const char* name;
    int mode;
    std::string whileCaptured;
    std::string after;
};

class StdoutBuffering : public ::testing::TestWithParam<BufferingCase> {};

TEST_P(StdoutBuffering, IsLineBufferedWhileCapturedAndAsBeforeAfterwards) {
    const BufferingCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        std::setvbuf(stdout, nullptr, row.mode, BUFSIZ);
        std::printf("before\n");
        report["before"] = BufferingOfStdout();
        {
            StandardStreamCapture capture(std::make_shared<PipedMemoryStream>(),
                                          std::make_shared<PipedMemoryStream>());
            report["while"] = BufferingOfStdout();
        }
        report["after"] = BufferingOfStdout();
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("while"), row.whileCaptured);
    EXPECT_EQ(run.Value("after"), row.after);
    EXPECT_EQ(run.Value("before"), row.after);
}

INSTANTIATE_TEST_SUITE_P(Capture, StdoutBuffering,
                         ::testing::Values(BufferingCase{"FullyBuffered", _IOFBF, "line", "full"},
                                           BufferingCase{"LineBuffered", _IOLBF, "line", "line"},
                                           BufferingCase{"UnbufferedStaysSo", _IONBF, "none",
                                                         "none"}),
                         testing::RowName());

// ---------------------------------------------------------------------------
// Tee.

struct TeeCase {
    const char* name;
    bool tee;
    bool descriptor1APipe;
};

class Tee : public ::testing::TestWithParam<TeeCase> {};

TEST_P(Tee, PassesEverythingOnToTheOriginalDescriptorsOnlyWhenAskedTo) {
    const TeeCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        int pipeRead = -1;
        if (row.descriptor1APipe) {
            std::array<int, 2> fds{};
            IOPANE_REQUIRE(pipe2(fds.data(), O_NONBLOCK) == 0);
            IOPANE_REQUIRE(dup2(fds[1], 1) == 1);
            close(fds[1]);
            pipeRead = fds[0];
        }
        auto out = std::make_shared<PipedMemoryStream>();
        auto err = std::make_shared<PipedMemoryStream>();
        // Without tee, as a host writes it: with the default options.
        auto capture =
            row.tee ? std::make_unique<StandardStreamCapture>(out, err, CaptureOptions{.tee = true})
                    : std::make_unique<StandardStreamCapture>(out, err);
        report["tee"] = Yes(capture->Options().tee);
        std::printf("to out\n");
        std::fprintf(stderr, "to err\n");
        IOPANE_REQUIRE(std::system("echo child out; echo child err >&2") == 0);
        capture->Stop();
        report["out"] = Unread(*out);
        report["err"] = Unread(*err);
        if (pipeRead >= 0) {
            std::array<char, 4096> block{};
            const ssize_t got = read(pipeRead, block.data(), block.size());
            report["pipe"] = std::string(block.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        }
    });
    ExpectRanCleanly(run);
    const std::string out = "to out\nchild out\n";
    const std::string err = "to err\nchild err\n";
    EXPECT_EQ(run.Value("tee"), Yes(row.tee));
    EXPECT_EQ(run.Value("out"), out);
    EXPECT_EQ(run.Value("err"), err);
    const std::string originalOut = row.descriptor1APipe ? run.Value("pipe") : run.originalOut;
    EXPECT_EQ(originalOut, row.tee ? out : "");
    EXPECT_EQ(run.originalErr, row.tee ? err : "");
}

INSTANTIATE_TEST_SUITE_P(Capture, Tee,
                         ::testing::Values(TeeCase{"OffByDefault", false, false},
                                           TeeCase{"OnIntoFiles", true, false},
                                           TeeCase{"OnIntoAPipe", true, true},
                                           TeeCase{"OffWithAPipe", false, true}),
                         testing::RowName());

TEST(Capture, TeeIntoAPipeWhoseReaderHasGoneIsABrokenPipeReportedAtStopNotASignal) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        std::array<int, 2> fds{};
        IOPANE_REQUIRE(pipe(fds.data()) == 0);
        IOPANE_REQUIRE(dup2(fds[1], 1) == 1);
        close(fds[1]);
        close(fds[0]);
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>(),
                                      CaptureOptions{.tee = true});
        std::printf("still captured\n");
        try {
            capture.Stop();
            report["error"] = "<none>";
        } catch (const platform::io::IOException& e) {
            report["error"] = e.what();
        }
        report["out"] = Unread(*out);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), std::string("could not pass the capture on to descriptor 1: "
                                              "write failed: ") +
                                      std::strerror(EPIPE));
    EXPECT_EQ(run.Value("out"), "still captured\n");
}

// ---------------------------------------------------------------------------
// A lot of output, with nothing but the capture reading it.

struct MegabyteCase {
    const char* name;
    int fd;
    std::function<void(const std::string&)> write;
};

class AMegabyte : public ::testing::TestWithParam<MegabyteCase> {};

std::string Megabyte() {
    std::string text;
    for (int line = 0; text.size() < std::size_t{1024} * 1024; ++line) {
        std::string number = std::to_string(line);
        text += "line " + std::string(8 - number.size(), '0') + number + " " +
                std::string(49, 'x') + '\n';
    }
    return text;
}

TEST_P(AMegabyte, WrittenWithoutAnEventLoopArrivesWhole) {
    const MegabyteCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        const std::string text = Megabyte();
        auto out = std::make_shared<PipedMemoryStream>();
        auto err = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, err);
        row.write(text);
        capture.Stop();
        const std::string arrived = Unread(row.fd == 1 ? *out : *err);
        report["size"] = std::to_string(text.size());
        report["arrived"] = std::to_string(arrived.size());
        report["whole"] = Yes(arrived == text);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("size"), std::to_string(1024 * 1024));
    EXPECT_EQ(run.Value("arrived"), run.Value("size"));
    EXPECT_EQ(run.Value("whole"), "yes");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, AMegabyte,
    ::testing::Values(MegabyteCase{"PrintfLineByLine", 1,
                                   [](const std::string& text) {
                                       for (std::size_t at = 0; at < text.size(); at += 64) {
                                           std::printf("%.64s", text.c_str() + at);
                                       }
                                   }},
                      MegabyteCase{"OneWrite", 1, [](const std::string& text) { Raw(1, text); }},
                      MegabyteCase{"StdCoutInOnePiece", 1,
                                   [](const std::string& text) { std::cout << text; }},
                      MegabyteCase{"FputsToStderrLineByLine", 2,
                                   [](const std::string& text) {
                                       for (std::size_t at = 0; at < text.size(); at += 64) {
                                           std::fputs(text.substr(at, 64).c_str(), stderr);
                                       }
                                   }}),
    testing::RowName());

// ---------------------------------------------------------------------------
// A child that outlives the capture.

TEST(Capture, AChildStillHoldingTheDescriptorsDoesNotHoldUpTheEnd) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        auto capture =
            std::make_unique<StandardStreamCapture>(out, std::make_shared<PipedMemoryStream>());
        pid_t child = 0;
        std::array<char*, 4> argv{const_cast<char*>("sh"), const_cast<char*>("-c"),
                                  const_cast<char*>("echo before; exec sleep 600"), nullptr};
        IOPANE_REQUIRE(posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv.data(), environ) == 0);
        std::string seen;
        AwaitBytes(*out, seen, 7);
        capture->Stop();
        report["stopped"] = Yes(!capture->IsActive());
        report["out"] = seen + Unread(*out);
        // Writing goes to the original descriptor again, not into the old pipe.
        std::printf("after\n");
        std::fflush(stdout);
        capture.reset();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("stopped"), "yes");
    EXPECT_EQ(run.Value("out"), "before\n");
    EXPECT_EQ(run.originalOut, "after\n");
}

TEST(Capture, ACopyOfDescriptor1MadeWhileCapturedDoesNotHoldUpTheEndAndThenFindsABrokenPipe) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        std::signal(SIGPIPE, SIG_IGN);
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>());
        const int copy = dup(1);
        IOPANE_REQUIRE(copy >= 0);
        Raw(copy, "through the copy\n");
        capture.Stop();
        report["out"] = Unread(*out);
        const ssize_t late = write(copy, "late\n", 5);
        report["late write"] = late < 0 ? std::strerror(errno) : std::to_string(late);
        close(copy);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("out"), "through the copy\n");
    EXPECT_EQ(run.Value("late write"), std::strerror(EPIPE));
    EXPECT_EQ(run.originalOut, "");
}

}  // namespace
}  // namespace IoPane
