// SPDX-License-Identifier: MIT
// The line model and its escape parser on arbitrary text, cut at arbitrary
// character boundaries, with takes, trims and error lines between the pieces.
//
// Escapes off, the model must do exactly what the model before escapes did
// (ReferenceTerminalLines), change for change. Escapes on, a pane rebuilt
// from the changes must show what the model holds, never an ESC or a C1
// control, always well-formed; with only takes between the pieces it must
// end exactly as the pane of a model given all the text at once and taken
// once, styles and all. The parser never holds more than its bound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Oracles.h"
#include "platform/io/internal/Utf8.h"
#include "support/ReferenceTerminalLines.h"
#include "window/internal/EscapeParser.h"
#include "window/internal/TerminalLines.h"

namespace {

using IoPane::EscapeParser;
using IoPane::TerminalLines;
using IoPane::fuzz::Check;
using IoPane::testing::ReferenceTerminalLines;
// A run of the pane's text in one style, with its link's target.
struct Span {
    std::size_t length = 0;
    IoPane::platform::forms::TextStyle style;
    std::string link;
    friend bool operator==(const Span&, const Span&) = default;
};

// Inputs past this take longer and reach nothing new: the parser's bound is
// crossed by repeating the input, not by a long one.
constexpr std::size_t kLongestInput = 1024;

class Random {
public:
    explicit Random(unsigned seed) : state_(seed) {}
    unsigned Next(unsigned below) {
        state_ = state_ * 1103515245U + 12345U;
        return (state_ >> 16) % below;
    }

private:
    unsigned state_;
};

bool Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The text cut into pieces of whole characters.
std::vector<std::string_view> Cut(std::string_view text, Random& random) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + 1 + random.Next(24));
        while (end < text.size() && Continuation(text[end])) {
            ++end;
        }
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

bool HasEscapeByte(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B || (byte == 0xC2 && i + 1 < text.size() &&
                             static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            return true;
        }
    }
    return false;
}

// A pane that is a string and its styles, changed only from its end.
struct Pane {
    std::string text;
    std::vector<Span> spans;  // covering text, neighbours apart
    bool escapes = true;      // no escape byte may arrive: escapes were never off

    void Erase(std::size_t bytes) {
        Check(bytes <= text.size());
        // Never inside a character.
        Check(bytes == text.size() || !Continuation(text[text.size() - bytes]));
        text.resize(text.size() - bytes);
        std::size_t left = bytes;
        while (left > 0) {
            Span& last = spans.back();
            const std::size_t cut = std::min(left, last.length);
            last.length -= cut;
            left -= cut;
            if (last.length == 0) {
                spans.pop_back();
            }
        }
    }
    void Add(std::string_view added, const Span& style) {
        text += added;
        if (!spans.empty() && spans.back().style == style.style &&
            spans.back().link == style.link) {
            spans.back().length += added.size();
        } else if (!added.empty()) {
            spans.push_back(Span{added.size(), style.style, style.link});
        }
    }
    void Apply(const TerminalLines::Change& change) {
        std::size_t covered = 0;
        for (std::size_t i = 0; i < change.spans.size(); ++i) {
            const TerminalLines::Span& span = change.spans[i];
            Check(span.link <= change.links.size());
            Check(span.length > 0);
            // Merged: neighbours differ.
            Check(i == 0 || span.style != change.spans[i - 1].style ||
                  span.link != change.spans[i - 1].link);
            covered += span.length;
        }
        Check(change.spans.empty() || covered == change.text.size());
        for (std::size_t i = 0; i < change.links.size(); ++i) {
            Check(!change.links[i].empty() && !HasEscapeByte(change.links[i]));
            for (std::size_t j = 0; j < i; ++j) {
                Check(change.links[j] != change.links[i]);  // each target once
            }
        }
        Check(change.lines ==
              static_cast<std::size_t>(std::count(change.text.begin(), change.text.end(), '\n')));
        Check(!escapes || !HasEscapeByte(change.text));
        Erase(change.erase);
        if (change.spans.empty()) {
            Add(change.text, Span{});
            return;
        }
        std::size_t at = 0;
        for (const TerminalLines::Span& span : change.spans) {
            Add(std::string_view(change.text).substr(at, span.length),
                Span{span.length, span.style, std::string(change.Link(span))});
            at += span.length;
        }
    }
    void Clear() {
        text.clear();
        spans.clear();
        errors = 0;
    }
    // Error lines, as the window puts them above the line in progress.
    void InsertAboveLastLine() {
        const std::size_t feed = text.rfind('\n');
        const std::size_t last = feed == std::string::npos ? 0 : feed + 1;
        const std::string tail = text.substr(last);
        std::vector<Span> tailSpans;
        std::size_t left = tail.size();
        while (left > 0) {
            Span span = spans.back();
            const std::size_t cut = std::min(left, span.length);
            span.length = cut;
            tailSpans.insert(tailSpans.begin(), span);
            Erase(cut);
            left -= cut;
        }
        AddError();
        std::size_t at = 0;
        for (const Span& span : tailSpans) {
            Add(std::string_view(tail).substr(at, span.length), span);
            at += span.length;
        }
    }
    // An error line at the end; it carries a C1 control, which no change
    // with escapes on ever holds, so that it can be counted.
    void AddError() {
        Add(kError, Span{});
        ++errors;
    }
    std::size_t Errors() const {
        std::size_t found = 0;
        for (std::size_t at = text.find(kError); at != std::string::npos;
             at = text.find(kError, at + 1)) {
            ++found;
        }
        return found;
    }
    static constexpr std::string_view kError =
        "\xC2\x85"
        "error\n";
    std::size_t errors = 0;  // added since the pane was last emptied
};

