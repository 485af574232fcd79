// SPDX-License-Identifier: MIT
#include "window/IoPane.h"

#include <array>
#include <chrono>

#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/forms/Application.h"
#include "platform/io/AtomicFile.h"
#include "platform/io/IOException.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "platform/io/internal/LogCalls.h"
#include "platform/io/internal/SaveCalls.h"
#include "window/internal/LiveOutput.h"
#include "window/internal/OutputLog.h"
#include "window/internal/PaneTools.h"
#include "window/internal/StorePane.h"

namespace IoPane {

namespace forms = platform::forms;
using platform::io::StreamReader;
using platform::io::StreamWriter;

namespace {

// Beyond the designed layout, which it leaves as it is at the designed size:
// each heading names its control for assistive technology, Tab reaches the
// pane while the box still gets the keyboard when the window opens, and the
// pane and the box follow the window's size, down to a size that hides nothing.
void AddAccessAndResizing(forms::Form& window, const std::shared_ptr<forms::RichTextBox>& pane,
                          const std::shared_ptr<forms::TextBox>& box, forms::Label& paneHeading,
                          forms::Label& boxHeading) {
    using forms::AnchorStyles;
    paneHeading.SetBuddy(pane);
    boxHeading.SetBuddy(box);
    pane->SetTabStop(true);
    window.SetActiveControl(box.get());
    pane->SetAnchor(AnchorStyles::Top | AnchorStyles::Bottom | AnchorStyles::Left |
                    AnchorStyles::Right);
    box->SetAnchor(AnchorStyles::Bottom | AnchorStyles::Left | AnchorStyles::Right);
    boxHeading.SetAnchor(AnchorStyles::Bottom | AnchorStyles::Left);
    // A pane of a few lines above the box, both as wide as "Standard Out" and more.
    window.SetMinimumSize(forms::Size{180, 160});
}

}  // namespace

IoPane::IoPane() {
    try {
        InitializeComponent();
        killThread = false;
        // The pipes and readers by their own types too, for the parts of the
        // window beyond the console: no casting back from the fields' types.
        inPipe = std::make_shared<PipedMemoryStream>();
        inStream = inPipe;
        auto outPipe = std::make_shared<PipedMemoryStream>();
        auto errPipe = std::make_shared<PipedMemoryStream>();
        outStream = outPipe;
        errStream = errPipe;
        inWriter = std::make_shared<StreamWriter>(inStream);
        auto outStreamReader = std::make_shared<StreamReader>(outStream);
        outReader = outStreamReader;
        auto errStreamReader = std::make_shared<StreamReader>(errStream);
        errReader = errStreamReader;
        listenerThread = std::make_unique<platform::threading::Thread>([this] { listen(); });
        // Beyond the console window itself: a way back to the typed lines,
        // a recall of earlier ones in the input box, the program icon, and
        // output and errors shown as they arrive.
        inReader = std::make_shared<StreamReader>(inStream);
        textBox1->SetHistoryEnabled(true);
        SetIcon({":/iopane/iopane-16.xpm", ":/iopane/iopane-32.xpm"});
        AddAccessAndResizing(*this, richTextBox1, textBox1, *label1, *label2);
        live = std::make_unique<LiveOutput>(
            *this, *richTextBox1, *storePane,
            LiveOutput::Pipes{outPipe, errPipe, outStreamReader, errStreamReader});
        richTextBox1->Resize +=
            [this](forms::Control&, forms::EventArgs&) { followTerminalSize(); };
        followTerminalSize();
        // Ctrl+C and Ctrl+D arrive as their control characters; they are
        // taken only while someone stands behind the box.
        textBox1->KeyPress += [this](forms::Control&, forms::KeyPressEventArgs& e) {
            if (e.KeyChar() != U'\r' && ProgramKey(e.KeyChar(), true)) {
                e.SetHandled(true);
            }
        };
        richTextBox1->KeyPress += [this](forms::Control&, forms::KeyPressEventArgs& e) {
            if (ProgramKey(e.KeyChar(), false)) {
                e.SetHandled(true);
            }
        };
        tools = std::make_unique<PaneTools>(
            *this, *richTextBox1, *textBox1,
            PaneTools::Actions{
                .clear = [this] { clearOutput(); },
                .save = [this](const std::string& path) { saveOutput(path); },
                .linkActivated =
                    [this](forms::LinkActivatedEventArgs& e) { linkActivated.Raise(*this, e); }});
    } catch (...) {
        Dispose(true);
        throw;
    }
}

IoPane::~IoPane() {
    // Whoever started the listener, it must not outlive the window it reads
    // into. It may be waiting in Invoke for this very thread, so run its calls
    // while waiting for it to see the stop flag.
    if (listenerThread && listenerThread->State() != platform::threading::ThreadState::Unstarted) {
        killThread = true;
        while (!listenerThread->Join(std::chrono::milliseconds(5))) {
            RunPendingInvokes();
        }
    }
    if (!IsDisposed()) {
        IoPane::Dispose(true);
    }
}

std::shared_ptr<platform::io::TextWriter> IoPane::getOS() {
    auto writer = std::make_shared<StreamWriter>(outStream);
    writer->WriteLine("test inside");
    writer->Flush();
    return writer;
}

std::shared_ptr<platform::io::TextReader> IoPane::getIS() {
    return inReader;
}

std::shared_ptr<platform::io::TextWriter> IoPane::getES() {
    return std::make_shared<StreamWriter>(errStream);
}

void IoPane::setLiveOutput(bool on) {
    forms::Application::CheckThread("IoPane::setLiveOutput");
    live->SetEscapes(escapesChosen.value_or(on));
    live->SetOn(on);
}

bool IoPane::isLiveOutput() const {
    forms::Application::CheckThread("IoPane::isLiveOutput");
    return live->On();
}

void IoPane::setTerminalEscapes(bool on) {
    forms::Application::CheckThread("IoPane::setTerminalEscapes");
    escapesChosen = on;
    live->SetEscapes(on);
}

bool IoPane::terminalEscapes() const {
    forms::Application::CheckThread("IoPane::terminalEscapes");
    return live->Escapes();
}

void IoPane::setMaximumLines(int lines) {
    forms::Application::CheckThread("IoPane::setMaximumLines");
    if (lines < 0) {
        throw platform::ArgumentOutOfRangeException(
            "lines", "IoPane::setMaximumLines: cannot keep " + std::to_string(lines) +
                         " lines; give 0 to keep every line, or a positive count");
    }
    richTextBox1->SetMaximumLines(lines);
}

int IoPane::maximumLines() const {
    forms::Application::CheckThread("IoPane::maximumLines");
    return richTextBox1->MaximumLines();
}

void IoPane::setKeepShownOutput(bool keep) {
    inPipe->setReleaseRead(!keep);
    live->GetPipes().out->setReleaseRead(!keep);
    live->GetPipes().err->setReleaseRead(!keep);
}

bool IoPane::keepShownOutput() const noexcept {
    return !inPipe->releaseRead();
}

void IoPane::clearOutput() {
    forms::Application::CheckThread("IoPane::clearOutput");
    richTextBox1->SetText("");
}

bool IoPane::findNext(const std::string& text, forms::FindOptions options) {
    forms::Application::CheckThread("IoPane::findNext");
    return richTextBox1->FindNext(text, options);
}

bool IoPane::findPrevious(const std::string& text, forms::FindOptions options) {
    forms::Application::CheckThread("IoPane::findPrevious");
    return richTextBox1->FindPrevious(text, options);
}

void IoPane::openFind() {
    forms::Application::CheckThread("IoPane::openFind");
    tools->OpenFind();
}

void IoPane::saveOutputAs() {
    forms::Application::CheckThread("IoPane::saveOutputAs");
    tools->SaveOutputAs();
}

void IoPane::saveOutput(const std::string& path) {
    // Text() is the user-interface thread's, changing at every turn of live output.
    forms::Application::CheckThread("IoPane::saveOutput");
    if (saveCalls != nullptr) {
        platform::io::SaveAtomically(*saveCalls, path, richTextBox1->Text(), "the output");
    } else {
        platform::io::AtomicFile::Save(path, richTextBox1->Text(), "the output");
    }
}

void IoPane::setLogFile(const std::string& path, LogOptions options) {
    forms::Application::CheckThread("IoPane::setLogFile");
    constexpr int kMostKept = 1000;
    constexpr std::size_t kLeastQueue = 4096;
    if (options.keep < 0 || options.keep > kMostKept) {
        throw platform::ArgumentOutOfRangeException("options", "IoPane::setLogFile: cannot keep " +
                                                                   std::to_string(options.keep) +
                                                                   " old files; give 0 to 1000");
    }
    if (options.queueBytes < kLeastQueue) {
        throw platform::ArgumentOutOfRangeException(
            "options", "IoPane::setLogFile: a queue of " + std::to_string(options.queueBytes) +
                           " bytes is too small; give 4096 or more");
    }
    auto next = std::make_unique<OutputLog>(
        path, options, logCalls != nullptr ? *logCalls : platform::io::LogCalls::System(), *this,
        *richTextBox1);
    // The old log ends before the new one writes: the same file may be both.
    clearLogFile();
    log = std::move(next);
    log->Start(live->GetPipes().out, live->GetPipes().err);
}

void IoPane::clearLogFile() {
    forms::Application::CheckThread("IoPane::clearLogFile");
    if (log) {
        log->Close();
        log.reset();
    }
}

std::string IoPane::logFile() const {
    forms::Application::CheckThread("IoPane::logFile");
    if (!log) {
        return {};
    }
    const std::u8string file = log->File().u8string();
    return std::string(file.begin(), file.end());
}

void IoPane::setInputHandler(std::function<void(const std::string& line)> handler) {
    forms::Application::CheckThread("IoPane::setInputHandler");
    inputHandler = std::move(handler);
}

bool IoPane::hasInputHandler() const {
    forms::Application::CheckThread("IoPane::hasInputHandler");
    return static_cast<bool>(inputHandler);
}

void IoPane::setInputHidden(bool hidden) {
    forms::Application::CheckThread("IoPane::setInputHidden");
    textBox1->SetUseSystemPasswordChar(hidden);
}

bool IoPane::isInputHidden() const {
    forms::Application::CheckThread("IoPane::isInputHidden");
    return textBox1->UseSystemPasswordChar();
}

void IoPane::setTerminalSizeHandler(std::function<void(int rows, int columns)> handler) {
    forms::Application::CheckThread("IoPane::setTerminalSizeHandler");
    terminalSizeHandler = std::move(handler);
    if (terminalSizeHandler) {
        terminalSizeHandler(richTextBox1->VisibleRows(), richTextBox1->VisibleColumns());
    }
}

bool IoPane::ProgramKey(char32_t key, bool inBox) {
    if (!inputHandler) {
        return false;
    }
    forms::EventArgs args;
    if (key == U'\x04' && inBox) {
        endOfInput.Raise(*this, args);
        return true;
    }
    if (key != U'\x03' || (inBox && textBox1->SelectionLength() > 0)) {
        return false;  // the box copies its own selection
    }
    if (richTextBox1->HasSelection()) {
        richTextBox1->Copy();
    } else {
        interruptRequested.Raise(*this, args);
    }
    return true;
}

#ifndef _WIN32
std::unique_ptr<StandardStreamCapture> IoPane::captureStandardStreams(CaptureOptions options) {
    // The pipes by their own type, so that the capture never waits for them.
    const LiveOutput::Pipes& pipes = live->GetPipes();
    auto capture = std::make_unique<StandardStreamCapture>(pipes.out, pipes.err, options);
    if (options.terminal) {
        // The pane's size belongs to the user-interface thread: follow it
        // there, at once when called there, so that a child started right
        // after the capture already sees it.
        auto follow = [this, setSize = capture->TerminalSizeSetter()] {
            terminalSize = setSize;
            followTerminalSize();
        };
        if (platform::forms::Application::OnUserInterfaceThread()) {
            follow();
        } else {
            BeginInvoke(follow);
        }
    }
    return capture;
}

#endif

void IoPane::followTerminalSize() {
    live->SetScreen(static_cast<std::size_t>(richTextBox1->VisibleRows()),
                    static_cast<std::size_t>(richTextBox1->VisibleColumns()));
    if (terminalSizeHandler) {
        terminalSizeHandler(richTextBox1->VisibleRows(), richTextBox1->VisibleColumns());
    }
    if (!terminalSize) {
        return;
    }
    try {
        terminalSize(richTextBox1->VisibleRows(), richTextBox1->VisibleColumns());
    } catch (const platform::io::IOException&) {
        // The terminal's size is a courtesy to the programs behind it; the
        // capture goes on without it.
    }
}

void IoPane::killListeningThread() {
    killThread = true;
}

void IoPane::listen() {
    std::array<std::optional<std::string>, 1> arguments;
    const updateTextDelegate updater = [this](const std::optional<std::string>& inStr) {
        updateText(inStr);
    };
    while (!killThread) {
        try {
            arguments[0] = outReader->ReadLine();
            Invoke([&] { updater(arguments[0]); });
        } catch (const platform::io::IOException&) {
            killThread = true;
        }
    }
}

void IoPane::updateText(const std::optional<std::string>& inStr) {
    richTextBox1->SetText(inStr.value_or(""));
}

void IoPane::Dispose(bool disposing) {
    // The window is released even when a component fails to let go.
    struct DisposeBase {
        IoPane& pane;
        bool disposing;
        ~DisposeBase() { pane.Form::Dispose(disposing); }
    } disposeBase{*this, disposing};
    if (live) {
        live->Close();
    }
    if (log) {
        log->Close();  // its thread tells the pane nothing more once closed
        log.reset();
    }
    if (tools) {
        tools->Dispose();
    }
    if (disposing && components) {
        components->Dispose();
    }
}

void IoPane::InitializeComponent() {
    auto surface = std::make_unique<StorePane>();
    storePane = surface.get();
    richTextBox1 = std::make_shared<forms::RichTextBox>(std::move(surface));
    textBox1 = std::make_shared<forms::TextBox>();
    label1 = std::make_shared<forms::Label>();
    label2 = std::make_shared<forms::Label>();
    SuspendLayout();

    richTextBox1->SetLocation(forms::Point{12, 26});
    richTextBox1->SetName("richTextBox1");
    richTextBox1->SetReadOnly(true);
    richTextBox1->SetSize(forms::Size{339, 242});
    richTextBox1->SetTabIndex(0);
    richTextBox1->SetText("");

    textBox1->SetLocation(forms::Point{12, 290});
    textBox1->SetName("textBox1");
    textBox1->SetSize(forms::Size{339, 20});
    textBox1->SetTabIndex(1);
    textBox1->KeyPress += [this](forms::Control& sender, forms::KeyPressEventArgs& e) {
        textBox1_KeyPress(sender, e);
    };

    label1->SetAutoSize(true);
    label1->SetLocation(forms::Point{12, 9});
    label1->SetName("label1");
    label1->SetSize(forms::Size{70, 13});
    label1->SetTabIndex(2);
    label1->SetText("Standard Out");

    label2->SetAutoSize(true);
    label2->SetLocation(forms::Point{9, 274});
    label2->SetName("label2");
    label2->SetSize(forms::Size{62, 13});
    label2->SetTabIndex(3);
    label2->SetText("Standard In");

    SetAutoScaleDimensions(forms::SizeF{6.0F, 13.0F});
    SetAutoScaleMode(forms::AutoScaleMode::Font);
    SetClientSize(forms::Size{363, 322});
    SetControlBox(false);
    Controls().Add(label2);
    Controls().Add(label1);
    Controls().Add(textBox1);
    Controls().Add(richTextBox1);
    SetName("IoPane");
    SetText("IoPane");
    ResumeLayout(false);
    PerformLayout();
}

void IoPane::textBox1_KeyPress(forms::Control& /*sender*/, forms::KeyPressEventArgs& e) {
    if (e.KeyChar() != U'\r') {
        return;
    }
    if (inputHandler) {
        // Whoever stands behind the box shows the line if it wants it shown.
        const std::string line = textBox1->Text();
        textBox1->Clear();
        inputHandler(line);
        return;
    }
    inWriter->WriteLine(textBox1->Text());
    inWriter->Flush();
    textBox1->Clear();
    // Live output has shown the output already.
    if (!live->On()) {
        const std::optional<std::string> line = outReader->ReadLine();
        if (live->Escapes()) {
            live->ShowEnteredLine(line.value_or(""));
        } else {
            // The pane's text becomes its old text, the line and a line feed.
            // Appending gets there without copying everything shown so far on
            // every press.
            richTextBox1->AppendText(line.value_or("") + "\n");
        }
    }
    forms::EventArgs args;
    lineEntered.Raise(*this, args);
}

}  // namespace IoPane
