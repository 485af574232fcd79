// SPDX-License-Identifier: MIT
// The interpreter against the window's line model of today, which walks a
// line from its start for every write and so is easy to trust: random
// terminal output (fixed seeds) must leave the same text, byte for byte, and
// the same style on every byte. The line model goes when the window reads the
// store; this test goes with it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pane/TerminalInterpreter.h"
#include "window/internal/TerminalLines.h"

namespace IoPane::pane {
namespace {

Color FromText(const platform::forms::TextColor& c) {
    switch (c.kind) {
        case platform::forms::TextColor::Kind::Indexed:
            return Color::Indexed(c.index);
        case platform::forms::TextColor::Kind::Rgb:
            return Color::Rgb(c.red, c.green, c.blue);
        case platform::forms::TextColor::Kind::Default:
            break;
    }
    return Color{};
}

Style FromText(const platform::forms::TextStyle& s) {
    Style style;
    style.foreground = FromText(s.foreground);
    style.background = FromText(s.background);
    style.bold = s.bold;
    style.faint = s.faint;
    style.italic = s.italic;
    style.underline = s.underline;
    style.reverse = s.reverse;
    style.strike = s.strike;
    return style;
}

// The line model's pane: its text, and each byte's style and link (line feeds
// left out, as the store keeps none).
struct Shown {
    std::string text;
    std::vector<Style> styles;
    std::vector<std::string> links;
};

Shown ThroughTheLineModel(const std::vector<std::string>& pieces, std::size_t rows) {
    TerminalLines lines;
    lines.SetEscapes(true);
    lines.SetRows(rows);
    Shown shown;
    std::vector<Style> all;
    std::vector<std::string> links;
    auto apply = [&](const TerminalLines::Change& change) {
        shown.text.resize(shown.text.size() - change.erase);
        all.resize(all.size() - change.erase);
        links.resize(links.size() - change.erase);
        shown.text += change.text;
        if (change.spans.empty()) {
            all.resize(shown.text.size(), Style{});
            links.resize(shown.text.size());
        }
        for (const TerminalLines::Span& span : change.spans) {
            all.insert(all.end(), span.length, FromText(span.style));
            links.insert(links.end(), span.length, std::string(change.Link(span)));
        }
    };
    for (const std::string& piece : pieces) {
        lines.Feed(piece);
        apply(lines.Take(SIZE_MAX));
    }
    while (lines.HasChanges()) {
        apply(lines.Take(SIZE_MAX));
    }
    for (std::size_t i = 0; i < shown.text.size(); ++i) {
        if (shown.text[i] != '\n') {
            shown.styles.push_back(all[i]);
            shown.links.push_back(links[i]);
        }
    }
    return shown;
}

Shown ThroughTheInterpreter(const std::vector<std::string>& pieces, std::size_t rows) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.SetEscapes(true);
    interpreter.SetRows(rows);
    interpreter.SetColumns(TerminalLines::kLastColumn + 1);
    for (const std::string& piece : pieces) {
        interpreter.Feed(piece);
    }
    Shown shown;
    shown.text = store.Text();
    for (LineNumber line = store.First(); line < store.End(); ++line) {
        const std::string_view text = store.Text(line);
        const std::vector<StyleRun> runs = store.StylesIn(line, 0, text.size());
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::size_t end = r + 1 < runs.size() ? runs[r + 1].start : text.size();
            shown.styles.insert(shown.styles.end(), end - std::min(end, runs[r].start),
                                runs[r].style);
        }
        shown.links.resize(shown.styles.size());
        const std::size_t base = shown.styles.size() - text.size();
        for (const LinkSpan& span : store.LinksIn(line, 0, text.size())) {
            for (std::size_t at = span.start; at < span.end; ++at) {
                shown.links[base + at] = store.LinkTarget(span.link);
            }
        }
    }
    return shown;
}

TEST(InterpreterAgainstLineModel, RandomTerminalOutputLeavesTheSameTextAndStyles) {
    static const std::vector<std::string> kTokens = {"a",
                                                     "xyz",
                                                     "hello world",
                                                     "\xE4\xB8\xAD",
                                                     "e\xCC\x81",
                                                     "\xF0\x9F\x98\x80",
                                                     "\t",
                                                     "\r",
                                                     "\n",
                                                     "\n",
                                                     "\b",
                                                     "\x1b[K",
                                                     "\x1b[1K",
                                                     "\x1b[2K",
                                                     "\x1b[J",
                                                     "\x1b[1J",
                                                     "\x1b[2J",
                                                     "\x1b[3A",
                                                     "\x1b[A",
                                                     "\x1b[2B",
                                                     "\x1b[5C",
                                                     "\x1b[3D",
                                                     "\x1b[10G",
                                                     "\x1bM",
                                                     "\x1b[E",
                                                     "\x1b[2F",
                                                     "\x1b[31m",
                                                     "\x1b[0m",
                                                     "\x1b[41;1m",
                                                     "\x1b[7m",
                                                     " ",
                                                     "   ",
                                                     "\x1b]8;;http://example.org/\x1b\\",
                                                     "\x1b]8;;\x1b\\",
                                                     "\x1b[200C",
                                                     "\x1b[G",
                                                     "\x1b"
                                                     "c"};
    for (std::uint32_t seed = 1; seed <= 5000; ++seed) {
        std::mt19937 random(seed);
        const std::size_t rows = seed % 3 == 0 ? 24 : seed % 5 + 1;
        std::string input;
        for (int i = 0; i < 200; ++i) {
            input += kTokens[random() % kTokens.size()];
        }
        // In pieces cut anywhere between characters, as the line model takes them.
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < input.size();) {
            std::size_t end = std::min(input.size(), at + 1 + random() % 40);
            while (end < input.size() && (static_cast<unsigned char>(input[end]) & 0xC0) == 0x80) {
                ++end;
            }
            pieces.push_back(input.substr(at, end - at));
            at = end;
        }
        const Shown expected = ThroughTheLineModel(pieces, rows);
        const Shown got = ThroughTheInterpreter(pieces, rows);
        ASSERT_EQ(got.text, expected.text) << "seed " << seed << ", rows " << rows;
        ASSERT_EQ(got.styles.size(), expected.styles.size()) << "seed " << seed;
        for (std::size_t i = 0; i < got.styles.size(); ++i) {
            ASSERT_TRUE(got.styles[i] == expected.styles[i]) << "seed " << seed << ", byte " << i;
        }
        ASSERT_EQ(got.links, expected.links) << "seed " << seed;
    }
}

}  // namespace
}  // namespace IoPane::pane
