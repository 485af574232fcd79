// SPDX-License-Identifier: MIT
// The demo host: opens an IoPane window, writes a few lines into it and runs
// the event loop. Each Enter press in "Standard In" shows the next line.
//
//   iopane-demo                    the interactive window
//   iopane-demo --screenshot FILE  types a few lines, saves a PNG of the window, exits
//   iopane-demo --live             a worker thread's output shown as it is written,
//                                  with a progress line; typed lines are echoed
//   iopane-demo --capture          the interactive window, capturing the program's own
//                                  standard output and error: printf, std::cerr and a
//                                  child process; Enter shows the captured output lines
//   iopane-demo --capture=terminal the same through a pseudo-terminal, shown live as it
//                                  is written (no Enter needed): a coloured
//                                  `ls --color=auto`, started once the window shows, so
//                                  that it sees the pane's columns, and a two-line
//                                  progress display that redraws itself
//   iopane-demo --find WORD        live output of a build log, with errors in the error
//                                  colour, links, and the find bar open on WORD (with
//                                  --screenshot, a picture of it)
//   iopane-demo --open-links       Ctrl+click on an http or https link opens it in the
//                                  browser: the demo's own choice, never the window's
//
// The window asks the window manager for no close button, but whether one is
// drawn is the window manager's choice (README.md has a table); quit with
// Ctrl+C in the terminal, or with the close button where there is one.
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/Application.h"
#include "window/IoPane.h"

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) {
    interrupted = true;
}

void Type(QWidget* box, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
}

