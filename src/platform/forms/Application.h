// SPDX-License-Identifier: MIT
// The event loop of the program's user-interface thread.
//
// IoPane's windows need a QApplication. If the host made one, it is used;
// otherwise the first control creates one, so a host that never heard of Qt can
// still open a window. Qt aborts the whole process when it cannot reach a
// display, so EnsureStarted checks first and throws InvalidOperationException
// saying what to set, leaving the decision to the host: when nothing names a
// display, and when the X server or Wayland compositor named does not answer.
//
// Qt allows one QApplication. A host that makes its own makes it before the
// first window; one made after IoPane's stops the program with a message, since
// the windows would otherwise crash it when they go.
//
// Widgets live only on the thread that runs the application; creating a
// control on any other thread throws InvalidOperationException.
#pragma once

#include <exception>
#include <functional>

namespace IoPane::platform::forms {

class Form;

class Application {
public:
    // Takes an exception that escaped an event handler (SetThreadExceptionHandler).
    using ThreadExceptionHandler = std::function<void(std::exception_ptr)>;

    // Makes sure a QApplication exists and that the calling thread is its thread.
    static void EnsureStarted();
    // Throws InvalidOperationException naming `call` unless the calling
    // thread is the user-interface thread (or no application runs yet, when
    // the first window will make this thread it).
    static void CheckThread(const char* call);
    // Whether the calling thread is the user-interface thread (or no
    // application runs yet), as CheckThread asks.
    static bool OnUserInterfaceThread();

    // Shows `form` and runs the event loop until it is closed or Exit() is called.
    static void Run(Form& form);
    // Leaves every running event loop.
    static void Exit();
    // Processes the events waiting now, then returns.
    static void DoEvents();

    // An exception escaping an event handler cannot pass through Qt's event
    // loop; it goes to this handler instead. The default one writes it to
    // standard error and lets the loop go on.
    static void SetThreadExceptionHandler(ThreadExceptionHandler handler);
    // Hands `error` to the handler set, or to the default one.
    static void OnThreadException(const std::exception_ptr& error);
};

}  // namespace IoPane::platform::forms
