// SPDX-License-Identifier: MIT
// A process forked without exec while a capture runs: the child inherits the
// capture but not its thread. Each way of ending it, in the child and in the
// parent, in either order; every case runs in a child of the test program
// (see Isolated.h), which forks the child of the case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "capture/Isolated.h"
#include "capture/StandardStreamCapture.h"
#include "pipe/PipedMemoryStream.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::AwaitBytes;
using testing::DescriptorState;
using testing::ExpectRanCleanly;
using testing::Hear;
using testing::IsolatedRun;
using testing::Raw;
using testing::Report;
using testing::RunIsolated;
using testing::Unread;

// How the child of the case leaves the capture it inherited.
enum class ChildEnding {
    Keeps,     // _exit with the capture left as it is
    Destroys,  // destroys it, as returning from main does
    AtExit,    // a static capture, destroyed by exit()
};

struct ForkCase {
    const char* name;
    bool terminal;
    ChildEnding child;
    bool parentEndsFirst;
};

void TellRestored(int fd, const std::string& before1, const std::string& before2) {
    Raw(fd, std::string("1 restored: ") + (DescriptorState(1) == before1 ? "yes" : "no") + "\n");
    Raw(fd, std::string("2 restored: ") + (DescriptorState(2) == before2 ? "yes" : "no") + "\n");
    Raw(1, "child after its end\n");
    Raw(fd, "done\n");
}

// Made before the capture below, so destroyed after it when a child exits:
// it sees what the capture's end left behind.
struct AfterTheCapture {
    bool inAChildAtExit = false;
    int tellTo = -1;
    std::string before1;
    std::string before2;
    AfterTheCapture() = default;
    AfterTheCapture(const AfterTheCapture&) = delete;
    AfterTheCapture& operator=(const AfterTheCapture&) = delete;
    ~AfterTheCapture() {
        if (inAChildAtExit) {
            TellRestored(tellTo, before1, before2);
        }
    }
} afterTheCapture;

std::unique_ptr<StandardStreamCapture> staticCapture;

class ForkWithoutExec : public ::testing::TestWithParam<ForkCase> {};

