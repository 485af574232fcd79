// SPDX-License-Identifier: MIT
// The command line of iopane-run: iopane-run [OPTIONS] -- COMMAND [ARGS...].
//
// Options come before the command; "--" ends them, and so does the first
// word that is no option. An option's value follows it as the next word or
// after '=' (--keep 500, --keep=500). Parsing is pure: it reads the words
// and nothing else, and refuses bad ones with ArgumentException saying what
// was wrong.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace IoPane::tools {

struct RunArguments {
    std::vector<std::string> command;  // the program and its arguments
    std::optional<int> keep;           // --keep N: lines the pane keeps
    bool pipes = false;                // --pipes: three pipes, not a terminal
    bool noEscapes = false;            // --no-escapes: escape sequences as text
    std::string cwd;                   // --cwd DIR: the program's working directory
    std::string save;                  // --save FILE: the pane's text when the program ends
    bool closeOnExit = false;          // --close-on-exit: close once it ends with 0
    std::string title;                 // --title TEXT: the window's title
    std::string screenshot;            // --screenshot FILE: a PNG of the window when it ends
    bool help = false;                 // --help
    bool version = false;              // --version

    friend bool operator==(const RunArguments&, const RunArguments&) = default;
};

// Reads the words after the program's name. Throws ArgumentException for an
// unknown option, a missing or bad value, and a missing command (unless
// --help or --version asks for no command).
RunArguments ParseRunArguments(const std::vector<std::string>& words);

// What --help prints.
std::string RunUsage();

}  // namespace IoPane::tools
