// SPDX-License-Identifier: MIT
#include "RunArguments.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "platform/ArgumentException.h"

namespace IoPane::tools {

namespace {

// The largest --keep: the pane counts lines in an int.
constexpr int kMostKept = 2'000'000'000;

[[noreturn]] void Refuse(const std::string& message) {
    throw platform::ArgumentException("words", message);
}

int KeptLines(const std::string& value) {
    int lines = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, lines);
    if (value.empty() || error != std::errc{} || stop != end || lines < 0 || lines > kMostKept) {
        Refuse("--keep takes a count of lines from 0 (every line) to " + std::to_string(kMostKept) +
               ", not '" + value + "'");
    }
    return lines;
}

}  // namespace

RunArguments ParseRunArguments(const std::vector<std::string>& words) {
    RunArguments parsed;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() < 2 || word[0] != '-') {
            break;  // the command
        }
        std::string name = word;
        std::optional<std::string> value;
        if (const auto equals = word.find('=');
            word.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        const auto takeValue = [&]() -> std::string {
            if (value) {
                return *value;
            }
            if (i + 1 >= words.size()) {
                Refuse(name + " needs a value");
            }
            return words[++i];
        };
        const auto noValue = [&] {
            if (value) {
                Refuse(name + " takes no value");
            }
        };
        if (name == "--help" || name == "-h") {
            noValue();
            parsed.help = true;
        } else if (name == "--version") {
            noValue();
            parsed.version = true;
        } else if (name == "--pipes") {
            noValue();
            parsed.pipes = true;
        } else if (name == "--no-escapes") {
            noValue();
            parsed.noEscapes = true;
        } else if (name == "--close-on-exit") {
            noValue();
            parsed.closeOnExit = true;
        } else if (name == "--keep") {
            parsed.keep = KeptLines(takeValue());
        } else if (name == "--cwd") {
            parsed.cwd = takeValue();
            if (parsed.cwd.empty()) {
                Refuse("--cwd needs a folder");
            }
        } else if (name == "--save") {
            parsed.save = takeValue();
            if (parsed.save.empty()) {
                Refuse("--save needs a file name");
            }
        } else if (name == "--title") {
            parsed.title = takeValue();
        } else if (name == "--screenshot") {
            parsed.screenshot = takeValue();
            if (parsed.screenshot.empty()) {
                Refuse("--screenshot needs a file name");
            }
        } else {
            Refuse("unknown option '" + word + "'");
        }
    }
    parsed.command.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    if (parsed.command.empty() && !parsed.help && !parsed.version) {
        Refuse("no command to run; give it after --");
    }
    return parsed;
}

std::string RunUsage() {
    return "Usage: iopane-run [OPTIONS] -- COMMAND [ARGS...]\n"
           "Runs COMMAND in a window of its own: its output in the pane, what you type\n"
           "in the box to its input. It runs under a terminal unless --pipes is given.\n"
           "\n"
           "Options:\n"
           "  --keep N           keep the last N lines in the pane (0, the default: all)\n"
           "  --pipes            run with three pipes instead of a terminal, errors\n"
           "                     apart in the error colour\n"
           "  --no-escapes       show escape sequences' bytes as text, no colours\n"
           "  --cwd DIR          run the command in DIR\n"
           "  --save FILE        write what the pane keeps to FILE when the command ends\n"
           "  --close-on-exit    close the window when the command ends with status 0\n"
           "  --title TEXT       the window's title (default: the command)\n"
           "  --screenshot FILE  save a PNG picture of the window when the command ends\n"
           "  --help             show this text and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "Keys: Ctrl+C with nothing selected interrupts the command (with a selection\n"
           "it copies), Ctrl+D ends its input, Ctrl+F finds.\n"
           "\n"
           "Exit status: the command's, as a shell gives it (128 + N for signal N);\n"
           "2 for bad options, 1 when no window can open.\n";
}

}  // namespace IoPane::tools
