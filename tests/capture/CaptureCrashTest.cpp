// SPDX-License-Identifier: MIT
// A host that crashes while a tee capture runs: what it had written to
// descriptors 1 and 2 still reaches where they led before. Each crash happens
// in a process of its own, forked from the isolated child (see Isolated.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "capture/FailingDescriptorCalls.h"
#include "capture/Isolated.h"
#include "capture/StandardStreamCapture.h"
#include "capture/StandardStreamCaptureTestAccess.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/io/IOException.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::ExpectRanCleanly;
using testing::FailingDescriptorCalls;
using testing::IsolatedRun;
using testing::Raw;
using testing::Report;
using testing::RunIsolated;
using testing::Yes;

// What a crashed process left on its original descriptors, and how it ended.
struct Remains {
    std::string out;
    std::string err;
    std::string ended;
};

// Reads both pipes to their ends, each within the limit.
void ReadBoth(int out, int err, Remains& remains) {
    std::array<pollfd, 2> fds{pollfd{out, POLLIN, 0}, pollfd{err, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds.data(), fds.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> block{};
            const ssize_t got = read(fds[i].fd, block.data(), block.size());
            if (got > 0) {
                (i == 0 ? remains.out : remains.err)
                    .append(block.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
    }
}

// Runs `host` in a child whose descriptors 1 and 2 lead into pipes read here.
Remains RunAHost(const std::function<void()>& host) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    IOPANE_REQUIRE(pipe2(out.data(), O_CLOEXEC) == 0);
    IOPANE_REQUIRE(pipe2(err.data(), O_CLOEXEC) == 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(out[1], 1);
        dup2(err[1], 2);
        host();
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    Remains remains;
    ReadBoth(out[0], err[0], remains);
    close(out[0]);
    close(err[0]);
    int status = 0;
    IOPANE_REQUIRE(waitpid(child, &status, 0) == child);
    remains.ended = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                        : "status " + std::to_string(WEXITSTATUS(status));
    return remains;
}

void Throw() {
    throw std::runtime_error("the host's own message");
}
// Out of the compiler's sight, so that it cannot tell the throw is fatal.
void (*volatile throwing)() = Throw;

void UncaughtException() {
    [&]() noexcept { throwing(); }();
}

void FaultOnAnInaccessiblePage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    IOPANE_REQUIRE(page != MAP_FAILED);
    *static_cast<volatile char*>(page) = 1;
}

struct CrashCase {
    const char* name;
    bool terminal;
    std::function<void()> crash;
    // What the crash itself writes to descriptor 2 before the process ends.
    std::string message;
};

class ACrashingHostWithTee : public ::testing::TestWithParam<CrashCase> {};

TEST_P(ACrashingHostWithTee, PassesOnWhatItWroteBeforeToTheOriginalDescriptorsEveryTime) {
    const CrashCase& row = GetParam();
    const IsolatedRun run = RunIsolated(
        [&row](Report& report) {
            constexpr int Runs = 10;
            int arrived = 0;
            for (int attempt = 0; attempt < Runs; ++attempt) {
                const Remains remains = RunAHost([&row] {
                    StandardStreamCapture capture(
                        std::make_shared<PipedMemoryStream>(),
                        std::make_shared<PipedMemoryStream>(),
                        CaptureOptions{.tee = true, .terminal = row.terminal});
                    Raw(1, "LAST OUT\n");
                    Raw(2, "LAST WORDS\n");
                    row.crash();
                });
                // The terminal passes both descriptors on to where 1 led.
                const std::string& err = row.terminal ? remains.out : remains.err;
                const bool all = remains.out.find("LAST OUT\n") != std::string::npos &&
                                 err.find("LAST WORDS\n") != std::string::npos &&
                                 err.find(row.message) != std::string::npos;
                arrived += all ? 1 : 0;
                if (!all || attempt == 0) {
                    report["a run"] = "out: '" + remains.out + "' err: '" + remains.err + "'";
                }
                report["ended"] = remains.ended;
            }
            report["runs that passed it all on"] =
                std::to_string(arrived) + " of " + std::to_string(Runs);
        },
        std::chrono::seconds(120));
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("runs that passed it all on"), "10 of 10") << run.Value("a run");
    // Ended by the crash (a sanitizer's handler, called in turn, exits instead).
    EXPECT_NE(run.Value("ended"), "status 0");
}

const std::string Terminate =
    "terminate called after throwing an instance of 'std::runtime_error'\n"
    "  what():  the host's own message";

INSTANTIATE_TEST_SUITE_P(
    Capture, ACrashingHostWithTee,
    ::testing::Values(
        CrashCase{"AbortIntoPipes", false, [] { std::abort(); }, ""},
        CrashCase{"AbortIntoATerminal", true, [] { std::abort(); }, ""},
        CrashCase{"AnUncaughtExceptionIntoPipes", false, UncaughtException, Terminate},
        CrashCase{"AnUncaughtExceptionIntoATerminal", true, UncaughtException, Terminate},
        CrashCase{"ARaisedSigsegvIntoPipes", false, [] { std::raise(SIGSEGV); }, ""},
        CrashCase{"ARaisedSigsegvIntoATerminal", true, [] { std::raise(SIGSEGV); }, ""},
        CrashCase{"AFaultIntoPipes", false, FaultOnAnInaccessiblePage, ""},
        CrashCase{"AFaultIntoATerminal", true, FaultOnAnInaccessiblePage, ""}),
    testing::RowName());

// ---------------------------------------------------------------------------
// The handlers that were there before.

// The host's own, which says so on a descriptor of its own and ends the
// process with a status of its own.
int hostsOwn = -1;
void HostsHandler(int) {
    const char said[] = "the host's handler ran\n";
    static_cast<void>(write(hostsOwn, said, sizeof said - 1));
    _exit(7);
}

TEST(ACrashingHostWithTee, StillHasTheHandlerItHadBeforeCalledAfterwards) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        std::array<int, 2> own{};
        IOPANE_REQUIRE(pipe2(own.data(), O_CLOEXEC) == 0);
        const Remains remains = RunAHost([&own] {
            hostsOwn = own[1];
            IOPANE_REQUIRE(std::signal(SIGABRT, HostsHandler) != SIG_ERR);
            StandardStreamCapture capture(std::make_shared<PipedMemoryStream>(),
                                          std::make_shared<PipedMemoryStream>(),
                                          CaptureOptions{.tee = true});
            Raw(2, "LAST WORDS\n");
            std::abort();
        });
        close(own[1]);
        report["err"] = remains.err;
        report["ended"] = remains.ended;
        report["host's handler"] = testing::Hear(own[0]);
        close(own[0]);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("err"), "LAST WORDS\n");
    EXPECT_EQ(run.Value("host's handler"), "the host's handler ran");
    EXPECT_EQ(run.Value("ended"), "status 7");
}

