// SPDX-License-Identifier: MIT
// iopane-run's window: the pane and the box of an IoPane inside a main window
// of its own, a program running in them, a toolbar (Stop, Run Again, Save
// Output As…, Find…) and a status line saying how the program runs or ended.
#pragma once

#include <QMainWindow>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "RunArguments.h"
#include "run/ProgramRun.h"

class QAction;
class QLabel;
class QTimer;

namespace IoPane {
class IoPane;
class PaneProgram;
}  // namespace IoPane

namespace IoPane::tools {

class RunWindow : public QMainWindow {
public:
    // Makes the window for `arguments`' command; nothing runs until Start.
    // Call Application::EnsureStarted first: a main window needs the
    // QApplication, and the check for a display comes with it.
    explicit RunWindow(RunArguments arguments);
    ~RunWindow() override;
    RunWindow(const RunWindow&) = delete;
    RunWindow& operator=(const RunWindow&) = delete;

    // Starts the command (what PaneProgram::Start throws passes on).
    void Start();

    // What iopane-run exits with: the last run's status as a shell gives it;
    // when the window closed while the program ran, the status it ended with
    // once hung up (PaneProgram::Close); 1 when there is none to give.
    int ExitStatus() const;

    // The status line now.
    std::string StatusLine() const;

    IoPane& Pane() noexcept { return *pane_; }
    PaneProgram& Program() noexcept { return *program_; }
    QAction& StopAction() noexcept { return *stop_; }
    QAction& RunAgainAction() noexcept { return *runAgain_; }

    // "12 s", "1 m 3 s", "2 h 0 m 5 s".
    static std::string DurationText(std::chrono::steady_clock::duration duration);
    // "running for 12 s", "exited with 0 after 1 m 3 s", "killed by signal 15 after 4 s".
    static std::string StatusText(const std::optional<RunStatus>& status,
                                  std::chrono::steady_clock::duration runningFor);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnExited(const RunStatus& status);
    // --save's file, or what was wrong on standard error.
    void Save();
    void ShowStatus();

    RunArguments arguments_;
    std::unique_ptr<IoPane> pane_;
    std::unique_ptr<PaneProgram> program_;
    QAction* stop_ = nullptr;
    QAction* runAgain_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* clock_ = nullptr;
    std::chrono::steady_clock::time_point started_;
    std::optional<RunStatus> closedWith_;  // the run the window's closing ended
    bool closedWhileRunning_ = false;
};

}  // namespace IoPane::tools
