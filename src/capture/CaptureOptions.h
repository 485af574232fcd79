// SPDX-License-Identifier: MIT
// How a StandardStreamCapture treats what it captures.
#pragma once

namespace IoPane {

struct CaptureOptions {
    // Also pass every captured byte on to where descriptors 1 and 2 led before
    // the capture (the terminal that started the program, a log file). Off by
    // default: the capture then never waits for anything outside the process,
    // while a tee waits as long as that destination does. With `terminal`, the
    // one stream goes on to where descriptor 1 led (descriptor 2's, when 1 was
    // closed). With tee, a process that crashes (abort, std::terminate, a
    // fatal signal) still passes on what it had written before it died.
    bool tee = false;

    // Lead descriptors 1 and 2 into one pseudo-terminal instead of two pipes,
    // so that the program and its children see a terminal there: stdout is
    // line-buffered by the C library itself, and programs colour and redraw
    // their output as they do in a terminal window. Everything arrives in the
    // output stream, in the order written; the error stream gets nothing of
    // descriptor 2, since a terminal cannot tell the two apart either. Off by
    // default: two pipes, descriptor 2 into the error stream.
    bool terminal = false;
};

}  // namespace IoPane
