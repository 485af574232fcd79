// SPDX-License-Identifier: MIT
// iopane-run [OPTIONS] -- COMMAND [ARGS...]: runs a command in a window of its
// own and exits with its status (see iopane-run.1 and RunUsage()).
#include <QApplication>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "RunArguments.h"
#include "RunWindow.h"
#include "platform/ArgumentException.h"
#include "platform/forms/Application.h"
#include "version/Version.h"

namespace {

// Bad options and usage errors, as command-line tools give them.
constexpr int kUsageError = 2;
// No window could open, or the command could not be started at all.
constexpr int kCannotRun = 1;

}  // namespace

int main(int argc, char** argv) {
    using IoPane::tools::RunArguments;
    RunArguments arguments;
    try {
        arguments =
            IoPane::tools::ParseRunArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const IoPane::platform::ArgumentException& e) {
        std::cerr << "iopane-run: " << e.what() << "\nTry 'iopane-run --help' for more.\n";
        return kUsageError;
    }
    if (arguments.help) {
        std::cout << IoPane::tools::RunUsage();
        return 0;
    }
    if (arguments.version) {
        std::cout << "iopane-run " << IoPane::Version() << '\n';
        return 0;
    }
    try {
        // Checks for a display before Qt would abort without one.
        IoPane::platform::forms::Application::EnsureStarted();
        IoPane::tools::RunWindow window(std::move(arguments));
        window.show();
        window.Start();
        QApplication::exec();
        return window.ExitStatus();
    } catch (const std::exception& e) {
        std::cerr << "iopane-run: " << e.what() << '\n';
        return kCannotRun;
    }
}
