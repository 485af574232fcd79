// SPDX-License-Identifier: MIT
// The terminal capture: descriptors 1 and 2 lead into one pseudo-terminal,
// which the program and its children take for a terminal. Every capture runs
// in a child process (see Isolated.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "capture/Isolated.h"
#include "capture/StandardStreamCapture.h"
#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/io/IOException.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;

using testing::AwaitBytes;
using testing::ExpectRanCleanly;
using testing::Hear;
using testing::IsolatedRun;
using testing::Raw;
using testing::Report;
using testing::RunIsolated;
using testing::Unread;
using testing::Yes;

constexpr CaptureOptions Terminal{.terminal = true};

// What a shell command printed into the capture, with both streams.
struct Captured {
    std::string out;
    std::string err;
};

Captured CaptureWhile(const CaptureOptions& options, const std::function<void()>& write) {
    auto out = std::make_shared<PipedMemoryStream>();
    auto err = std::make_shared<PipedMemoryStream>();
    StandardStreamCapture capture(out, err, options);
    write();
    capture.Stop();
    return {Unread(*out), Unread(*err)};
}

void Shell(const std::string& command) {
    IOPANE_REQUIRE(std::system(command.c_str()) == 0);
}

// A line to or from another process through a pipe.
void Tell(int fd, const std::string& line) {
    Raw(fd, line + "\n");
}

// ---------------------------------------------------------------------------
// What the program and its children see.

TEST(TerminalCapture, Descriptors1And2AreOneRawTerminalForTheHostAndItsChildren) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        const Captured captured = CaptureWhile(Terminal, [&report] {
            report["host: 1 a terminal"] = Yes(isatty(1) == 1);
            report["host: 2 a terminal"] = Yes(isatty(2) == 1);
            const std::string name1 = ttyname(1);
            const std::string name2 = ttyname(2);
            report["host: one terminal"] = Yes(name1 == name2);
            termios settings{};
            IOPANE_REQUIRE(tcgetattr(1, &settings) == 0);
            report["echo"] = Yes((settings.c_lflag & ECHO) != 0);
            report["line editing"] = Yes((settings.c_lflag & ICANON) != 0);
            report["signals from characters"] = Yes((settings.c_lflag & ISIG) != 0);
            report["output processing"] = Yes((settings.c_oflag & OPOST) != 0);
            report["flow control"] = Yes((settings.c_iflag & (IXON | IXOFF)) != 0);
            report["stdout"] = testing::BufferingOfStdout();
            Shell("test -t 1 && test -t 2 && echo child: both a terminal");
        });
        report["out"] = captured.out;
        report["err"] = captured.err;
        report["1 a terminal after"] = Yes(isatty(1) == 1);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("host: 1 a terminal"), "yes");
    EXPECT_EQ(run.Value("host: 2 a terminal"), "yes");
    EXPECT_EQ(run.Value("host: one terminal"), "yes");
    EXPECT_EQ(run.Value("echo"), "no");
    EXPECT_EQ(run.Value("line editing"), "no");
    EXPECT_EQ(run.Value("signals from characters"), "no");
    EXPECT_EQ(run.Value("output processing"), "no");
    EXPECT_EQ(run.Value("flow control"), "no");
    EXPECT_EQ(run.Value("stdout"), "line");
    EXPECT_EQ(run.Value("out"), "child: both a terminal\n");
    EXPECT_EQ(run.Value("err"), "");
    EXPECT_EQ(run.Value("1 a terminal after"), "no");
    EXPECT_EQ(run.originalOut, "");
}

struct BytesCase {
    const char* name;
    std::function<void()> write;
    std::string arrives;
};

class TheTerminalPassesOn : public ::testing::TestWithParam<BytesCase> {};

TEST_P(TheTerminalPassesOn, TheBytesWrittenUnchangedInTheOrderWritten) {
    const BytesCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        const Captured captured = CaptureWhile(Terminal, row.write);
        report["out"] = captured.out;
        report["err"] = captured.err;
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("out"), row.arrives);
    EXPECT_EQ(run.Value("err"), "");
}

