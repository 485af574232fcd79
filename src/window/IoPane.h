// SPDX-License-Identifier: MIT
// A window that stands in for a text console.
//
// A read-only pane headed "Standard Out" shows the lines the program writes,
// and a one-line box headed "Standard In" takes the lines the user types.
//
// getOS() hands out a writer on the output pipe; lines written and flushed
// through it wait in the pipe. Each time the user presses Enter, the typed line
// goes into the input pipe, the box is cleared, and the next waiting output
// line is added to the pane: output shows one line per Enter press.
//
// The window also carries a listener thread, bound to a loop that would move
// each waiting output line into the pane through Invoke, replacing the pane's
// text. The window creates it and never starts it; killListeningThread asks a
// running loop to stop after the pass in progress.
//
// Live output, off by default, shows every line flushed into the output pipe
// soon after the flush, from whichever thread wrote it, without an Enter
// press; Enter then only takes the typed line. It works as a terminal does:
// a partial line shows at once and its rest continues it, and a carriage
// return goes back to the start of the line, so that a progress line
// overwrites itself. Writers never wait for the window, nor the window for a
// writer that holds a pipe (it reads on at a later pass): a write wakes the
// user-interface thread at most once until it has looked, and the window
// moves what waits in short slices between input and painting. Only the
// user-interface thread reads the output pipe then: a listener started by
// hand meanwhile would take lines from under it.
//
// Lines written to the error pipe (getES) show in the pane as they arrive, in
// either mode, in the palette's error colour, above a line still in progress.
//
// The window belongs to the user-interface thread. The pipes' Read and Write
// are atomic, so a host thread may write through its own writer from getOS()
// while the window reads. Disposing the window releases its controls only: the
// pipes live as long as anything refers to them, so a writer from getOS() keeps
// working, appending to a pipe that nothing reads any more.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include "capture/StandardStreamCapture.h"
#endif
#include "platform/forms/Container.h"
#include "platform/forms/Event.h"
#include "platform/forms/EventArgs.h"
#include "platform/forms/FindOptions.h"
#include "platform/forms/Form.h"
#include "platform/forms/KeyPressEventArgs.h"
#include "platform/forms/Label.h"
#include "platform/forms/LinkActivatedEventArgs.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/TextBox.h"
#include "platform/io/MemoryStream.h"
#include "platform/io/TextReader.h"
#include "platform/io/TextWriter.h"
#include "platform/threading/Thread.h"
#include "window/LogOptions.h"

namespace IoPane {

class IoPaneTestAccess;
class LiveOutput;
class OutputLog;
class PaneProgram;
class PipedMemoryStream;
class PaneTools;
class StorePane;

namespace platform::io {
class LogCalls;
class SaveCalls;
}  // namespace platform::io

class IoPane : public platform::forms::Form {
public:
    IoPane();
    ~IoPane() override;

    using Form::Dispose;

    // A new writer on the output pipe, which has already written and flushed
    // the line "test inside". The window keeps no reference to it.
    std::shared_ptr<platform::io::TextWriter> getOS();

    // Asks the listener loop to stop at its next test; callable from any thread.
    void killListeningThread();

    // The reader of the input pipe, where every line typed into the input box
    // goes: the same reader on every call, since two readers would split the
    // lines between them. It never waits; it gives no line while none is
    // waiting. Use it from one thread at a time, which may be a host thread.
    std::shared_ptr<platform::io::TextReader> getIS();

    // A new writer on the error pipe; its lines show in the pane as they are
    // flushed, in the error colour. Unlike getOS it writes nothing first.
    std::shared_ptr<platform::io::TextWriter> getES();

    // Whether the pipes keep what the window has read, on by default: then
    // every byte ever written stays in memory, up to a pipe's largest length
    // of 2 GiB. Off, the output and error pipes let go of what the window has
    // read (shown, or handed to Enter) and the input pipe of what getIS() has
    // read, so that a window fed for days holds only what still waits, plus a
    // few MiB (see PipedMemoryStream::setReleaseRead). Any thread: it
    // touches only the pipes, and the next Read or Write of each sees it.
    void setKeepShownOutput(bool keep);
    bool keepShownOutput() const noexcept;

    // The calls below belong to the user-interface thread, as the window
    // does; from another thread they throw InvalidOperationException naming
    // the call (use Invoke or BeginInvoke to get there). getOS, getES, getIS,
    // setKeepShownOutput, keepShownOutput, killListeningThread and
    // captureStandardStreams work from any thread.

    // Live output. Turning it on shows at once what already waits; turning it
    // off hands output back to the Enter press exactly where live output stopped.
    void setLiveOutput(bool on);
    bool isLiveOutput() const;

