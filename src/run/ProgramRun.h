// SPDX-License-Identifier: MIT
// Runs one program for a pane: its output goes into a pipe the pane reads, and
// what the user types goes to its input.
//
// By default the program runs under a pseudo-terminal of its own, as in a
// terminal window: it is the controlling terminal of a new session whose
// leader is the program, standard input, output and error all lead to it, and
// the terminal's line discipline echoes and edits what is typed (canonical
// mode, echo, signals from Ctrl+C and the like, `\n` sent as `\r\n`). Output and
// errors cannot be told apart there. With pipes instead, the three standard
// descriptors are three pipes, and standard error goes into the error pipe.
//
// The program's output is read by a thread of the run and written into the
// pipes with tryWrite: the program never waits for the window, bytes keep
// their order in the run's own buffer while the window holds a pipe, and
// delivery is tried again every millisecond. A program that writes for as long
// as the window holds a pipe makes that buffer grow.
//
// The end: the run has ended once the program has been reaped and its output
// read. Under a terminal, reading stops when every process has let go of the
// terminal; a process the program left behind that still holds it (a
// background job) delays the end while it writes, by at most one second, and
// the run stops reading after 100 ms without output. What it writes after
// that is lost: once the run has let go of the terminal its writes fail
// (EIO). With pipes the same holds for the pipes, where its writes then break
// (SIGPIPE, EPIPE). A destroyed run stops reading as soon as the program has
// been reaped.
//
// The program's process id is also its process group and session id, and
// signals go to that group. The run waits for the program through a process
// descriptor (Linux 5.3 and later), so a host that reaps children itself
// (waitpid(-1, ...) on a thread of its own, or SIGCHLD ignored, which makes the
// kernel reap them) can take the program's status away first: on Linux 6.15
// and later the run still reads it from the process descriptor, which the
// kernel keeps it for. On older systems such a host leaves the run without a
// status, and the run reports exit code 255. Such a host also sees the
// program end (SIGCHLD, its waitpid) as it sees any child's.
//
// The child gets descriptors 0, 1 and 2 only, every signal at its default
// disposition and no signal blocked; the host's own environment, working
// directory and signal handling are never changed.
//
// Thread safety: every member function may be called from any thread, also at
// once, except that the destructor must not race with other calls. Linux and
// other POSIX systems with posix_openpt, pipe2 and poll; the descriptor the
// run waits by, and the status it keeps, are Linux's.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace IoPane {

class PipedMemoryStream;
class ProcessCalls;
class ProgramRunTestAccess;

// How to start the program.
struct RunOptions {
    // The argument vector. argv[0] is looked up in PATH (the program's PATH,
    // "/bin:/usr/bin" when it has none) unless it holds a '/'. Must not be empty.
    std::vector<std::string> command;
    // true: run `/bin/sh -c command[0] sh command[1]...`. No shell unless asked.
    bool shell = false;
    // The program's working directory; empty: the host's.
    std::string workingDirectory;
    // Variables added or changed (a value) or removed (nullopt) for the program
    // only; the host's own environment is never touched. Names must be
    // non-empty and hold no '=' or NUL.
    std::map<std::string, std::optional<std::string>> environment;
    // Terminal: a pseudo-terminal, the program's controlling terminal in a
    // session of its own, stdin, stdout and stderr all on it (output and errors
    // cannot be told apart). Pipes: stdin, stdout and stderr are three pipes;
    // stderr goes to the error pipe.
    enum class Mode {
        Terminal,  // a pseudo-terminal (the default)
        Pipes      // three pipes
    };
    // How the program's standard descriptors lead to the run.
    Mode mode = Mode::Terminal;
    // The terminal's size in character cells at the start (Terminal mode), 1 to 65535.
    int rows = 24;
    // See rows.
    int columns = 80;
    // TERM in the program's environment under a terminal, unless `environment`
    // names TERM.
    std::string term = "xterm-256color";
    // Stop(): SIGINT to the process group, after `grace` SIGTERM, after another
    // `grace` SIGKILL. Hangup(): SIGHUP, and the same a `grace` later. Not
    // negative.
    std::chrono::milliseconds grace{2000};
    // What starts the messages about a command that cannot start
    // ("iopane-run: make: command not found"); empty: the message alone.
    std::string messageName = "iopane-run";
};

// How a program ended.
struct RunStatus {
    // Ended by exit (exitCode counts) rather than by a signal.
    bool exited = false;
    // 0-255 when exited.
    int exitCode = 0;
    // The signal that ended it when !exited.
    int signal = 0;
    // From the start to the reaping.
    std::chrono::steady_clock::duration ranFor{};
    // As shells report it: exitCode, or 128 + signal.
    int ShellStatus() const noexcept;
};

