// SPDX-License-Identifier: MIT
// The program under its pseudo-terminal, and its input with pipes: typed
// input, echo, end of file, interrupt, the terminal's size, its session.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "run/ProgramRun.h"
#include "run/RunSteps.h"
#include "support/NamedRows.h"

namespace IoPane::testing {
namespace {

using IoPane::testing::PrintTo;  // rows print by their names

using Mode = RunOptions::Mode;
using std::chrono::milliseconds;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(ProgramRunInput, TypedLinesReachCatAndTheTerminalEchoesThemOnce) {
    Running run(Command({"cat"}));
    run->Start();
    EXPECT_TRUE(run->EchoOn());
    run->WriteInput("first line\n");
    ASSERT_TRUE(run.AwaitOutput("first line\r\nfirst line\r\n"));
    run->WriteInput("second");
    run->WriteInput(" line\n");
    ASSERT_TRUE(run.AwaitOutput("second line\r\nsecond line\r\n"));
    run->SendEndOfFile();
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.ShellStatus(), 0);
    // Once by the terminal's echo, once by cat.
    EXPECT_EQ(Occurrences(run.seen, "first line"), 2U);
    EXPECT_EQ(run.seen, "first line\r\nfirst line\r\nsecond line\r\nsecond line\r\n");
}

TEST(ProgramRunInput, ALineTypedForInputIsShownOnceAndAnswered) {
    Running run(Command({"python3", "-c", "print('you said', input('> ').upper())"}));
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("> "));
    run->WriteInput("hello\n");
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen, "> hello\r\nyou said HELLO\r\n");
}

TEST(ProgramRunInput, TheTerminalEditsTheLineAsForATypist) {
    Running run(Command({"python3", "-c", "print(repr(input()))"}));
    run->Start();
    // Backspace (DEL, the terminal's erase character) takes back one character.
    run->WriteInput(
        "abx\x7f"
        "c\n");
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_NE(run.seen.find("'abc'"), std::string::npos) << run.seen;
}

TEST(ProgramRunInput, WithPipesInputReachesTheProgramUnechoed) {
    Running run(Command({"cat"}, Mode::Pipes));
    run->Start();
    run->WriteInput("one\ntwo\n");
    ASSERT_TRUE(run.AwaitOutput("one\ntwo\n"));
    run->WriteInput("three");
    run->SendEndOfFile();
    run->WriteInput("after the end of file");
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen, "one\ntwo\nthree");
}

TEST(ProgramRunInput, MuchInputForAProgramThatDoesNotReadNeverWaits) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        Running run(Command({"sh", "-c", "sleep 1; wc -c"}, mode));
        run->Start();
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 64; ++i) {
            run->WriteInput(block);  // 4 MiB, far more than any system buffer
        }
        EXPECT_TRUE(run->IsRunning());
        run->Stop();
        run->Stop();
        run->Stop();
        EXPECT_FALSE(run.Finish().exited);
    }
}

TEST(ProgramRunInput, WithPipesAllInputArrivesInOrder) {
    Running run(Command({"wc", "-c"}, Mode::Pipes));
    run->Start();
    std::string sent;
    for (int i = 0; i < 2000; ++i) {
        const std::string piece = std::to_string(i) + std::string(1000, 'y') + "\n";
        run->WriteInput(piece);
        sent += piece;
    }
    run->SendEndOfFile();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen, std::to_string(sent.size()) + "\n");
}

struct PasswordRow {
    const char* name;
    std::vector<std::string> command;
    std::string prompt;
};

class PasswordPrompts : public ::testing::TestWithParam<PasswordRow> {};

TEST_P(PasswordPrompts, TurnEchoOffAndTheTypedTextIsNotShown) {
    const PasswordRow& row = GetParam();
    Running run(Command(row.command));
    run->Start();
    ASSERT_TRUE(run.AwaitOutput(row.prompt));
    EXPECT_FALSE(run->EchoOn());
    run->WriteInput("sesame\n");
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen.find("sesame"), std::string::npos) << run.seen;
    EXPECT_NE(run.seen.find("length 6"), std::string::npos) << run.seen;
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PasswordPrompts,
    ::testing::Values(
        PasswordRow{"Getpass",
                    {"python3", "-c",
                     "import getpass; p = getpass.getpass('Secret: '); print('length', len(p))"},
                    "Secret: "},
        PasswordRow{"SttyMinusEcho",
                    {"sh", "-c",
                     "stty -echo; printf 'Secret: '; read p; stty echo; echo; echo length "
                     "${#p}"},
                    "Secret: "}),
    RowName());

TEST(ProgramRunTerminal, EndOfFileEndsCat) {
    Running run(Command({"cat"}));
    run->Start();
    run->WriteInput("partial");
    ASSERT_TRUE(run.AwaitOutput("partial"));
    // The first end-of-file hands over the partial line, the second ends cat.
    run->SendEndOfFile();
    run->SendEndOfFile();
    const RunStatus status = run.Finish();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(run.seen, "partialpartial");
}

TEST(ProgramRunTerminal, InterruptEndsSleepWithSigint) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        Running run(Command({"sleep", "30"}, mode));
        run->Start();
        run->SendInterrupt();
        const RunStatus status = run.Finish();
        EXPECT_FALSE(status.exited);
        EXPECT_EQ(status.signal, SIGINT);
        EXPECT_EQ(status.ShellStatus(), 130);
    }
}

