// SPDX-License-Identifier: MIT
#include "window/IoPane.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Timer.h"
#include "platform/io/IOException.h"
#include "platform/io/StreamReader.h"
#include "platform/io/StreamWriter.h"
#include "window/TerminalLines.h"

namespace IoPane {

namespace forms = platform::forms;
using platform::io::StreamReader;
using platform::io::StreamWriter;
using Clock = std::chrono::steady_clock;
using TextStyle = forms::RichTextBox::TextStyle;

namespace {

// How long the user-interface thread moves output at one turn of the event
// loop before timers, input and painting get theirs: a few repaints' worth.
// A timer or a key press may wait for a whole turn, and a change has a large
// fixed cost (the layout of the bottom of the view), so this is a balance:
// shorter turns hold the window up less and move fewer lines per second.
constexpr auto kSlice = std::chrono::microseconds(1000);
constexpr std::size_t kFewestLines = 16;
constexpr std::size_t kMostLines = 1 << 16;
// Bytes taken from a pipe at one turn: enough to keep ahead of the pane, few
// enough to decode well within the slice (a mebibyte took up to one).
constexpr std::size_t kReadAtMost = std::size_t{128} * 1024;

// The text after the last line feed: the pane's line in progress.
std::string OpenLineOf(const std::string& text) {
    const std::size_t feed = text.rfind('\n');
    return feed == std::string::npos ? text : text.substr(feed + 1);
}

}  // namespace

// Tells the user-interface thread that a pipe has new bytes: at most one call
// is queued at a time, however many writes arrive meanwhile. Writers hold it
// through the pipes, so it outlives the window and goes quiet when closed.
struct IoPane::WakeUp {
    std::atomic<bool> pending{false};
    std::mutex lock;
    IoPane* pane = nullptr;  // null once the window is going

    void Wake() {
        if (pending.exchange(true)) {
            return;
        }
        const std::lock_guard hold(lock);
        if (pane == nullptr) {
            return;
        }
        try {
            // The work itself waits for the timer pass, so that a stream of
            // wake-ups cannot keep timers and painting from their turn.
            pane->BeginInvoke([target = pane] {
                if (!target->IsDisposed()) {
                    target->goOn->Start();
                }
            });
        } catch (const platform::ObjectDisposedException&) {
            // The window is being disposed on its own thread: nothing to show into.
        }
    }
};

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
        inStream = std::make_shared<PipedMemoryStream>();
        outStream = std::make_shared<PipedMemoryStream>();
        errStream = std::make_shared<PipedMemoryStream>();
        inWriter = std::make_shared<StreamWriter>(inStream);
        outReader = std::make_shared<StreamReader>(outStream);
        errReader = std::make_shared<StreamReader>(errStream);
        listenerThread = std::make_unique<platform::threading::Thread>([this] { listen(); });
        // Beyond the console window itself: a way back to the typed lines,
        // a recall of earlier ones in the input box, and the program icon.
        inReader = std::make_shared<StreamReader>(inStream);
        textBox1->SetHistoryEnabled(true);
        SetIcon({":/iopane/iopane-16.xpm", ":/iopane/iopane-32.xpm"});
        AddAccessAndResizing(*this, richTextBox1, textBox1, *label1, *label2);
        // Output and error pipes wake the window when bytes arrive.
        errLines = std::make_unique<TerminalLines>();
        goOn = std::make_unique<forms::Timer>([this] {
            goOn->Stop();
            showArrivals();
        });
        goOn->SetInterval(0);
        wakeUp = std::make_shared<WakeUp>();
        wakeUp->pane = this;
        const auto wake =
            std::make_shared<const std::function<void()>>([target = wakeUp] { target->Wake(); });
        for (const auto& stream : {outStream, errStream}) {
            if (auto* pipe = dynamic_cast<PipedMemoryStream*>(stream.get())) {
                pipe->setWakeUp(wake);
            }
        }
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
    if (on == liveOutput) {
        return;
    }
    if (on) {
        // Lines read and not shown yet stay first in line; otherwise the
        // pane's last line, whatever put it there, is the line in progress.
        std::string open = OpenLineOf(richTextBox1->Text());
        if (!outLines || (outLines->WaitingLines() == 0 && outLines->OpenLine() != open)) {
            outLines = std::make_unique<TerminalLines>(std::move(open));
        }
        liveOutput = true;
        setReadsWait(false);
        showArrivals();
        return;
    }
    liveOutput = false;
    setReadsWait(true);
    // Waiting lines go to the Enter press, one each; a line in progress whose
    // latest text is not shown yet shows now, as Enter would continue it.
    if (outLines && outLines->WaitingLines() == 0 && outLines->HasChanges()) {
        const TerminalLines::Change change = outLines->Take(0);
        applyChange(change.erase, change.text);
    }
}

void IoPane::setMaximumLines(int lines) {
    if (lines < 0) {
        throw platform::ArgumentOutOfRangeException(
            "lines", "IoPane::setMaximumLines: cannot keep " + std::to_string(lines) +
                         " lines; give 0 to keep every line, or a positive count");
    }
    richTextBox1->SetMaximumLines(lines);
}

int IoPane::maximumLines() const noexcept {
    return richTextBox1->MaximumLines();
}