void Same(const TerminalLines::Change& got, const ReferenceTerminalLines::Change& want) {
    Check(got.erase == want.erase && got.text == want.text && got.lines == want.lines &&
          got.spans.empty());
}

// Escapes off: change for change what the model before them did.
void AgainstTheReference(const std::vector<std::string_view>& pieces, Random& random, bool opened) {
    const std::string open = opened ? "prompt> " : "";
    TerminalLines model(open);
    ReferenceTerminalLines reference(open);
    Pane pane;
    pane.escapes = false;
    pane.Add("before\n" + open, Span{});
    const auto compare = [&] {
        Check(model.WaitingLines() == reference.WaitingLines());
        Check(model.HasChanges() == reference.HasChanges());
        Check(model.OpenLine() == reference.OpenLine());
    };
    const auto take = [&](std::size_t lines, bool include) {
        const auto open =
            include ? TerminalLines::InProgress::Include : TerminalLines::InProgress::Leave;
        const auto change = model.Take(lines, open);
        Same(change, reference.Take(lines, include ? ReferenceTerminalLines::InProgress::Include
                                                   : ReferenceTerminalLines::InProgress::Leave));
        pane.Apply(change);
    };
    for (const std::string_view piece : pieces) {
        model.Feed(piece);
        reference.Feed(piece);
        compare();
        switch (random.Next(9)) {
            case 0:
            case 1:
            case 2:
            case 3:
                take(random.Next(2) == 0 ? SIZE_MAX : random.Next(4), random.Next(2) == 0);
                break;
            case 4: {
                const std::size_t keep = random.Next(5);
                const bool dropped = model.DropOldest(keep);
                Check(dropped == reference.DropOldest(keep));
                if (dropped) {
                    pane.Clear();
                    model.PaneCleared();
                    reference.PaneCleared();
                }
                break;
            }
            case 5: {
                const std::size_t erase = model.Unshow();
                Check(erase == reference.Unshow());
                pane.Erase(erase);
                pane.AddError();
                break;
            }
            case 6:
                pane.Clear();
                model.PaneCleared();
                reference.PaneCleared();
                break;
            case 7:
                // Changes nothing with escapes off: the model before had no such call.
                pane.InsertAboveLastLine();
                model.InsertedAboveLastLine();
                break;
            default:
                break;
        }
        compare();
    }
    while (reference.HasChanges()) {
        take(1, true);
    }
    compare();
    Check(pane.text.ends_with(model.HeldText()));
}