std::string HandlerOf(int signal) {
    struct sigaction current {};
    IOPANE_REQUIRE(sigaction(signal, nullptr, &current) == 0);
    if ((current.sa_flags & SA_SIGINFO) != 0) {
        return "another";
    }
    if (current.sa_handler == SIG_DFL) {
        return "default";
    }
    if (current.sa_handler == SIG_IGN) {
        return "ignored";
    }
    return current.sa_handler == HostsHandler ? "the host's" : "another";
}

std::string Handlers() {
    std::string all;
    for (const int signal : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV}) {
        all += (all.empty() ? "" : " ") + HandlerOf(signal);
    }
    return all;
}

// The default handler for each, whichever a sanitizer had installed.
void DefaultHandlers() {
    for (const int signal : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV}) {
        IOPANE_REQUIRE(std::signal(signal, SIG_DFL) != SIG_ERR);
    }
}

struct HandlersCase {
    const char* name;
    CaptureOptions options;
    std::function<void()> meanwhile;  // by the host, while captured
    std::string whileCaptured;
    std::string after;
};

class TheFatalSignalsHandlers : public ::testing::TestWithParam<HandlersCase> {};

TEST_P(TheFatalSignalsHandlers, AreTheCapturesOnlyWithTeeAndAsBeforeAfterwards) {
    const HandlersCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        // Before: the host's own for SIGFPE, SIGILL ignored, the rest default.
        DefaultHandlers();
        IOPANE_REQUIRE(std::signal(SIGFPE, HostsHandler) != SIG_ERR);
        IOPANE_REQUIRE(std::signal(SIGILL, SIG_IGN) != SIG_ERR);
        report["before"] = Handlers();
        StandardStreamCapture capture(std::make_shared<PipedMemoryStream>(),
                                      std::make_shared<PipedMemoryStream>(), row.options);
        row.meanwhile();
        report["while captured"] = Handlers();
        capture.Stop();
        report["after"] = Handlers();
        std::signal(SIGFPE, SIG_DFL);
        std::signal(SIGILL, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("before"), "default default the host's ignored default");
    EXPECT_EQ(run.Value("while captured"), row.whileCaptured);
    EXPECT_EQ(run.Value("after"), row.after);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, TheFatalSignalsHandlers,
    ::testing::Values(HandlersCase{"WithTeeIntoPipes", CaptureOptions{.tee = true}, [] {},
                                   "another another another another another",
                                   "default default the host's ignored default"},
                      HandlersCase{"WithTeeIntoATerminal",
                                   CaptureOptions{.tee = true, .terminal = true}, [] {},
                                   "another another another another another",
                                   "default default the host's ignored default"},
                      HandlersCase{"WithoutTee", CaptureOptions{}, [] {},
                                   "default default the host's ignored default",
                                   "default default the host's ignored default"},
                      HandlersCase{"OneTheHostInstallsMeanwhileStays", CaptureOptions{.tee = true},
                                   [] { std::signal(SIGSEGV, HostsHandler); },
                                   "another another another another the host's",
                                   "default default the host's ignored the host's"}),
    testing::RowName());

