// SPDX-License-Identifier: MIT
// What a pane far behind reads of terminal output it never makes into lines,
// on arbitrary text: the skim that carries its styles, its link and the
// parser's state, and the interpreter's catch-up built on it.
//
// - A skim of a long stretch (which reads it from its last full reset on)
//   leaves what a skim of the same stretch in short pieces (read whole) does.
// - Lines skimmed and then the newest ones fed leave those lines as feeding
//   everything does, but for the screen's top rows, which a cursor moving up
//   may reach from below.
// - The parser never holds more than its bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Oracles.h"
#include "pane/EscapeParser.h"
#include "pane/EscapeSkim.h"
#include "pane/LineStore.h"
#include "pane/StoreDump.h"
#include "pane/TerminalInterpreter.h"

namespace {

using IoPane::fuzz::Check;
using IoPane::pane::EscapeParser;
using IoPane::pane::EscapeSkim;
using IoPane::pane::LineStore;
using IoPane::pane::NewestLines;
using IoPane::pane::Style;
using IoPane::pane::TerminalInterpreter;

bool Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

IoPane::fuzz::IcuWholeDecoder decoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t piece = data[0] % 64 + 1;
    const std::size_t rows = data[1] % 6 + 1;
    const std::string text =
        decoder.WellFormed(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

    // Long enough to be read from its end, by repeating the input.
    std::string stretch;
    while (!text.empty() && stretch.size() < EscapeSkim::kShortcutBytes + text.size()) {
        stretch += text;
    }
    EscapeSkim whole(true, EscapeParser{}, Style{}, "");
    EscapeSkim pieces = whole;
    whole.Skim(stretch);
    for (std::size_t at = 0; at < stretch.size();) {
        std::size_t end = std::min(stretch.size(), at + piece);
        while (end < stretch.size() && Continuation(stretch[end])) {
            ++end;
        }
        pieces.Skim(std::string_view(stretch).substr(at, end - at));
        Check(pieces.Parser().Held() <= EscapeParser::kSequenceBound);
        at = end;
    }
    Check(whole.CurrentStyle() == pieces.CurrentStyle());
    Check(whole.Link() == pieces.Link());
    Check(whole.Parser().Pending() == pieces.Parser().Pending());

    // The text as lines, the first `skimmed` of them read for their state only.
    const std::string lines = text + "\n";
    std::size_t cut = 0;
    for (std::size_t feeds = 0, at = 0; feeds < piece % 8 + 1; ++feeds) {
        const std::size_t feed = lines.find('\n', at);
        if (feed == std::string::npos || feed + 1 == lines.size()) {
            break;
        }
        cut = feed + 1;
        at = cut;
    }
    LineStore full;
    TerminalInterpreter reading(full);
    reading.SetEscapes(true);
    reading.SetRows(rows);
    reading.Feed(lines);
    LineStore skimmed;
    TerminalInterpreter skimming(skimmed);
    skimming.SetEscapes(true);
    skimming.SetRows(rows);
    skimming.Feed("before\n");
    skimming.SkimLines(std::string_view(lines).substr(0, cut));
    skimming.Feed(std::string_view(lines).substr(cut));
    if (skimmed.Count() > rows) {
        const std::size_t settled = skimmed.Count() - rows;
        Check(NewestLines(skimmed, settled) == NewestLines(full, settled));
    }
    return 0;
}