TEST(ProgramRunTerminal, InterruptReachesTheWholeForegroundGroup) {
    // The shell waits for its child; the interrupt ends both.
    Running run(Command({"sh", "-c", "sleep 30; echo not interrupted"}));
    run->Start();
    std::this_thread::sleep_for(milliseconds(50));
    run->SendInterrupt();
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.ShellStatus(), 130);
    EXPECT_EQ(run.seen.find("not interrupted"), std::string::npos);
}

struct SizeRow {
    const char* name;
    int rows;
    int columns;
    std::string expected;
};

class TerminalSizes : public ::testing::TestWithParam<SizeRow> {};

TEST_P(TerminalSizes, AreWhatTheProgramReads) {
    const SizeRow& row = GetParam();
    RunOptions options = Command({"stty", "size"});
    options.rows = row.rows;
    options.columns = row.columns;
    Running run(options);
    run->Start();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    EXPECT_EQ(run.seen, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSizes,
                         ::testing::Values(SizeRow{"TheDefault", 24, 80, "24 80\r\n"},
                                           SizeRow{"Large", 50, 200, "50 200\r\n"},
                                           SizeRow{"OneCell", 1, 1, "1 1\r\n"}),
                         RowName());

TEST(ProgramRunTerminal, ANewSizeReachesTheProgramWithSigwinch) {
    Running run(Command({"python3", "-c", R"(
import os, signal
def show(*_):
    columns, lines = os.get_terminal_size()
    print(f"size {lines}x{columns}", flush=True)
signal.signal(signal.SIGWINCH, show)
print("ready", flush=True)
while True:
    signal.pause()
)"}));
    run->Start();
    ASSERT_TRUE(run.AwaitOutput("ready"));
    run->SetTerminalSize(40, 120);
    ASSERT_TRUE(run.AwaitOutput("size 40x120"));
    run->SetTerminalSize(10, 30);
    ASSERT_TRUE(run.AwaitOutput("size 10x30"));
}

TEST(ProgramRunTerminal, WithPipesSizesAreIgnored) {
    Running run(Command({"cat"}, Mode::Pipes));
    run->Start();
    run->SetTerminalSize(40, 120);
    run->SendEndOfFile();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
}

TEST(ProgramRunTerminal, IsTheControllingTerminalOfTheProgramsOwnSession) {
    Running run(
        Command({"python3", "-c",
                 "import os; fd = os.open('/dev/tty', os.O_RDWR); os.write(fd, b'via tty\\n'); "
                 "print(os.getpid(), os.getpgrp(), os.getsid(0), os.tcgetpgrp(0), os.isatty(0), "
                 "os.isatty(1), os.isatty(2))"}));
    run->Start();
    const int pid = run->ProcessId();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    const std::string id = std::to_string(pid);
    EXPECT_EQ(run.seen,
              "via tty\r\n" + id + " " + id + " " + id + " " + id + " True True True\r\n");
}

TEST(ProgramRunTerminal, WithPipesTheProgramHasItsOwnSessionAndNoTerminal) {
    Running run(Command({"python3", "-c",
                         "import os\n"
                         "print(os.getpid(), os.getpgrp(), os.getsid(0), os.isatty(0))\n"
                         "try:\n"
                         "    os.open('/dev/tty', os.O_RDWR)\n"
                         "except OSError:\n"
                         "    print('no terminal')\n"},
                        Mode::Pipes));
    run->Start();
    const int pid = run->ProcessId();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    const std::string id = std::to_string(pid);
    EXPECT_EQ(run.seen, id + " " + id + " " + id + " False\nno terminal\n");
}

TEST(ProgramRunTerminal, StartsAsATerminalDoes) {
    Running run(Command({"stty", "-a"}));
    run->Start();
    EXPECT_EQ(run.Finish().ShellStatus(), 0);
    std::set<std::string> flags;
    std::istringstream words(run.seen);
    for (std::string word; words >> word;) {
        flags.insert(word);
    }
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "onlcr", "opost", "iutf8"}) {
        EXPECT_TRUE(flags.contains(flag)) << flag << " in " << run.seen;
    }
    for (const char* character : {"intr = ^C;", "eof = ^D;", "erase = ^?;", "susp = ^Z;"}) {
        EXPECT_NE(run.seen.find(character), std::string::npos) << character << " in " << run.seen;
    }
}

TEST(ProgramRunThreads, EveryCallMayComeFromAnyThreadAtOnce) {
    for (const Mode mode : {Mode::Terminal, Mode::Pipes}) {
        Running run(Command({"cat"}, mode));
        run->Start();
        std::atomic<bool> going{true};
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i) {
            callers.emplace_back([&, i] {
                while (going) {
                    run->WriteInput(std::string(1, static_cast<char>('a' + i)));
                    run->SetTerminalSize(20 + i, 70 + i);
                    static_cast<void>(run->EchoOn());
                    static_cast<void>(run->IsRunning());
                    static_cast<void>(run->Status());
                    static_cast<void>(run->ProcessId());
                    std::this_thread::yield();
                }
            });
        }
        std::this_thread::sleep_for(milliseconds(100));
        run->WriteInput("\n");
        run->SendEndOfFile();
        run->SendEndOfFile();
        run->Stop();  // should cat not have ended by the end of file
        const auto status = run->Wait(std::chrono::seconds(20));
        going = false;
        for (auto& caller : callers) {
            caller.join();
        }
        ASSERT_TRUE(status.has_value());
        EXPECT_FALSE(run->IsRunning());
    }
}

}  // namespace
}  // namespace IoPane::testing