// Control characters that a cooked terminal acts on: interrupt, suspend,
// stop and start, end of file, erase.
const std::string Controls = "\x03\x1a\x13\x11\x04\x7f\n";
const std::string Escapes = "\x1b[1;31mred\x1b[0m \x1b[2A\x1b[K\x1b]0;title\x07\n";

INSTANTIATE_TEST_SUITE_P(
    Capture, TheTerminalPassesOn,
    ::testing::Values(
        BytesCase{"LineEndsAndTabsAsWritten", [] { Raw(1, "a\tb\nc\r\nd\re\n"); },
                  "a\tb\nc\r\nd\re\n"},
        BytesCase{"ControlCharactersWithoutActingOnThem", [] { Raw(1, Controls); }, Controls},
        BytesCase{"EscapeSequences", [] { Raw(2, Escapes); }, Escapes},
        BytesCase{"IllFormedBytes", [] { Raw(1, "\xff\xc0\xaf\xed\xa0\x80\n"); },
                  "\xff\xc0\xaf\xed\xa0\x80\n"},
        BytesCase{"ThePrintsOfTheHostToBothInTurn",
                  [] {
                      std::printf("p1\n");
                      std::fprintf(stderr, "q1\n");
                      std::printf("p2\n");
                      std::fprintf(stderr, "q2\n");
                  },
                  "p1\nq1\np2\nq2\n"},
        BytesCase{"AChildsLinesToBothInTurn",
                  [] { Shell("echo o1; echo e1 >&2; echo o2; echo e2 >&2; echo o3"); },
                  "o1\ne1\no2\ne2\no3\n"},
        BytesCase{"ATruncatedCharacterAtTheEndAsAReplacement", [] { Raw(2, "ok\n\xe2\x82"); },
                  "ok\n\xef\xbf\xbd"}),
    testing::RowName());

// ---------------------------------------------------------------------------
// Programs colour their output by themselves.

struct ColourCase {
    const char* name;
    std::string command;
    bool terminal;
    bool coloured;
};

class Programs : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Programs, ColourTheirOutputInATerminalOnly) {
    const ColourCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        for (const char* name :
             {"TERM", "LS_COLORS", "GREP_COLORS", "GCC_COLORS", "NO_COLOR", "COLORTERM"}) {
            unsetenv(name);
        }
        const auto folder =
            std::filesystem::temp_directory_path() / ("iopane-colours-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "a-folder");
        std::ofstream(folder / "a-file").put('x');
        const Captured captured = CaptureWhile(CaptureOptions{.terminal = row.terminal}, [&] {
            const int status =
                std::system(("cd " + folder.string() + " && " + row.command).c_str());
            report["status"] = std::to_string(WEXITSTATUS(status));
        });
        std::filesystem::remove_all(folder);
        report["all"] = captured.out + captured.err;
    });
    ExpectRanCleanly(run);
    const std::string all = run.Value("all");
    EXPECT_EQ(all.find("\x1b[") != std::string::npos, row.coloured) << all;
    EXPECT_NE(all, "");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, Programs,
    ::testing::Values(
        ColourCase{"LsInATerminal", "ls --color=auto", true, true},
        ColourCase{"LsInAPipe", "ls --color=auto", false, false},
        ColourCase{"GrepInATerminal", "echo a match | grep --color=auto match", true, true},
        ColourCase{"GrepInAPipe", "echo a match | grep --color=auto match", false, false},
        ColourCase{"GccDiagnosticsInATerminal",
                   "echo 'int f(void) { return x; }' | gcc -fsyntax-only -x c - "
                   "|| true",
                   true, true},
        ColourCase{"GccDiagnosticsInAPipe",
                   "echo 'int f(void) { return x; }' | gcc -fsyntax-only -x c - "
                   "|| true",
                   false, false}),
    testing::RowName());

// ---------------------------------------------------------------------------
// TERM.