// One program, run once. See the top of this header.
class ProgramRun {
public:
    // The program's output is written into `output` (and, with pipes, standard
    // error into `error`) as a capture writes: never blocking the program on
    // the window, bytes in order. `error` also takes the message about a
    // command that cannot start, in either mode. Throws ArgumentNullException
    // for a missing pipe. Nothing starts until Start().
    ProgramRun(RunOptions options, std::shared_ptr<PipedMemoryStream> output,
               std::shared_ptr<PipedMemoryStream> error);
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    // Ends a running program as Hangup() does; waits for it (bounded by three
    // grace periods and a little) and reaps it, and joins the run's thread.
    // Never leaves a zombie. Output still waiting for a pipe the window holds
    // is dropped, and Exited is not called for a program ended this way: use
    // Hangup() and Wait() first to keep both. May be called from Exited on the
    // run's own thread.
    ~ProgramRun();

    // Starts the program, with the host's environment as it is now and the
    // changes of the options (reading it races with a setenv on another
    // thread, as any getenv does), and returns once the program is running or
    // has failed to start. Throws InvalidOperationException when already
    // started, ArgumentException for an empty command or bad options (rows or
    // columns out of range, a negative grace, a bad variable name, a NUL in an
    // argument), and IOException when the system cannot make the terminal,
    // the pipes, the process or the thread; nothing has started then, and
    // Start may be called again. A command that cannot start (not found, not
    // executable, a directory, a working directory that cannot be entered) is
    // not an exception: its message goes into the error pipe
    // ("iopane-run: make: command not found") and the run ends as if the
    // program had exited with 127 (not found) or 126 (found, cannot run), as
    // shells do.
    void Start();
    // From Start until the program has ended and its output is in the pipes.
    bool IsRunning() const;
    // Bytes for the program's input: the terminal (whose line discipline echoes
    // and edits them as it does for a typist) or its standard input pipe.
    // Never blocks the caller: they wait in the run while the program does not
    // read, up to 16 MiB. Bytes that would take the input waiting beyond that
    // are refused whole, and the error pipe says so ("iopane-run: input
    // refused: ...") once until input is taken again. Ignored before Start,
    // after SendEndOfFile with pipes, and once the program has ended.
    void WriteInput(std::string_view bytes);
    // The terminal's end-of-file character (VEOF, usually Ctrl+D), after the
    // input given before; with pipes, closes the program's input once that
    // input is written.
    void SendEndOfFile();
    // The terminal's interrupt character (VINTR: the terminal raises SIGINT for
    // its foreground process group), after the input given before; with
    // pipes, SIGINT to the program's process group at once.
    void SendInterrupt();
    // Whether the program's terminal echoes now (a password prompt turns it
    // off); true with pipes, before Start and after the end.
    bool EchoOn() const;
    // The terminal's size (TIOCSWINSZ: the program's foreground group gets
    // SIGWINCH). Throws ArgumentOutOfRangeException for a count outside
    // 1..65535; ignored with pipes, before Start and after the end.
    void SetTerminalSize(int rows, int columns);
    // Ends the program: SIGINT to its process group, SIGTERM after the grace
    // period, SIGKILL after another. Returns at once; the steps go on in the
    // run's thread. Calling it again while stopping moves on to the next step
    // at once. Does nothing before Start or after the end.
    void Stop();
    // Ends the program as a terminal that closes does: SIGHUP to its process
    // group (with SIGCONT, so that a stopped group sees it), then, a grace
    // period later, the steps of Stop(): SIGINT, SIGTERM after another grace
    // period, SIGKILL after a third. The grace before SIGINT lets a program
    // that handles the hang-up (saving its work, saying so) finish. Returns at
    // once; the steps go on in the run's thread, and the end is an end as any
    // other: Status and Wait give its status and Exited is called. Calling it
    // (or Stop) again moves on to the next step at once. Does nothing before
    // Start or after the end.
    void Hangup();
    // Waits for the end, at most `timeout` (none: for ever); the status once
    // the program has ended and its output is in the pipes. Returns at once
    // before Start.
    std::optional<RunStatus> Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // The status once the program has ended and all its output is in the
    // pipes; none before that.
    std::optional<RunStatus> Status() const;
    // Called once when the program has ended and all its output is in the
    // pipes, after Status and Wait have the status. Called on the run's own
    // thread unless SetExecutor gave a way to another (the window gives its
    // user-interface thread). Set before Start(): Start takes a copy.
    std::function<void(const RunStatus&)> Exited;
    // Exited is handed to `post` (as a function to call) instead of being
    // called on the run's thread. Set before Start(); an empty one calls it
    // directly. `post` must not throw.
    void SetExecutor(std::function<void(std::function<void()>)> post);
    // The program's process id (its process group and session id too); 0
    // before Start.
    int ProcessId() const noexcept;

private:
    friend class ProgramRunTestAccess;
    struct State;

    ProgramRun(RunOptions options, std::shared_ptr<PipedMemoryStream> output,
               std::shared_ptr<PipedMemoryStream> error, std::shared_ptr<ProcessCalls> calls);

    std::shared_ptr<State> state_;
};

}  // namespace IoPane