    // The most lines the pane keeps, dropping the oldest past it, in either
    // mode; 0, the default, keeps every line. The pipes keep every byte
    // unless keepShownOutput is off. Throws ArgumentOutOfRangeException for a
    // negative count.
    void setMaximumLines(int lines);
    int maximumLines() const;

    // Whether what programs write is read as a terminal reads it: colours
    // and attributes (SGR), a line and the lines just above it redrawn in
    // place (cursor movement, erase), links (OSC 8), everything else a
    // terminal does swallowed, never shown. Until set, it is on with live
    // output and off without, where the Enter press shows each line as it
    // came. Text() is always the plain text shown.
    void setTerminalEscapes(bool on);
    bool terminalEscapes() const;

    // Empties the pane (and Text()); the line limit counts from there. The
    // pipes are left alone: what waits in them still shows, or waits for
    // Enter, as before.
    void clearOutput();

    // Selects and shows the next match of `text` in the pane after its
    // selection (or its caret), going round past the end, as the find bar's
    // Next does; findPrevious the one before. False, changing nothing, when
    // there is none, for an empty text, and for an invalid regular expression.
    // Showing a match away from the end stops the view following.
    bool findNext(const std::string& text, platform::forms::FindOptions options = {});
    // findNext the other way: the match before the selection (or the caret).
    bool findPrevious(const std::string& text, platform::forms::FindOptions options = {});

    // Opens the find bar over the pane and puts the keyboard in it, as Ctrl+F does.
    void openFind();

    // Asks the user for a file and saves the output there, as the pane's menu
    // does; a failure is told in a message box.
    void saveOutputAs();

    // Saves the pane's text, as Text() holds it (UTF-8), to the file at
    // `path`: written beside it and renamed over it, so that a failure leaves
    // the file as it was. Only a regular file is replaced (or a new one
    // made): a device, a FIFO, a socket or a folder is refused before anything
    // is written; a symbolic link is followed and the regular file it leads to
    // replaced, the link staying a link (one that leads to nothing is
    // refused). Throws IOException naming the path and the reason, and
    // ArgumentException for an empty path; the pane is unchanged either way.
    void saveOutput(const std::string& path);

    // Keeps a log on disk of everything written into the output and error
    // pipes, from now on, in the order written and as it arrives, in either
    // mode and whatever the pane keeps, shows or skips (with a line limit and
    // setKeepShownOutput(false), the log has what the disk took, the pane
    // what it keeps). Appends to the file at `path` (UTF-8), made if missing
    // with the permissions a new file gets under the umask; a symbolic link
    // is followed, as saveOutput follows it. Past options.maxBytes the file
    // becomes `path.1` (the older ones `path.2` and so on, options.keep of
    // them) and a new one starts. Each line of the error pipe begins with
    // "[err] "; where one pipe's bytes come while the other's line is open,
    // that line ends in the log and its rest goes on in a line of its own.
    // With options.plainText (the default) the log holds the text without
    // colours or other escapes (see LogOptions.h).
    //
    // A thread of its own writes the log: neither writers nor the window
    // wait for the disk, what arrives is written within a twentieth of a
    // second, and all of it when the log ends (clearLogFile, another
    // setLogFile, the window going), which waits for the disk. When the disk
    // is slower than the output, what does not fit options.queueBytes is
    // dropped, and one line in the log and in the pane says how many bytes.
    // A disk that fails (full, gone) is told once in the pane in the error
    // colour; the log tries again with what comes next, and the pane goes on.
    //
    // Replaces the log kept so far, which ends first. Throws IOException
    // "could not log the output to PATH: REASON" when the target is no
    // regular file (a device, a FIFO, a folder, a link to nothing) or cannot
    // be opened, ArgumentException for an empty path and
    // ArgumentOutOfRangeException for a keep outside 0 to 1000 or a
    // queueBytes below 4 KiB; the log kept so far, if any, goes on then.
    void setLogFile(const std::string& path, LogOptions options = {});
    // Ends the log, writing what waits; does nothing without one.
    void clearLogFile();
    // The file the log writes (the path given, its links followed), or an
    // empty string while there is no log.
    std::string logFile() const;

    // Raised on the user-interface thread after each Enter press has put the
    // typed line into the input pipe, so a host can read getIS() at once.
    platform::forms::Event<platform::forms::EventArgs> lineEntered;

    // Raised on the user-interface thread when the user activates a link in
    // the pane: Ctrl+click, Enter with the caret in it, or Open Link in the
    // pane's menu. The pane's text is the program's output, untrusted: the
    // window opens nothing itself, and a host that opens links decides which.
    platform::forms::Event<platform::forms::LinkActivatedEventArgs> linkActivated;

    // Hooks for something that stands behind the box, as a running program
    // does (see window/PaneProgram.h). Until set, the window does exactly
    // what it does without them.

