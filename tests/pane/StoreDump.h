// SPDX-License-Identifier: MIT
// A line store written out as a small readable text, for tests to compare
// with expected data: one line of the store a row,
//     <number> [E][M] "<text>"  {<start> <style>} ...  [<start>-<end> <target>] ...
// with the text's tabs, controls and backslashes escaped, styles as
// "plain" or their parts (fg=1 bg=#0a0b0c bold faint italic underline
// reverse strike), and runs and links only where a line has them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pane/LineStore.h"

namespace IoPane::pane {

inline std::string DescribeColor(const Color& c) {
    char buffer[16];
    if (c.kind == Color::Kind::Indexed) {
        std::snprintf(buffer, sizeof buffer, "%u", unsigned{c.index});
    } else {
        std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", unsigned{c.red}, unsigned{c.green},
                      unsigned{c.blue});
    }
    return buffer;
}

inline std::string DescribeStyle(const Style& s) {
    std::string out;
    auto add = [&out](std::string_view part) {
        if (!out.empty()) {
            out += ' ';
        }
        out += part;
    };
    if (s.foreground.kind != Color::Kind::Default) {
        add("fg=" + DescribeColor(s.foreground));
    }
    if (s.background.kind != Color::Kind::Default) {
        add("bg=" + DescribeColor(s.background));
    }
    const std::pair<bool, const char*> flags[] = {
        {s.bold, "bold"},           {s.faint, "faint"},     {s.italic, "italic"},
        {s.underline, "underline"}, {s.reverse, "reverse"}, {s.strike, "strike"}};
    for (const auto& [on, name] : flags) {
        if (on) {
            add(name);
        }
    }
    return out.empty() ? "plain" : out;
}

inline std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", unsigned{b});
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string DumpLine(const LineStore& store, LineNumber line) {
    const std::string_view text = store.Text(line);
    std::string out = std::to_string(line) + " ";
    const std::uint8_t flags = store.Flags(line);
    if (flags & kErrorLine) {
        out += "E ";
    }
    if (flags & kMarkedLine) {
        out += "M ";
    }
    out += "\"" + Escaped(text) + "\"";
    const auto runs = store.StylesIn(line, 0, text.size());
    if (!(runs.size() == 1 && runs[0].style == Style{})) {
        for (const StyleRun& run : runs) {
            out += " {" + std::to_string(run.start) + " " + DescribeStyle(run.style) + "}";
        }
    }
    for (const LinkSpan& span : store.LinksIn(line, 0, text.size())) {
        out += " [" + std::to_string(span.start) + "-" + std::to_string(span.end) + " " +
               std::string(store.LinkTarget(span.link)) + "]";
    }
    return out;
}

// The store's newest `count` lines as DumpLine gives them, without their
// numbers, which differ between stores that read the same lines differently.
inline std::vector<std::string> NewestLines(const LineStore& store, std::size_t count) {
    std::vector<std::string> lines;
    const LineNumber from = store.End() - std::min<std::size_t>(count, store.Count());
    for (LineNumber line = from; line < store.End(); ++line) {
        const std::string dump = DumpLine(store, line);
        lines.push_back(dump.substr(dump.find(' ') + 1));
    }
    return lines;
}

inline std::string Dump(const LineStore& store) {
    std::string out;
    for (LineNumber line = store.First(); line < store.End(); ++line) {
        out += DumpLine(store, line) + "\n";
    }
    return out;
}

}  // namespace IoPane::pane
