// SPDX-License-Identifier: MIT
// Runs one program in a window, as a terminal window runs it (see
// run/ProgramRun.h for the run itself).
//
// The program writes into the window's output and error pipes, the pipes a
// capture writes into, and the window shows them with live output on. Each
// line typed into the box goes to the program's input with a line feed; the
// window does not show it (the program's terminal echoes it). While the
// terminal does not echo, as at a password prompt, the box hides what is
// typed. Ctrl+D in the box is the terminal's end of file, Ctrl+C with
// nothing selected its interrupt. The terminal has the rows and columns the
// pane shows whole, and follows them. Exited is raised on the user-interface
// thread once the pane shows everything the run wrote.
//
// RunAgain starts the command anew once it has ended: the pane keeps what
// the last run showed, then a rule line with the command and the time, then
// the new run's output.
//
// When the window closes while the program runs (or Close is called), the
// program is hung up as a closed terminal's is (ProgramRun::Hangup: SIGHUP,
// then a grace period later SIGINT, SIGTERM after another, SIGKILL after a
// third) and the window waits for it, at most the three grace periods and a
// little, so that its status is known and what it wrote on the way out is in
// the pane's pipes. Destroyed with a run still going, the object ends it the
// same way.
//
// POSIX systems only, as ProgramRun. Everything here belongs to the
// user-interface thread. One PaneProgram per window at a time: it takes the
// window's input handler and size handler, and gives them back when it goes.
// The window must outlive this object or close before it goes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/ProgramRun.h"

namespace IoPane {

class IoPane;

namespace platform::forms {
class Timer;
}

class PaneProgram {
public:
    // Attaches to `pane` at once: live output on, typed lines and Ctrl+C and
    // Ctrl+D for the program, the terminal's size following the pane's.
    // Nothing runs until Start. Throws ArgumentException for an empty
    // command, attaching nothing.
    PaneProgram(IoPane& pane, RunOptions options);
    ~PaneProgram();
    PaneProgram(const PaneProgram&) = delete;
    PaneProgram& operator=(const PaneProgram&) = delete;

    // Starts the program. Throws InvalidOperationException while it runs,
    // once it has run (use RunAgain) and after Close; what
    // ProgramRun::Start throws passes on.
    void Start();
    // Starts the command again after it has ended, below a rule line. Throws
    // InvalidOperationException while it runs, before the first Start and
    // after Close.
    void RunAgain();
    // ProgramRun::Stop: a second call while stopping escalates.
    void Stop();
    // Whether the program runs now (its output may still be coming in).
    bool IsRunning() const;
    // The last run's status once it has ended; none while it runs or before Start.
    std::optional<RunStatus> Status() const;
    // How many runs have started.
    int Runs() const noexcept { return runs_; }
    // The options each run starts with; rows and columns follow the pane.
    const RunOptions& Options() const noexcept { return options_; }
    // The running program's process id; 0 when none has started.
    int ProcessId() const noexcept;
    // Whether the pane shows everything written into its pipes so far (live
    // output catches up at each pass of the event loop); true once the window
    // is gone. What a program wrote as it ended is in the pipes when Close
    // returns: a host that saves the pane after Close lets the event loop run
    // until this holds.
    bool AllShown() const;

    // Ends the program as closing the window does (see the top), waiting for
    // it, and lets go of the window's run for good: Start and RunAgain refuse
    // from then on. Gives the status the last run ended with; none when
    // nothing ran or the end could not be told. Exited is not raised for a
    // run ended this way. The window's closing calls it.
    std::optional<RunStatus> Close();

    // Called on the user-interface thread when a run has ended and the pane
    // shows all it wrote. Status() has the status from the end on, before
    // the pane has caught up. It may close the window (Close), but must not
    // destroy this object: post that with the window's BeginInvoke.
    std::function<void(const RunStatus&)> Exited;

    // The command as a shell would read it back: words with spaces or a
    // shell's special characters in single quotes ("make -j4", "echo 'a b'").
    static std::string CommandText(const std::vector<std::string>& command);
    // The rule line drawn between runs: the command and the time (HH:MM:SS),
    // filled with rule characters to `columns` (at least a few either side).
    static std::string RuleLine(const std::string& command, const std::string& time, int columns);

private:
    struct Link;
    void StartRun();
    void FollowEcho();
    void OnExited(const RunStatus& status);

    IoPane& pane_;
    RunOptions options_;
    std::shared_ptr<Link> link_;  // the run's way to the window, cut when it goes
    std::unique_ptr<ProgramRun> run_;
    std::unique_ptr<platform::forms::Timer> echoTimer_;
    std::unique_ptr<platform::forms::Timer> shownTimer_;  // Exited, once the pane caught up
    std::optional<RunStatus> status_;
    int runs_ = 0;
    int columns_ = 80;
    bool closed_ = false;
};

}  // namespace IoPane