struct TermCase {
    const char* name;
    std::optional<std::string> before;
    bool terminal;
    std::optional<std::string> setMeanwhile;  // by the host, while captured
    std::string whileCaptured;                // as a child sees it
    std::string after;
};

class Term : public ::testing::TestWithParam<TermCase> {};

std::string TermNow() {
    const char* term = std::getenv("TERM");
    return term == nullptr ? "<unset>" : "'" + std::string(term) + "'";
}

TEST_P(Term, NamesWhatThePaneInterpretsWhateverTheHostHadAndIsAsBeforeAfterwards) {
    const TermCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        if (row.before) {
            setenv("TERM", row.before->c_str(), 1);
        } else {
            unsetenv("TERM");
        }
        const Captured captured = CaptureWhile(CaptureOptions{.terminal = row.terminal}, [&] {
            Shell("if [ \"${TERM+set}\" ]; then echo \"'$TERM'\"; else echo '<unset>'; fi");
            report["host while"] = TermNow();
            if (row.setMeanwhile) {
                setenv("TERM", row.setMeanwhile->c_str(), 1);
            }
        });
        report["child while"] = captured.out;
        report["after"] = TermNow();
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("child while"), row.whileCaptured + "\n");
    EXPECT_EQ(run.Value("host while"), row.whileCaptured);
    EXPECT_EQ(run.Value("after"), row.after);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, Term,
    ::testing::Values(TermCase{"UnsetBecomesXterm256colorAndUnsetAgain", std::nullopt, true,
                               std::nullopt, "'xterm-256color'", "<unset>"},
                      TermCase{"EmptyBecomesXterm256colorAndEmptyAgain", "", true, std::nullopt,
                               "'xterm-256color'", "''"},
                      TermCase{"TheHostsOwnIsReplacedAndComesBack", "vt100", true, std::nullopt,
                               "'xterm-256color'", "'vt100'"},
                      TermCase{"DumbIsReplacedAndComesBack", "dumb", true, std::nullopt,
                               "'xterm-256color'", "'dumb'"},
                      TermCase{"OneTheHostSetsMeanwhileStays", std::nullopt, true, "screen",
                               "'xterm-256color'", "'screen'"},
                      TermCase{"UnsetStaysSoUnderThePipeCapture", std::nullopt, false, std::nullopt,
                               "<unset>", "<unset>"},
                      TermCase{"DumbStaysSoUnderThePipeCapture", "dumb", false, std::nullopt,
                               "'dumb'", "'dumb'"}),
    testing::RowName());

// ---------------------------------------------------------------------------
// The window size.

TEST(TerminalCapture, HasASizeThatChildrenReadAndThatFollowsSetTerminalSize) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        auto capture = std::make_unique<StandardStreamCapture>(
            out, std::make_shared<PipedMemoryStream>(), Terminal);
        const std::string size = "stty size <&1";
        Shell(size);
        capture->SetTerminalSize(40, 132);
        Shell(size);
        const auto setter = capture->TerminalSizeSetter();
        setter(1, 65535);
        Shell(size);
        winsize own{};
        IOPANE_REQUIRE(ioctl(1, TIOCGWINSZ, &own) == 0);
        report["host"] = std::to_string(own.ws_row) + " " + std::to_string(own.ws_col);
        capture->Stop();
        report["sizes"] = Unread(*out);
        // Once the capture has ended, nothing happens and nothing is refused.
        capture->SetTerminalSize(10, 10);
        capture.reset();
        setter(10, 10);
        report["after the end"] = "nothing refused";
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("sizes"), "24 80\n40 132\n1 65535\n");
    EXPECT_EQ(run.Value("host"), "1 65535");
    EXPECT_EQ(run.Value("after the end"), "nothing refused");
}

