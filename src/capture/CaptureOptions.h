// SPDX-License-Identifier: MIT
// How a StandardStreamCapture treats what it captures.
#pragma once

namespace IoPane {

struct CaptureOptions {
    // Also pass every captured byte on to where descriptors 1 and 2 led before
    // the capture (the terminal that started the program, a log file). Off by
    // default: the capture then never waits for anything outside the process,
    // while a tee waits as long as that destination does.
    bool tee = false;
};

}  // namespace IoPane