void TypeLine(QWidget* box, const QString& line) {
    for (const QChar c : line) {
        Type(box, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
    }
    Type(box, Qt::Key_Return, "\r");
}

int Usage() {
    std::cerr << "usage: iopane-demo [--live] [--capture[=terminal]] [--find WORD] [--open-links]"
                 " [--screenshot FILE]\n";
    return 2;
}

// The pane's text is the program's output, which nobody vouched for: this host
// opens web links only, and only because it was asked to.
void OpenWebLinks(::IoPane::IoPane& pane) {
    pane.linkActivated += [](auto&, ::IoPane::platform::forms::LinkActivatedEventArgs& e) {
        const QUrl url(QString::fromStdString(e.Target()));
        if (e.LinkKind() == ::IoPane::platform::forms::Link::Kind::Url &&
            (url.scheme() == "http" || url.scheme() == "https")) {
            QDesktopServices::openUrl(url);
        }
    };
}

// A build log through both pipes, then the find bar opened on `word` by its keys.
void ShowFind(::IoPane::IoPane& pane, const std::string& word) {
    pane.setLiveOutput(true);
    auto out = pane.getOS();
    auto err = pane.getES();
    out->WriteLine("[1/4] Building src/parser.cpp");
    out->WriteLine("[2/4] Building src/lexer.cpp");
    err->WriteLine("src/lexer.cpp:41:7: warning: unused variable 'token'");
    out->WriteLine("[3/4] Building src/main.cpp");
    err->WriteLine("src/main.cpp:12:3: error: 'parse' was not declared in this scope");
    out->WriteLine("[4/4] Linking demo: failed, see https://example.com/build/1234");
    out->WriteLine("2 warnings, 1 error; the parse step is described in docs/parse.md:3");
    out->Flush();
    err->Flush();
    pane.Show();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    QWidget* box = pane.Widget()->findChild<QLineEdit*>();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    QApplication::sendEvent(box, &press);
    if (QWidget* search = QApplication::focusWidget()) {
        for (const char c : word) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
            QApplication::sendEvent(search, &key);
        }
    }
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

// A worker thread that reports its steps, with a progress line redrawn in place
// by carriage returns; it never waits for the window. It shares the demo's one
// writer with the echo of typed lines, and a writer serves one thread at a
// time, so the two take turns under a lock.
class Worker {
public:
    explicit Worker(std::shared_ptr<::IoPane::platform::io::TextWriter> out)
        : out_(std::move(out)), thread_([this] { Run(); }) {}
    ~Worker() {
        stop_ = true;
        thread_.join();
    }
    bool Done() const { return done_; }
    void Say(const std::string& line) { Put(line, true); }

private:
    void Put(const std::string& text, bool endLine) {
        const std::lock_guard lock(mutex_);
        if (endLine) {
            out_->WriteLine(text);
        } else {
            out_->Write(text);
        }
        out_->Flush();
    }

    void Run() {
        for (int step = 1; step <= 3 && !stop_; ++step) {
            Say("step " + std::to_string(step) + " of 3: working");
            for (int percent = 0; percent <= 100 && !stop_; percent += 5) {
                Put("\rprogress " + std::to_string(percent) + "%", false);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            Say("");
        }
        Say("All done. Type a line and press Enter: it comes back here.");
        done_ = true;
    }

    std::shared_ptr<::IoPane::platform::io::TextWriter> out_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

int SavePicture(const QPixmap& picture, const std::string& file) {
    if (!picture.save(QString::fromStdString(file), "PNG")) {
        std::cerr << "iopane-demo: could not write " << file << '\n';
        return 1;
    }
    std::cout << "Saved a " << picture.width() << "x" << picture.height()
              << " picture of the IoPane window to " << file << '\n';
    return 0;
}

int SaveScreenshot(::IoPane::IoPane& pane, const std::string& file) {
    return SavePicture(pane.Widget()->grab(), file);
}

// Two lines of progress, redrawn in place as a terminal program redraws them:
// cursor up two lines, then each line again, erased to its end.
class TerminalProgress {
public:
    TerminalProgress() : thread_([this] { Run(); }) {}
    ~TerminalProgress() {
        stop_ = true;
        thread_.join();
    }
    bool Done() const { return done_; }

private:
    void Run() {
        for (int step = 0; step <= 20 && !stop_; ++step) {
            std::printf("%sjob A: %3d%%\x1b[K\njob B: %3d%%\x1b[K\n", step == 0 ? "" : "\x1b[2A\r",
                        step * 5, step * 5 / 2);
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        done_ = true;
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// What the terminal capture shows: a coloured `ls`, which sees a terminal, and
// the progress display. The progress ends before the capture does.
struct TerminalShow {
    std::unique_ptr<::IoPane::StandardStreamCapture> captured;
    std::unique_ptr<TerminalProgress> progress;
};

TerminalShow StartTerminalShow(::IoPane::IoPane& pane, const ::IoPane::CaptureOptions& options) {
    TerminalShow show;
    pane.setLiveOutput(true);
    show.captured = pane.captureStandardStreams(options);
    std::printf("ls --color=auto /usr, which sees a terminal:\n");
    if (std::system("ls --color=auto /usr") != 0) {
        std::fprintf(stderr, "ls failed\n");
    }
    show.progress = std::make_unique<TerminalProgress>();
    return show;
}

// With `capture`, what the program and its children write to the standard
// streams meanwhile goes into the window's pipes until the loop has ended.
int RunUntilInterrupted(::IoPane::IoPane& pane, const char* greeting,
                        const std::optional<::IoPane::CaptureOptions>& capture) {
    std::signal(SIGINT, OnInterrupt);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&pane] {
        if (interrupted) {
            pane.Close();
        }
    });
    watch.start(100);
    // Flushed, so that a redirected output has the instructions while they matter.
    std::cout << greeting
              << "The window asks for no close button, yet some window managers draw one: "
                 "press Ctrl+C here to quit, or close the window where it has a close button."
              << std::endl;
    std::unique_ptr<::IoPane::StandardStreamCapture> captured;
    TerminalShow show;
    if (capture) {
        // Shown, and so laid out, before any child starts: a child that asks
        // the terminal's size then gets the pane's, and the first lines show
        // as they come.
        pane.Show();
        QCoreApplication::processEvents();
    }
    if (capture && capture->terminal) {
        show = StartTerminalShow(pane, *capture);
    } else if (capture) {
        captured = pane.captureStandardStreams();
        std::printf("printf: %d + %d = %d\n", 2, 3, 2 + 3);
        std::cerr << "std::cerr: this line went into the error pipe\n";
        // std::system runs its command with /bin/sh -c.
        if (std::system("echo from a child; echo to stderr >&2") != 0) {
            std::cerr << "the child process failed\n";
        }
    }
    ::IoPane::platform::forms::Application::Run(pane);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string screenshot;
    bool live = false;
    bool openLinks = false;
    std::optional<std::string> find;
    std::optional<::IoPane::CaptureOptions> capture;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (arg == "--live") {
            live = true;
        } else if (arg == "--find" && i + 1 < argc) {
            find = argv[++i];
        } else if (arg == "--open-links") {
            openLinks = true;
        } else if (arg == "--capture") {
            capture = ::IoPane::CaptureOptions{};
        } else if (arg == "--capture=terminal") {
            capture = ::IoPane::CaptureOptions{.terminal = true};
        } else {
            return Usage();
        }
    }
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!screenshot.empty() && !hasDisplay && !std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    try {
        ::IoPane::IoPane pane;
        if (openLinks) {
            OpenWebLinks(pane);
        }
        if (find) {
            ShowFind(pane, *find);
            if (!screenshot.empty()) {
                return SaveScreenshot(pane, screenshot);
            }
            return RunUntilInterrupted(pane, "IoPane demo: find in the output (Ctrl+F).\n",
                                       capture);
        }
        auto out = pane.getOS();
        if (live) {
            pane.setLiveOutput(true);
            pane.setMaximumLines(1000);
            Worker worker(out);  // the one writer: getOS writes "test inside" at each call
            auto typed = pane.getIS();
            pane.lineEntered += [&worker, typed](auto&, auto&) {
                while (auto line = typed->ReadLine()) {
                    worker.Say("you typed: " + *line);
                }
            };
            if (!screenshot.empty()) {
                pane.Show();
                while (!worker.Done()) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                for (int i = 0; i < 10; ++i) {
                    QCoreApplication::processEvents();
                }
                return SaveScreenshot(pane, screenshot);
            }
            return RunUntilInterrupted(pane, "IoPane demo: a worker's output shows as it comes.\n",
                                       capture);
        }
        const std::vector<std::string> lines = {
            "Hello from the IoPane demo host.",
            "Each Enter press in Standard In shows one waiting line.",
            "Quit with Ctrl+C in the terminal that started the demo.",
        };
        // "test inside" from getOS, the lines above, and this one.
        out->WriteLine(std::to_string(lines.size() + 2) +
                       " lines were waiting, this one included.");
        for (const auto& line : lines) {
            out->WriteLine(line);
        }
        out->Flush();

        if (!screenshot.empty() && capture && capture->terminal) {
            pane.Show();
            QCoreApplication::processEvents();  // laid out, so the terminal has the pane's size
            QPixmap picture;
            {
                const TerminalShow show = StartTerminalShow(pane, *capture);
                while (!show.progress->Done()) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                // The last redraw is in the capture's pipe by now; let the pane show it.
                QElapsedTimer settle;
                settle.start();
                while (settle.elapsed() < 300) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                picture = pane.Widget()->grab();
            }  // the capture ends here, so what follows reaches the real output
            return SavePicture(picture, screenshot);
        }
        if (!screenshot.empty()) {
            pane.Show();
            QWidget* box = pane.Widget()->findChild<QLineEdit*>();
            for (const char* typed : {"hello", "from", "the", "demo", "host"}) {
                TypeLine(box, typed);
            }
            QCoreApplication::processEvents();
            return SaveScreenshot(pane, screenshot);
        }

        if (capture && capture->terminal) {
            return RunUntilInterrupted(pane,
                                       "IoPane demo: the program's standard output and error, and "
                                       "its children's, through a pseudo-terminal, shown live.\n",
                                       capture);
        }
        return RunUntilInterrupted(
            pane, "IoPane demo: press Enter in the window to show each waiting line.\n", capture);
    } catch (const std::exception& e) {
        std::cerr << "iopane-demo: " << e.what() << '\n';
        return 1;
    }
}