TEST(TerminalCapture, WhileAViewFollowsItsSizeSetTerminalSizeIsRefusedAndChangesNothing) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>(), Terminal);
        const auto size = [] {
            winsize got{};
            IOPANE_REQUIRE(ioctl(1, TIOCGWINSZ, &got) == 0);
            return std::to_string(got.ws_row) + "x" + std::to_string(got.ws_col);
        };
        auto follower = std::make_optional(capture.TerminalSizeSetter());
        (*follower)(30, 100);
        try {
            capture.SetTerminalSize(10, 20);
            report["while followed"] = "<none>";
        } catch (const platform::InvalidOperationException& e) {
            report["while followed"] = e.what();
        }
        report["size while followed"] = size();
        follower.reset();
        capture.SetTerminalSize(10, 20);
        report["size once no view follows"] = size();
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("while followed"),
              "StandardStreamCapture::SetTerminalSize: a view follows this terminal's size "
              "(TerminalSizeSetter, as the window's capture does), and its size wins; resize the "
              "view instead");
    EXPECT_EQ(run.Value("size while followed"), "30x100");
    EXPECT_EQ(run.Value("size once no view follows"), "10x20");
}

struct WinchCase {
    const char* name;
    bool controllingTerminal;
    std::string pending;
};

class AChildsSigwinch : public ::testing::TestWithParam<WinchCase> {};

// A child forked without exec, with SIGWINCH blocked so that one sent stays
// pending: the kernel sends it to the terminal's foreground process group,
// which only a terminal that is some session's controlling terminal has.
TEST_P(AChildsSigwinch, ComesOnlyFromATerminalThatControlsItsSession) {
    const WinchCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>(), Terminal);
        std::array<int, 2> toChild{};
        std::array<int, 2> fromChild{};
        IOPANE_REQUIRE(pipe2(toChild.data(), O_CLOEXEC) == 0);
        IOPANE_REQUIRE(pipe2(fromChild.data(), O_CLOEXEC) == 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            sigset_t winch;
            sigemptyset(&winch);
            sigaddset(&winch, SIGWINCH);
            sigprocmask(SIG_BLOCK, &winch, nullptr);
            bool controlling = true;
            if (row.controllingTerminal) {
                controlling = setsid() >= 0 && ioctl(1, TIOCSCTTY, 0) == 0;
            }
            Tell(fromChild[1], controlling ? "ready" : "no controlling terminal");
            Hear(toChild[0]);
            sigset_t pending;
            sigpending(&pending);
            winsize size{};
            ioctl(1, TIOCGWINSZ, &size);
            Tell(fromChild[1],
                 std::string(sigismember(&pending, SIGWINCH) == 1 ? "SIGWINCH" : "no signal") +
                     ", " + std::to_string(size.ws_row) + " " + std::to_string(size.ws_col));
            _exit(0);
        }
        report["child"] = Hear(fromChild[0]);
        capture.SetTerminalSize(30, 100);
        Tell(toChild[1], "resized");
        report["seen"] = Hear(fromChild[0]);
        int status = 0;
        waitpid(child, &status, 0);
        report["child status"] = std::to_string(status);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("child"), "ready");
    EXPECT_EQ(run.Value("seen"), row.pending + ", 30 100");
    EXPECT_EQ(run.Value("child status"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, AChildsSigwinch,
    ::testing::Values(WinchCase{"WithoutAControllingTerminal", false, "no signal"},
                      WinchCase{"ThatMadeItItsControllingTerminal", true, "SIGWINCH"}),
    testing::RowName());

struct SizeRefusal {
    const char* name;
    CaptureOptions options;
    int rows;
    int columns;
    std::string error;
};

class SetTerminalSizeRefuses : public ::testing::TestWithParam<SizeRefusal> {};

TEST_P(SetTerminalSizeRefuses, WhatNoTerminalCanBeWithAClearError) {
    const SizeRefusal& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>(), row.options);
        try {
            capture.SetTerminalSize(row.rows, row.columns);
            report["error"] = "<none>";
        } catch (const platform::ArgumentOutOfRangeException& e) {
            report["error"] =
                std::string("ArgumentOutOfRangeException ") + e.ParamName() + ": " + e.what();
        } catch (const platform::InvalidOperationException& e) {
            report["error"] = std::string("InvalidOperationException: ") + e.what();
        }
        if (row.options.terminal) {
            Shell("stty size <&1");
        }
        capture.Stop();
        report["size"] = Unread(*out);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"), row.error);
    EXPECT_EQ(run.Value("size"), row.options.terminal ? "24 80\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, SetTerminalSizeRefuses,
    ::testing::Values(
        SizeRefusal{"NoRows", Terminal, 0, 80,
                    "ArgumentOutOfRangeException rows: StandardStreamCapture::SetTerminalSize: "
                    "rows is 0; a terminal has 1 to 65535"},
        SizeRefusal{"TooManyColumns", Terminal, 24, 65536,
                    "ArgumentOutOfRangeException columns: StandardStreamCapture::SetTerminalSize: "
                    "columns is 65536; a terminal has 1 to 65535"},
        SizeRefusal{"NegativeColumns", Terminal, 24, -1,
                    "ArgumentOutOfRangeException columns: StandardStreamCapture::SetTerminalSize: "
                    "columns is -1; a terminal has 1 to 65535"},
        SizeRefusal{"APipeCapture", CaptureOptions{}, 24, 80,
                    "InvalidOperationException: StandardStreamCapture::SetTerminalSize: this "
                    "capture leads into pipes, which have no size; only a terminal capture "
                    "(CaptureOptions::terminal) has one"}),
    testing::RowName());

TEST(TerminalCapture, APipeCaptureHasNoSizeSetterEither) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        StandardStreamCapture capture(std::make_shared<PipedMemoryStream>(),
                                      std::make_shared<PipedMemoryStream>());
        try {
            capture.TerminalSizeSetter();
            report["error"] = "<none>";
        } catch (const platform::InvalidOperationException& e) {
            report["error"] = e.what();
        }
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("error"),
              "StandardStreamCapture::TerminalSizeSetter: this capture leads into pipes, which "
              "have no size; only a terminal capture (CaptureOptions::terminal) has one");
}