    // Sends each line the user enters to `handler`, without a line end, in
    // place of the input pipe: Enter then clears the box, writes nothing into
    // the input pipe, shows nothing and raises no lineEntered. While a handler
    // is set, Ctrl+D in the box raises endOfInput and Ctrl+C with nothing
    // selected (in the box or the pane) raises interruptRequested; with a
    // selection, Ctrl+C copies it. An empty handler gives the keys and the
    // lines back to the window.
    void setInputHandler(std::function<void(const std::string& line)> handler);
    // Whether an input handler is set.
    bool hasInputHandler() const;

    // Whether the box hides what is typed, as a password field does (and
    // remembers no line of it); off until set.
    void setInputHidden(bool hidden);
    // Whether the box hides what is typed.
    bool isInputHidden() const;

    // Called on the user-interface thread with the rows and columns the pane
    // shows whole: at once, and again whenever they change. An empty handler
    // stops it. A terminal capture's size follows the pane beside it.
    void setTerminalSizeHandler(std::function<void(int rows, int columns)> handler);

    // Raised on the user-interface thread for Ctrl+D in the box while an
    // input handler is set.
    platform::forms::Event<platform::forms::EventArgs> endOfInput;

    // Raised on the user-interface thread for Ctrl+C with nothing selected,
    // in the box or the pane, while an input handler is set.
    platform::forms::Event<platform::forms::EventArgs> interruptRequested;

#ifndef _WIN32
    // Sends what the process writes to descriptors 1 and 2 into the output and
    // error pipes for as long as the returned capture lives (see
    // capture/StandardStreamCapture.h). It shares the pipes, so it may outlive
    // the window, writing on into pipes that nothing reads. A terminal
    // capture's size follows the pane's rows and columns, from the
    // user-interface thread, for as long as the capture lives: from the start
    // when called there, also before the window is first shown (the rows and
    // columns the pane will show at its designed size), and the capture's
    // SetTerminalSize is refused meanwhile.
    std::unique_ptr<StandardStreamCapture> captureStandardStreams(CaptureOptions options = {});
#endif

protected:
    void Dispose(bool disposing) override;

private:
    friend class IoPaneTestAccess;
    friend class PaneProgram;  // runs a program into the pipes a capture uses

    using updateTextDelegate = std::function<void(const std::optional<std::string>& inStr)>;

    void InitializeComponent();
    void textBox1_KeyPress(platform::forms::Control& sender, platform::forms::KeyPressEventArgs& e);
    void listen();
    void updateText(const std::optional<std::string>& inStr);
    void followTerminalSize();
    // Ctrl+C (in the box or the pane) and Ctrl+D (in the box) for whatever
    // stands behind the box; true if taken.
    bool ProgramKey(char32_t key, bool inBox);

    std::shared_ptr<platform::io::MemoryStream> inStream;
    std::shared_ptr<PipedMemoryStream> inPipe;  // inStream by its own type
    std::shared_ptr<platform::io::MemoryStream> outStream;
    std::shared_ptr<platform::io::MemoryStream> errStream;
    std::shared_ptr<platform::io::TextWriter> inWriter;
    std::shared_ptr<platform::io::TextReader> outReader;
    std::shared_ptr<platform::io::TextReader> errReader;
    std::shared_ptr<platform::forms::RichTextBox> richTextBox1;
    std::shared_ptr<platform::forms::TextBox> textBox1;
    std::shared_ptr<platform::forms::Label> label1;
    std::shared_ptr<platform::forms::Label> label2;
    std::unique_ptr<platform::threading::Thread> listenerThread;
    std::atomic<bool> killThread;
    std::unique_ptr<platform::forms::Container> components;
    // Beyond the console window: the typed lines' way back to the host, and
    // what moves output and errors into the pane as they arrive.
    std::shared_ptr<platform::io::TextReader> inReader;
    std::unique_ptr<LiveOutput> live;
    std::optional<bool> escapesChosen;  // by setTerminalEscapes; else they follow live output
    // The size of the last terminal capture, which follows the pane's.
    std::function<void(int rows, int columns)> terminalSize;
    // Beyond the capture: whoever stands behind the box.
    std::function<void(const std::string& line)> inputHandler;
    std::function<void(int rows, int columns)> terminalSizeHandler;
    // Find, the pane's menu, the follow button; and how files are saved,
    // which tests replace.
    std::unique_ptr<PaneTools> tools;
    platform::io::SaveCalls* saveCalls = nullptr;
    // The log on disk, while setLogFile keeps one; how it writes, which tests replace.
    std::unique_ptr<OutputLog> log;
    platform::io::LogCalls* logCalls = nullptr;
    // What richTextBox1 draws with: the pane's line store and its view.
    StorePane* storePane = nullptr;
};

}  // namespace IoPane
