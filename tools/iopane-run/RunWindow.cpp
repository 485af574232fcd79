// SPDX-License-Identifier: MIT
#include "RunWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <exception>
#include <iostream>

#include "platform/io/IOException.h"
#include "window/IoPane.h"
#include "window/PaneProgram.h"

namespace IoPane::tools {

namespace {

RunOptions OptionsFor(const RunArguments& arguments) {
    RunOptions options;
    options.command = arguments.command;
    options.mode = arguments.pipes ? RunOptions::Mode::Pipes : RunOptions::Mode::Terminal;
    options.workingDirectory = arguments.cwd;
    return options;
}

}  // namespace

RunWindow::RunWindow(RunArguments arguments)
    : arguments_(std::move(arguments)), pane_(std::make_unique<IoPane>()) {
    program_ = std::make_unique<PaneProgram>(*pane_, OptionsFor(arguments_));
    // Nothing here reads the pipes but the pane: what it has shown need not
    // stay in memory too, which a command that writes for days would fill.
    pane_->setKeepShownOutput(false);
    if (arguments_.keep) {
        pane_->setMaximumLines(*arguments_.keep);
    }
    if (arguments_.noEscapes) {
        pane_->setTerminalEscapes(false);
    }
    const std::string title =
        arguments_.title.empty() ? PaneProgram::CommandText(arguments_.command) : arguments_.title;
    setWindowTitle(QString::fromStdString(title));
    setCentralWidget(pane_->Widget());
    resize(720, 480);

    QToolBar* tools = addToolBar("Run");
    tools->setObjectName("run");
    tools->setMovable(false);
    stop_ = tools->addAction("Stop", this, [this] { program_->Stop(); });
    stop_->setToolTip(
        "Stop the command: interrupt, then terminate, then kill (press again to "
        "go on at once)");
    runAgain_ = tools->addAction("Run Again", this, [this] {
        if (program_->IsRunning()) {
            return;
        }
        try {
            started_ = std::chrono::steady_clock::now();
            program_->RunAgain();
            ShowStatus();
        } catch (const std::exception& e) {
            // Exceptions cannot cross Qt's event loop; the last run's status stays.
            status_->setText(QString::fromStdString(std::string("cannot run again: ") + e.what()));
        }
    });
    runAgain_->setShortcut(QKeySequence("Ctrl+R"));
    tools->addSeparator();
    tools->addAction("Save Output As\u2026", this, [this] { pane_->saveOutputAs(); });
    // Ctrl+F is the pane's own key; a second shortcut would make both ambiguous.
    QAction* find = tools->addAction("Find\u2026", this, [this] { pane_->openFind(); });
    find->setToolTip("Find in the output (Ctrl+F)");

    status_ = new QLabel(this);
    status_->setObjectName("status");
    statusBar()->addWidget(status_, 1);
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, [this] { ShowStatus(); });

    program_->Exited = [this](const RunStatus& status) { OnExited(status); };
}

RunWindow::~RunWindow() {
    program_.reset();  // before the pane it runs in
}

void RunWindow::Start() {
    started_ = std::chrono::steady_clock::now();
    program_->Start();
    ShowStatus();
}

int RunWindow::ExitStatus() const {
    if (closedWhileRunning_) {
        return closedWith_ ? closedWith_->ShellStatus() : 1;
    }
    const std::optional<RunStatus> status = program_->Status();
    return status ? status->ShellStatus() : 1;
}

std::string RunWindow::StatusLine() const {
    return status_->text().toStdString();
}

std::string RunWindow::DurationText(std::chrono::steady_clock::duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const auto s = std::to_string(seconds % 60) + " s";
    if (seconds < 60) {
        return s;
    }
    const auto m = std::to_string((seconds / 60) % 60) + " m " + s;
    if (seconds < 3600) {
        return m;
    }
    return std::to_string(seconds / 3600) + " h " + m;
}

std::string RunWindow::StatusText(const std::optional<RunStatus>& status,
                                  std::chrono::steady_clock::duration runningFor) {
    if (!status) {
        return "running for " + DurationText(runningFor);
    }
    const std::string after = " after " + DurationText(status->ranFor);
    if (status->exited) {
        return "exited with " + std::to_string(status->exitCode) + after;
    }
    return "killed by signal " + std::to_string(status->signal) + after;
}

void RunWindow::ShowStatus() {
    const bool running = program_->IsRunning();
    const std::optional<RunStatus> status = running ? std::nullopt : program_->Status();
    if (running || status) {
        status_->setText(QString::fromStdString(
            StatusText(status, std::chrono::steady_clock::now() - started_)));
    }
    stop_->setEnabled(running);
    runAgain_->setEnabled(!running && program_->Runs() > 0);
    if (running && !clock_->isActive()) {
        clock_->start();
    } else if (!running) {
        clock_->stop();
    }
}

void RunWindow::Save() {
    if (!arguments_.save.empty()) {
        try {
            pane_->saveOutput(arguments_.save);
        } catch (const platform::io::IOException& e) {
            std::cerr << "iopane-run: " << e.what() << '\n';
        }
    }
}

void RunWindow::OnExited(const RunStatus& status) {
    ShowStatus();
    Save();
    if (!arguments_.screenshot.empty()) {
        // The pane draws a stream of output once a frame: let the last frame end.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const QPixmap picture = grab();
        if (picture.save(QString::fromStdString(arguments_.screenshot), "PNG")) {
            std::cout << "Saved a " << picture.width() << 'x' << picture.height() << " picture to "
                      << arguments_.screenshot << '\n';
        } else {
            std::cerr << "iopane-run: cannot save the picture to " << arguments_.screenshot << '\n';
        }
    }
    if (arguments_.closeOnExit && status.ShellStatus() == 0) {
        close();
    }
}

void RunWindow::closeEvent(QCloseEvent* event) {
    if (program_->IsRunning()) {
        closedWhileRunning_ = true;
        closedWith_ = program_->Close();
        // The run ended here, with no Exited: what it said as it was hung up
        // is in the pipes, and is saved once the pane shows it (bounded, as
        // the pane catches up within a few passes of the event loop).
        if (!arguments_.save.empty()) {
            QElapsedTimer settle;
            settle.start();
            while (!program_->AllShown() && settle.elapsed() < 2000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            Save();
        }
    } else {
        program_->Close();
    }
    clock_->stop();
    event->accept();
}

}  // namespace IoPane::tools
