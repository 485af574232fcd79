// SPDX-License-Identifier: MIT
#include "window/PaneProgram.h"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <exception>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Application.h"
#include "platform/forms/internal/Timer.h"
#include "window/IoPane.h"
#include "window/internal/LiveOutput.h"

namespace IoPane {

namespace forms = platform::forms;

namespace {

// How often the box looks whether the program's terminal echoes: often
// enough that a password prompt hides the box before the user types much.
constexpr int kEchoPollMilliseconds = 50;

// What a shell takes as it stands, with no quotes.
bool PlainWord(std::string_view word) {
    if (word.empty()) {
        return false;
    }
    return std::all_of(word.begin(), word.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u >= 0x80 || std::string_view("-_./=:,+@%^").find(c) != std::string_view::npos;
    });
}

std::string TimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The user-interface thread's alone, so the shared result is safe to copy.
    if (const std::tm* made = std::localtime(&now)) {
        local = *made;
    }
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

// The run's way to the window from its own thread: cut, under the lock, when
// the program object or the window goes, so that a late end posts nothing.
struct PaneProgram::Link {
    std::mutex lock;
    IoPane* pane = nullptr;
    PaneProgram* owner = nullptr;  // read on the user-interface thread only
};

PaneProgram::PaneProgram(IoPane& pane, RunOptions options)
    : pane_(pane), options_(std::move(options)), link_(std::make_shared<Link>()) {
    forms::Application::CheckThread("PaneProgram");
    if (options_.command.empty()) {
        throw platform::ArgumentException("options.command",
                                          "PaneProgram: the command is empty; give the program "
                                          "to run and its arguments");
    }
    link_->pane = &pane_;
    link_->owner = this;
    echoTimer_ = std::make_unique<forms::Timer>([this] { FollowEcho(); });
    echoTimer_->SetInterval(kEchoPollMilliseconds);

    pane_.setLiveOutput(true);
    const std::weak_ptr<Link> weak = link_;
    const auto owner = [weak]() -> PaneProgram* {
        const auto link = weak.lock();
        return link ? link->owner : nullptr;
    };
    pane_.setInputHandler([this](const std::string& line) {
        if (run_) {
            run_->WriteInput(line + "\n");
            FollowEcho();
        }
    });
    pane_.endOfInput += [owner](forms::Control&, forms::EventArgs&) {
        if (PaneProgram* self = owner(); self != nullptr && self->run_) {
            self->run_->SendEndOfFile();
        }
    };
    pane_.interruptRequested += [owner](forms::Control&, forms::EventArgs&) {
        if (PaneProgram* self = owner(); self != nullptr && self->run_) {
            self->run_->SendInterrupt();
        }
    };
    pane_.FormClosed += [owner](forms::Control&, forms::EventArgs&) {
        if (PaneProgram* self = owner()) {
            self->Close();
        }
    };
    pane_.setTerminalSizeHandler([this](int rows, int columns) {
        options_.rows = rows;
        options_.columns = columns;
        columns_ = columns;
        if (run_ && run_->IsRunning()) {
            try {
                run_->SetTerminalSize(rows, columns);
            } catch (const platform::ArgumentException&) {
                // A pane wider than a terminal can be; the program keeps the last size.
            }
        }
    });
}

PaneProgram::~PaneProgram() {
    {
        const std::scoped_lock lock(link_->lock);
        link_->pane = nullptr;
        link_->owner = nullptr;
    }
    echoTimer_.reset();
    shownTimer_.reset();
    run_.reset();  // a hang-up, then the steps of Stop, and the reaping
    if (!pane_.IsDisposed()) {
        pane_.setInputHandler({});
        pane_.setTerminalSizeHandler({});
        pane_.setInputHidden(false);
    }
}

void PaneProgram::Start() {
    forms::Application::CheckThread("PaneProgram::Start");
    if (closed_ || pane_.IsDisposed()) {
        throw platform::InvalidOperationException("PaneProgram::Start: closed, with its window");
    }
    if (run_) {
        throw platform::InvalidOperationException(
            IsRunning() ? "PaneProgram::Start: the program is running already"
                        : "PaneProgram::Start: the program has run; use RunAgain to run it again");
    }
    StartRun();
}

void PaneProgram::RunAgain() {
    forms::Application::CheckThread("PaneProgram::RunAgain");
    if (closed_ || pane_.IsDisposed()) {
        throw platform::InvalidOperationException("PaneProgram::RunAgain: closed, with its window");
    }
    if (!run_) {
        throw platform::InvalidOperationException(
            "PaneProgram::RunAgain: the program has not run yet; use Start");
    }
    if (IsRunning()) {
        throw platform::InvalidOperationException(
            "PaneProgram::RunAgain: the program is still running; stop it first");
    }
    // The rule goes through the output pipe, behind everything the last run
    // wrote, so that the pane shows it in order; a line feed before it ends
    // a line the last run left open.
    const std::string rule = std::string(pane_.live->OutputLineOpen() ? "\n" : "") + "\x1b[2m" +
                             RuleLine(CommandText(options_.command), TimeNow(), columns_) +
                             "\x1b[0m\n";
    const auto bytes = std::as_bytes(std::span(rule.data(), rule.size()));
    pane_.live->GetPipes().out->Write(bytes, 0, static_cast<int>(bytes.size()));
    StartRun();
}

void PaneProgram::StartRun() {
    const LiveOutput::Pipes& pipes = pane_.live->GetPipes();
    auto run = std::make_unique<ProgramRun>(options_, pipes.out, pipes.err);
    const std::weak_ptr<Link> weak = link_;
    run->SetExecutor([weak](std::function<void()> call) {
        const auto link = weak.lock();
        if (!link) {
            return;
        }
        const std::scoped_lock lock(link->lock);
        if (link->pane == nullptr) {
            return;
        }
        try {
            link->pane->BeginInvoke(std::move(call));
        } catch (...) {
            // The window is gone: nobody is left to tell.
        }
    });
    run->Exited = [weak](const RunStatus& status) {
        const auto link = weak.lock();
        if (link && link->owner != nullptr) {
            link->owner->OnExited(status);
        }
    };
    status_.reset();
    if (shownTimer_) {
        shownTimer_->Stop();
    }
    run->Start();
    // Only a run that started replaces the last one, whose status stays until then.
    run_ = std::move(run);
    ++runs_;
    echoTimer_->Start();
}

void PaneProgram::Stop() {
    forms::Application::CheckThread("PaneProgram::Stop");
    if (run_) {
        run_->Stop();
    }
}

bool PaneProgram::IsRunning() const {
    return run_ && run_->IsRunning();
}

std::optional<RunStatus> PaneProgram::Status() const {
    if (status_) {
        return status_;
    }
    return run_ ? run_->Status() : std::nullopt;
}

int PaneProgram::ProcessId() const noexcept {
    return run_ ? run_->ProcessId() : 0;
}

bool PaneProgram::AllShown() const {
    return pane_.IsDisposed() || pane_.live->AllShown();
}

std::optional<RunStatus> PaneProgram::Close() {
    closed_ = true;
    if (echoTimer_) {
        echoTimer_->Stop();
    }
    if (shownTimer_) {
        shownTimer_->Stop();
    }
    // Exited must not come for a run ended here, nor after the window went.
    {
        const std::scoped_lock lock(link_->lock);
        link_->pane = nullptr;
    }
    if (!run_) {
        return std::nullopt;
    }
    if (!run_->IsRunning()) {
        return Status();
    }
    run_->Hangup();
    const auto bound = options_.grace * 3 + std::chrono::seconds(1);
    status_ = run_->Wait(bound);
    run_.reset();  // reaps it, with SIGKILL if it outlived the bound
    return status_;
}

void PaneProgram::FollowEcho() {
    if (!run_ || pane_.IsDisposed()) {
        return;
    }
    const bool hide = run_->IsRunning() && !run_->EchoOn();
    if (hide != pane_.isInputHidden()) {
        pane_.setInputHidden(hide);
    }
}

void PaneProgram::OnExited(const RunStatus& status) {
    status_ = status;
    echoTimer_->Stop();
    if (pane_.IsDisposed()) {
        return;
    }
    pane_.setInputHidden(false);
    // Exited promises the pane shows the whole run: wait out live output's
    // last turns, which go on at every pass of the event loop.
    shownTimer_ = std::make_unique<forms::Timer>([this] {
        if (!pane_.IsDisposed() && !pane_.live->AllShown()) {
            return;
        }
        shownTimer_->Stop();
        if (Exited && status_) {
            Exited(*status_);
        }
    });
    shownTimer_->SetInterval(1);
    shownTimer_->Start();
}

std::string PaneProgram::CommandText(const std::vector<std::string>& command) {
    std::string text;
    for (const std::string& word : command) {
        if (!text.empty()) {
            text += ' ';
        }
        if (PlainWord(word)) {
            text += word;
            continue;
        }
        text += '\'';
        for (const char c : word) {
            if (c == '\'') {
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += '\'';
    }
    return text;
}

std::string PaneProgram::RuleLine(const std::string& command, const std::string& time,
                                  int columns) {
    constexpr std::string_view kRule = "\u2500";  // ─, three bytes, one column
    constexpr int kLeading = 3;
    constexpr int kLeastTrailing = 3;
    std::string middle = " " + command + " \u00b7 " + time + " ";
    // Columns of the middle: every byte but UTF-8's continuation bytes.
    const auto middleColumns =
        static_cast<int>(std::count_if(middle.begin(), middle.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    const int trailing = std::max(kLeastTrailing, columns - kLeading - middleColumns);
    std::string line;
    for (int i = 0; i < kLeading; ++i) {
        line += kRule;
    }
    line += middle;
    for (int i = 0; i < trailing; ++i) {
        line += kRule;
    }
    return line;
}

}  // namespace IoPane