// ---------------------------------------------------------------------------
// What a child does to the terminal's flow and modes.

// Runs `act` in a child forked without exec, which shares the terminal.
void InAChild(const std::function<void()>& act) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        act();
        _exit(0);
    }
    int status = 0;
    IOPANE_REQUIRE(waitpid(child, &status, 0) == child && status == 0);
}

struct StopCase {
    const char* name;
    std::function<void()> stop;
};

class AStoppedTerminal : public ::testing::TestWithParam<StopCase> {};

// Before, every write after the stop waited for good: there is no Ctrl+Q.
TEST_P(AStoppedTerminal, IsStartedAgainAndWhatTheHostAndChildrenWriteArrives) {
    const StopCase& row = GetParam();
    const IsolatedRun run = RunIsolated(
        [&row](Report& report) {
            const Captured captured = CaptureWhile(Terminal, [&] {
                Raw(1, "before\n");
                row.stop();
                Raw(1, "after, from the host\n");
                Shell("echo after, from a child");
                Raw(2, "and on descriptor 2\n");
            });
            report["out"] = captured.out;
        },
        std::chrono::seconds(30));
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("out"),
              "before\nafter, from the host\nafter, from a child\nand on descriptor 2\n");
}

INSTANTIATE_TEST_SUITE_P(
    Capture, AStoppedTerminal,
    ::testing::Values(
        StopCase{"ByAChild", [] { InAChild([] { tcflow(1, TCOOFF); }); }},
        StopCase{"ByAShellCommand",
                 [] {
                     Shell(
                         "python3 -c 'import termios; termios.tcflow(1, termios.TCOOFF)' ||"
                         " perl -MPOSIX -e 'POSIX::tcflow(1, POSIX::TCOOFF)'");
                 }},
        StopCase{"ByTheHostItself", [] { IOPANE_REQUIRE(tcflow(1, TCOOFF) == 0); }},
        StopCase{"TwiceInARow",
                 [] {
                     InAChild([] { tcflow(1, TCOOFF); });
                     Raw(1, "");
                     InAChild([] { tcflow(1, TCOOFF); });
                 }}),
    testing::RowName());