TEST_P(ForkWithoutExec, EndsEachSideOnItsOwnWithoutHangingAndRestoresTheChildsDescriptors) {
    const ForkCase& row = GetParam();
    const IsolatedRun run = RunIsolated(
        [&row](Report& report) {
            const std::string before1 = DescriptorState(1);
            const std::string before2 = DescriptorState(2);
            auto out = std::make_shared<PipedMemoryStream>();
            auto err = std::make_shared<PipedMemoryStream>();
            staticCapture = std::make_unique<StandardStreamCapture>(
                out, err, CaptureOptions{.terminal = row.terminal});
            std::printf("parent before\n");
            // Delivered, so that the capture's thread is idle at the fork: a
            // fork while a thread holds the allocator's lock (ASan's has no
            // fork handler) leaves the child without memory.
            std::string seen;
            AwaitBytes(*out, seen, std::string("parent before\n").size());
            std::array<int, 2> toChild{};
            std::array<int, 2> fromChild{};
            IOPANE_REQUIRE(pipe2(toChild.data(), O_CLOEXEC) == 0);
            IOPANE_REQUIRE(pipe2(fromChild.data(), O_CLOEXEC) == 0);
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                // Late writes into a pipe nobody reads fail instead of ending the child.
                std::signal(SIGPIPE, SIG_IGN);
                std::printf("child captured\n");
                std::fflush(stdout);
                if (row.parentEndsFirst) {
                    Hear(toChild[0]);  // the parent's capture has ended
                    const ssize_t late = write(1, "child late\n", 11);
                    Raw(fromChild[1], std::string("late write: ") +
                                          (late < 0 ? std::strerror(errno) : "written") + "\n");
                }
                switch (row.child) {
                    case ChildEnding::Keeps:
                        Raw(fromChild[1], "done\n");
                        _exit(0);
                    case ChildEnding::Destroys:
                        staticCapture.reset();
                        break;
                    case ChildEnding::AtExit:
                        afterTheCapture.inAChildAtExit = true;
                        afterTheCapture.tellTo = fromChild[1];
                        afterTheCapture.before1 = before1;
                        afterTheCapture.before2 = before2;
                        std::exit(0);
                }
                TellRestored(fromChild[1], before1, before2);
                _exit(0);
            }
            close(toChild[0]);
            close(fromChild[1]);
            if (row.parentEndsFirst) {
                AwaitBytes(*out, seen, std::string("parent before\nchild captured\n").size());
                staticCapture->Stop();
                report["out"] = seen + Unread(*out);
                Raw(toChild[1], "go\n");
                report["child's late write"] = Hear(fromChild[0]);
            }
            std::string heard;
            for (std::string line; (line = Hear(fromChild[0])) != "done";) {
                if (line.empty()) {
                    heard = "the child ended without saying done";
                    break;
                }
                heard += line + "; ";
            }
            report["child said"] = heard;
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (waitpid(child, &status, WNOHANG) != child) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(child, SIGKILL);
                    waitpid(child, &status, 0);
                    report["child ended"] = "hung";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (report.count("child ended") == 0) {
                report["child ended"] = WIFEXITED(status)
                                            ? "exit " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status));
            }
            if (!row.parentEndsFirst) {
                std::printf("parent after the child\n");
                staticCapture->Stop();
                report["out"] = seen + Unread(*out);
            }
            report["err"] = Unread(*err);
            staticCapture.reset();
            report["1 restored in the parent"] = DescriptorState(1) == before1 ? "yes" : "no";
            report["2 restored in the parent"] = DescriptorState(2) == before2 ? "yes" : "no";
        },
        std::chrono::seconds(60));
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("child ended"), "exit 0");
    EXPECT_EQ(run.Value("1 restored in the parent"), "yes");
    EXPECT_EQ(run.Value("2 restored in the parent"), "yes");
    EXPECT_EQ(run.Value("err"), "");
    const bool childEnds = row.child != ChildEnding::Keeps;
    const std::string said = childEnds ? "1 restored: yes; 2 restored: yes; " : "";
    if (row.parentEndsFirst) {
        // Writing into a capture that has gone: a pipe is broken, a terminal hung up.
        EXPECT_EQ(run.Value("child's late write"),
                  std::string("late write: ") + std::strerror(row.terminal ? EIO : EPIPE));
        EXPECT_EQ(run.Value("out"), "parent before\nchild captured\n");
    } else {
        EXPECT_EQ(run.Value("out"), "parent before\nchild captured\nparent after the child\n");
    }
    EXPECT_EQ(run.Value("child said"), said);
    // What the child wrote once its capture had ended reached its own descriptor 1.
    EXPECT_EQ(run.originalOut, childEnds ? "child after its end\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, ForkWithoutExec,
    ::testing::Values(
        ForkCase{"TheChildKeepsItAndThenTheParentEndsIt", false, ChildEnding::Keeps, false},
        ForkCase{"TheChildEndsItAndThenTheParentEndsIt", false, ChildEnding::Destroys, false},
        ForkCase{"TheParentEndsItAndThenTheChildKeepsIt", false, ChildEnding::Keeps, true},
        ForkCase{"TheParentEndsItAndThenTheChildEndsIt", false, ChildEnding::Destroys, true},
        ForkCase{"TheChildEndsAStaticCaptureAtExit", false, ChildEnding::AtExit, false},
        ForkCase{"ATerminalTheChildKeepsAndThenTheParentEnds", true, ChildEnding::Keeps, false},
        ForkCase{"ATerminalTheChildEndsAndThenTheParentEnds", true, ChildEnding::Destroys, false},
        ForkCase{"ATerminalTheParentEndsAndThenTheChildKeeps", true, ChildEnding::Keeps, true},
        ForkCase{"ATerminalTheParentEndsAndThenTheChildEnds", true, ChildEnding::Destroys, true},
        ForkCase{"ATerminalTheChildEndsAsAStaticCaptureAtExit", true, ChildEnding::AtExit, false}),
    testing::RowName());

}  // namespace
}  // namespace IoPane
