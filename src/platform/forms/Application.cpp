// SPDX-License-Identifier: MIT
#include "platform/forms/Application.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/InvalidOperationException.h"
#include "platform/forms/Form.h"
#include "platform/forms/internal/DisplayCheck.h"

namespace IoPane::platform::forms {

using platform::InvalidOperationException;
using platform::ObjectDisposedException;

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void CheckDisplay(HeldSocketProbe& probe) {
    const DisplayEnvironment environment{Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"),
                                         Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR")};
    const std::string reason = NoDisplayReason(
        environment,
        [&probe](const std::string& path, bool abstract) { return probe.Answers(path, abstract); });
    if (!reason.empty()) {
        throw InvalidOperationException(reason);
    }
}

// The QApplication IoPane made, when it made one.
QCoreApplication* ownApplication = nullptr;

// Runs in the constructor of every later QCoreApplication. Qt allows one at a
// time, and a second one made beside IoPane's takes Qt's state away from the
// windows, which then crash the program when they go. Nothing can be thrown
// out of Qt's constructor safely, so this stops the program here, saying why.
void RefuseASecondApplication() {
    if (ownApplication == nullptr || QCoreApplication::instance() == ownApplication) {
        return;
    }
    std::cerr << "IoPane: the program made a QApplication after IoPane had made one for its "
                 "first window, and Qt allows only one. Make the QApplication before the first "
                 "IoPane window (IoPane then uses it), or make none and use the one IoPane "
                 "makes (QCoreApplication::instance()).\n";
    std::cerr.flush();
    std::abort();
}

Application::ThreadExceptionHandler& Handler() {
    static Application::ThreadExceptionHandler handler;
    return handler;
}

}  // namespace

void Application::EnsureStarted() {
    if (QCoreApplication::instance() == nullptr) {
        // Holds the display's socket open until Qt has connected (see HeldSocketProbe).
        HeldSocketProbe probe;
        CheckDisplay(probe);
        // QApplication keeps references to argc and argv for its whole life,
        // and it lives as long as the process.
        static int argc = 1;
        static char name[] = "iopane";
        static char* argv[] = {name, nullptr};
        ownApplication = new QApplication(argc, argv);
        qAddPreRoutine(RefuseASecondApplication);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        throw InvalidOperationException(
            "IoPane: the program made a QCoreApplication or QGuiApplication; windows need a "
            "QApplication");
    }
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        throw InvalidOperationException(
            "IoPane: windows and controls belong to the user-interface thread (the thread that "
            "runs the QApplication); this call came from another thread");
    }
}

bool Application::OnUserInterfaceThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

void Application::CheckThread(const char* call) {
    if (!OnUserInterfaceThread()) {
        throw InvalidOperationException(
            std::string(call) +
            ": the window belongs to the user-interface thread (the thread that runs the "
            "QApplication); call it there, or from another thread through Invoke or "
            "BeginInvoke");
    }
}

void Application::Run(Form& form) {
    if (form.IsDisposed()) {
        throw ObjectDisposedException(form.Name(), "Application::Run: the form is disposed");
    }
    EnsureStarted();
    QEventLoop loop;
    QPointer<QEventLoop> running(&loop);
    form.FormClosed += [running](Control&, EventArgs&) {
        if (running) {
            running->quit();
        }
    };
    form.Show();
    loop.exec();
}

void Application::Exit() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::exit(0);
    }
}

void Application::DoEvents() {
    EnsureStarted();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::SetThreadExceptionHandler(ThreadExceptionHandler handler) {
    Handler() = std::move(handler);
}

void Application::OnThreadException(const std::exception_ptr& error) {
    if (Handler()) {
        Handler()(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::cerr << "IoPane: an event handler failed: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "IoPane: an event handler failed with an unknown exception\n";
    }
}

}  // namespace IoPane::platform::forms