// ---------------------------------------------------------------------------
// Failures of sigaction, starting and ending.

TEST(ACrashingHostWithTee, NeedsHandlersASigactionThatFailsIsAnIOExceptionAndChangesNothing) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        report["before"] = Handlers();
        // The third signal's: two are installed by then and must go again.
        auto calls = std::make_shared<FailingDescriptorCalls>("sigaction", 6, EINVAL);
        try {
            StandardStreamCaptureTestAccess::Make(std::make_shared<PipedMemoryStream>(),
                                                  std::make_shared<PipedMemoryStream>(),
                                                  CaptureOptions{.tee = true}, calls);
            report["error"] = "<none>";
        } catch (const platform::io::IOException& e) {
            report["error"] = e.what();
        }
        report["after"] = Handlers();
        report["1 a pipe"] = Yes(testing::LeadsToAPipe(1));
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), std::string("could not capture the standard streams: sigaction "
                                              "failed: ") +
                                      std::strerror(EINVAL));
    EXPECT_EQ(run.Value("after"), run.Value("before"));
    EXPECT_EQ(run.Value("1 a pipe"), "no");
}

TEST(ACrashingHostWithTee, RemovingHandlersASigactionThatFailsReachesStopWhichStillEndsTheCapture) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        DefaultHandlers();
        // Starting makes ten calls, two a signal; the eleventh reads SIGABRT's again.
        auto calls = std::make_shared<FailingDescriptorCalls>("sigaction", 11, EINVAL);
        auto out = std::make_shared<PipedMemoryStream>();
        auto capture = StandardStreamCaptureTestAccess::Make(
            out, std::make_shared<PipedMemoryStream>(), CaptureOptions{.tee = true}, calls);
        try {
            capture->Stop();
            report["error"] = "<none>";
        } catch (const platform::io::IOException& e) {
            report["error"] = e.what();
        }
        report["active"] = Yes(capture->IsActive());
        report["1 a pipe"] = Yes(testing::LeadsToAPipe(1));
        report["the others"] = Handlers().substr(Handlers().find(' ') + 1);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"),
              std::string("could not restore the handler of SIGABRT the tee had replaced: "
                          "sigaction failed: ") +
                  std::strerror(EINVAL));
    EXPECT_EQ(run.Value("active"), "no");
    EXPECT_EQ(run.Value("1 a pipe"), "no");
    EXPECT_EQ(run.Value("the others"), "default default default default");
}

}  // namespace
}  // namespace IoPane