std::string Shown(const std::vector<std::string_view>& pieces, std::size_t rows,
                  void (*between)(TerminalLines&, Pane&, Random&), Random& random, Pane& pane) {
    TerminalLines model;
    model.SetEscapes(true);
    model.SetRows(rows);
    for (const std::string_view piece : pieces) {
        model.Feed(piece);
        if (between != nullptr) {
            between(model, pane, random);
        }
    }
    while (model.HasChanges()) {
        pane.Apply(model.Take(1 + random.Next(3)));
    }
    Check(pane.text.ends_with(model.HeldText()));
    Check(IoPane::fuzz::IcuWellFormedAlready(pane.text));
    if (pane.escapes) {
        // No change took any error line off, nor wrote into one.
        Check(pane.Errors() == pane.errors);
        std::string shown = pane.text;
        for (std::size_t at = shown.find(Pane::kError); at != std::string::npos;
             at = shown.find(Pane::kError)) {
            shown.erase(at, Pane::kError.size());
        }
        Check(!HasEscapeByte(shown));
    }
    return pane.text;
}

// Takes of any size, perhaps leaving the line in progress.
void Takes(TerminalLines& model, Pane& pane, Random& random) {
    if (random.Next(3) != 0) {
        pane.Apply(model.Take(random.Next(2) == 0 ? SIZE_MAX : random.Next(4),
                              random.Next(2) == 0 ? TerminalLines::InProgress::Include
                                                  : TerminalLines::InProgress::Leave));
    }
}

// Everything the window does between pieces.
void Anything(TerminalLines& model, Pane& pane, Random& random) {
    switch (random.Next(13)) {
        case 0:
        case 1:
        case 2:
        case 3:
            Takes(model, pane, random);
            break;
        case 4:
            if (model.DropOldest(random.Next(6))) {
                pane.Clear();
                model.PaneCleared();
            }
            break;
        case 5: {
            // Error lines above the line in progress, then it again.
            pane.Erase(model.Unshow());
            pane.AddError();
            pane.Apply(model.Take(0));
            break;
        }
        case 10:
        case 11:
            // Error lines put in above the line in progress, which stays.
            pane.InsertAboveLastLine();
            model.InsertedAboveLastLine();
            break;
        case 6:
            pane.Clear();
            model.PaneCleared();
            break;
        case 7:
            model.SetRows(1 + random.Next(6));
            break;
        case 8:
            model.SetKeptLines(random.Next(6));
            break;
        case 9:
            model.SetEscapes(!model.Escapes());
            // Text written with escapes off keeps its ESC bytes.
            pane.escapes = pane.escapes && model.Escapes();
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > kLongestInput) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    Random random(data[1] | (static_cast<unsigned>(data[2]) << 8U));
    std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    IoPane::platform::io::utf8::FinishTail(text, IoPane::platform::io::utf8::SanitizeTail(text, 0));
    // Repeated, an input crosses the parser's bound (but not by much more:
    // beyond that it only takes longer).
    constexpr std::array<std::size_t, 4> kRepeats{1, 1, 2, 64};
    std::string input;
    for (std::size_t i = kRepeats[(mode >> 5U) & 3U];
         i > 0 && input.size() < 2 * EscapeParser::kSequenceBound; --i) {
        input += text;
    }
    const std::vector<std::string_view> pieces = Cut(input, random);

    if ((mode & 1U) == 0) {
        AgainstTheReference(pieces, random, (mode & 0x80U) != 0);
        return 0;
    }

    // The parser alone: text is text, and a sequence is held within the bound.
    EscapeParser parser;
    for (std::string_view piece : pieces) {
        for (;;) {
            const EscapeParser::Token token = parser.Next(piece);
            Check(parser.Held() <= EscapeParser::kSequenceBound);
            if (token.kind == EscapeParser::Kind::End) {
                break;
            }
            if (token.kind == EscapeParser::Kind::Text) {
                Check(!token.text.empty() && !HasEscapeByte(token.text));
                for (const char c : token.text) {
                    Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
                }
            }
        }
    }

    const std::size_t rows = 1 + ((mode >> 1U) & 7U);
    if ((mode & 0x10U) != 0) {
        Pane pane;
        Shown(pieces, rows, Anything, random, pane);
        return 0;
    }
    Pane often;
    const std::string shown = Shown(pieces, rows, Takes, random, often);
    Pane once;
    const std::vector<std::string_view> whole{input};
    Check(Shown(whole, rows, nullptr, random, once) == shown);
    Check(once.spans == often.spans);
    return 0;
}
