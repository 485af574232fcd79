// SPDX-License-Identifier: MIT
#include "run/ProgramRun.h"

#include <gtest/gtest.h>

#include "run/RunSteps.h"
#include "support/NamedRows.h"

namespace IoPane::testing {
namespace {

using Mode = RunOptions::Mode;

TEST(ProgramRun, SmokeTerminal) {
    Running run(Command({"sh", "-c", "echo hello; exit 3"}));
    run->Start();
    const RunStatus status = run.Finish();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.exitCode, 3);
    EXPECT_EQ(run.seen, "hello\r\n");
}

TEST(ProgramRun, SmokePipes) {
    Running run(Command({"sh", "-c", "echo out; echo err >&2"}, Mode::Pipes));
    run->Start();
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.ShellStatus(), 0);
    EXPECT_EQ(run.seen, "out\n");
    EXPECT_EQ(run.seenError, "err\n");
}

TEST(ProgramRun, SmokeNotFound) {
    Running run(Command({"no-such-command-here"}));
    run->Start();
    const RunStatus status = run.Finish();
    EXPECT_EQ(status.ShellStatus(), 127);
    EXPECT_EQ(run.seenError, "iopane-run: no-such-command-here: command not found\n");
}

}  // namespace
}  // namespace IoPane::testing