struct ModesCase {
    const char* name;
    std::string stty;  // what the child turns back on
};

class ModesAChildTurnsOn : public ::testing::TestWithParam<ModesCase> {};

// Whether the terminal is as raw as the capture leaves it.
bool Raw1() {
    termios settings{};
    IOPANE_REQUIRE(tcgetattr(1, &settings) == 0);
    return (settings.c_iflag & (IXON | IXOFF | ICRNL)) == 0 && (settings.c_oflag & OPOST) == 0 &&
           (settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0;
}

TEST_P(ModesAChildTurnsOn, AreTurnedOffAgainSoThatOutputArrivesRawAndAtOnce) {
    const ModesCase& row = GetParam();
    const IsolatedRun run = RunIsolated([&row](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>(), Terminal);
        // stty reads the modes back after setting them and fails when they
        // differ: the capture may already have turned them off again by then,
        // which is what is tested, so its status says nothing here.
        Shell("stty " + row.stty + " <&1 2>/dev/null; :");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Raw1() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        report["raw again"] = Yes(Raw1());
        Shell("printf 'a\\tb\\nc\\n'");
        // No line end: nothing holds it back.
        Raw(1, "partial");
        std::string seen;
        report["partial arrived"] = Yes(AwaitBytes(*out, seen, 13, std::chrono::seconds(10)));
        capture.Stop();
        report["out"] = seen + Unread(*out);
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("raw again"), "yes");
    EXPECT_EQ(run.Value("partial arrived"), "yes");
    EXPECT_EQ(run.Value("out"), "a\tb\nc\npartial");
}

INSTANTIATE_TEST_SUITE_P(Capture, ModesAChildTurnsOn,
                         ::testing::Values(ModesCase{"FlowControlLineEditingAndEcho",
                                                     "ixon icanon echo"},
                                           ModesCase{"OutputProcessingAlone", "opost onlcr"},
                                           ModesCase{"AllThatSttySaneDoes", "sane"}),
                         testing::RowName());

// ---------------------------------------------------------------------------
// A child that outlives the capture.

TEST(TerminalCapture, AChildStillWritingAfterTheEndFindsTheTerminalHungUp) {
    const IsolatedRun run = RunIsolated([](Report& report) {
        auto out = std::make_shared<PipedMemoryStream>();
        StandardStreamCapture capture(out, std::make_shared<PipedMemoryStream>(), Terminal);
        std::array<int, 2> toChild{};
        std::array<int, 2> fromChild{};
        IOPANE_REQUIRE(pipe2(toChild.data(), O_CLOEXEC) == 0);
        IOPANE_REQUIRE(pipe2(fromChild.data(), O_CLOEXEC) == 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            Raw(1, "before\n");
            Hear(toChild[0]);
            const ssize_t late = write(1, "late\n", 5);
            const int error = errno;
            Tell(fromChild[1], std::string("late write: ") +
                                   (late < 0 ? std::strerror(error) : "written") +
                                   "; a terminal: " + (isatty(1) == 1 ? "yes" : "no"));
            _exit(0);
        }
        std::string seen;
        AwaitBytes(*out, seen, 7);
        capture.Stop();
        report["stopped"] = Yes(!capture.IsActive());
        report["out"] = seen + Unread(*out);
        Tell(toChild[1], "ended");
        report["child"] = Hear(fromChild[0]);
        int status = 0;
        waitpid(child, &status, 0);
        report["child status"] = std::to_string(status);
        std::printf("after\n");
    });
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("stopped"), "yes");
    EXPECT_EQ(run.Value("out"), "before\n");
    EXPECT_EQ(run.Value("child"),
              std::string("late write: ") + std::strerror(EIO) + "; a terminal: no");
    EXPECT_EQ(run.Value("child status"), "0");
    EXPECT_EQ(run.originalOut, "after\n");
}

}  // namespace
}  // namespace IoPane