void IoPane::showArrivals() {
    wakeUp->pending = false;
    if (IsDisposed()) {
        return;
    }
    const auto start = Clock::now();
    // A full read says more may wait in the pipe, with no wake-up to come for it.
    const std::string errors = errReader->ReadAvailable(kReadAtMost);
    bool more = errors.size() >= kReadAtMost;
    errLines->Feed(errors);
    if (liveOutput) {
        const std::string text = outReader->ReadAvailable(kReadAtMost);
        more = more || text.size() >= kReadAtMost;
        outLines->Feed(text);
    }
    const auto limit = static_cast<std::size_t>(richTextBox1->MaximumLines());
    if (limit > 0) {
        errLines->DropOldest(limit);
        if (liveOutput && outLines->DropOldest(limit)) {
            // A full pane of newer lines waits: everything shown would be
            // trimmed line by line on the way, which costs far more than
            // starting the pane afresh.
            richTextBox1->SetText("");
            outLines->PaneCleared();
        }
    }
    // Output first, since the window cannot tell which pipe was written first
    // and error lines go above a line still in progress anyway.
    std::size_t lines = 0;
    if (liveOutput && outLines->HasChanges()) {
        const TerminalLines::Change change = outLines->Take(batchLines);
        lines = change.lines;
        applyChange(change.erase, change.text);
    }
    if (errLines->WaitingLines() > 0) {
        const TerminalLines::Change change = errLines->Take(batchLines, false);
        lines = std::max(lines, change.lines);
        // Above the line in progress, which can then go on.
        const std::string open = OpenLineOf(richTextBox1->Text());
        const std::array runs{forms::RichTextBox::TextRun{change.text, TextStyle::Error},
                              forms::RichTextBox::TextRun{open, TextStyle::Normal}};
        richTextBox1->ReplaceEnd(open.size(), runs);
    }
    // One change a turn, sized to fill the slice from what a line cost this
    // time: a change has a large fixed cost, so fewer and larger ones win, as
    // long as input and painting get their turn soon.
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (lines > 0 && took > 0) {
        const double fit =
            std::chrono::duration<double>(kSlice).count() / took * static_cast<double>(lines);
        const auto target = static_cast<std::size_t>(
            std::clamp(fit, static_cast<double>(kFewestLines), static_cast<double>(kMostLines)));
        // A batch that found fewer lines waiting says little about a full one.
        batchLines = lines < batchLines && took < std::chrono::duration<double>(kSlice).count()
                         ? std::max(batchLines, target)
                         : target;
    }
    // A pipe a writer held this time has bytes for the next pass, perhaps with
    // no wake-up to come for them.
    const bool refused = takeRefusedRead();
    if (more || refused || errLines->WaitingLines() > 0 || (liveOutput && outLines->HasChanges())) {
        goOn->Start();  // the rest once timers, input and painting had their turn
    }
}

bool IoPane::handOverLiveLine() {
    if (!outLines || outLines->WaitingLines() == 0) {
        return false;
    }
    TerminalLines::Change change = outLines->Take(1, false);
    if (outLines->WaitingLines() == 0) {
        // The line in progress started after this one; Enter goes on from it.
        change.text += outLines->Take(0).text;
    }
    applyChange(change.erase, change.text);
    return true;
}

void IoPane::applyChange(std::size_t erase, const std::string& text) {
    if (erase == 0 && text.empty()) {
        return;
    }
    const forms::RichTextBox::TextRun run{text, TextStyle::Normal};
    richTextBox1->ReplaceEnd(erase, std::span(&run, 1));
}

void IoPane::setReadsWait(bool wait) {
    for (const auto& stream : {outStream, errStream}) {
        if (auto* pipe = dynamic_cast<PipedMemoryStream*>(stream.get())) {
            pipe->setReadsWait(wait);
        }
    }
}

bool IoPane::takeRefusedRead() {
    bool refused = false;
    for (const auto& stream : {outStream, errStream}) {
        if (auto* pipe = dynamic_cast<PipedMemoryStream*>(stream.get())) {
            refused = pipe->takeRefusedRead() || refused;
        }
    }
    return refused;
}

void IoPane::closeWakeUp() {
    if (!wakeUp) {
        return;
    }
    {
        const std::lock_guard hold(wakeUp->lock);
        wakeUp->pane = nullptr;
    }
    for (const auto& stream : {outStream, errStream}) {
        if (auto* pipe = dynamic_cast<PipedMemoryStream*>(stream.get())) {
            pipe->setWakeUp(nullptr);
        }
    }
}

#ifndef _WIN32
std::unique_ptr<StandardStreamCapture> IoPane::captureStandardStreams(CaptureOptions options) {
    return std::make_unique<StandardStreamCapture>(outStream, errStream, options);
}
#endif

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
    closeWakeUp();
    if (goOn) {
        goOn->Stop();
    }
    if (disposing && components) {
        components->Dispose();
    }
}

void IoPane::InitializeComponent() {
    richTextBox1 = std::make_shared<forms::RichTextBox>();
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
    inWriter->WriteLine(textBox1->Text());
    inWriter->Flush();
    textBox1->Clear();
    // Live output has shown the output already.
    if (!liveOutput && !handOverLiveLine()) {
        const std::optional<std::string> line = outReader->ReadLine();
        // The pane's text becomes its old text, the line and a line feed. Appending
        // gets there without copying everything shown so far on every press.
        richTextBox1->AppendText(line.value_or("") + "\n");
    }
    forms::EventArgs args;
    lineEntered.Raise(*this, args);
}

}  // namespace IoPane
