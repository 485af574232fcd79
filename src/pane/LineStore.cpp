// SPDX-License-Identifier: MIT
#include "pane/LineStore.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "pane/LinkTable.h"
#include "pane/internal/Utf8Scan.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"

namespace IoPane::pane {

namespace {

using platform::ArgumentException;
using platform::ArgumentOutOfRangeException;

struct Line {
    std::string text;
    std::vector<StyleRun> runs;  // empty: all Style{}
    std::vector<LinkSpan> links;
    std::uint8_t flags = 0;
};

}  // namespace

struct LineStore::State {
    std::deque<Line> lines;
    LineNumber first = 0;
    std::size_t maximum = 0;
    std::size_t textBytes = 0;
    std::uint64_t version = 0;
    Damage damage;
    LinkTable links{kMostLinks, kMostLinkBytes, kLongestLinkTarget};

    LineNumber End() const noexcept { return first + lines.size(); }

    const Line& At(LineNumber line) const {
        if (line < first || line >= End()) {
            throw ArgumentOutOfRangeException(
                "line", "line " + std::to_string(line) + " is not kept (the store holds lines " +
                            std::to_string(first) + " to " + std::to_string(End()) + ", end excluded)");
        }
        return lines[line - first];
    }
    Line& At(LineNumber line) { return const_cast<Line&>(std::as_const(*this).At(line)); }

    void Check(std::string_view text, std::span<const StyleRun> runs,
               std::span<const LinkSpan> spans) const {
        if (text.size() > 0xFFFFFFFFu) {
            throw ArgumentException("text", "a line holds at most 4 GiB of text");
        }
        if (text.find('\n') != std::string_view::npos) {
            throw ArgumentException("text", "the text of a line holds no line feed");
        }
        if (!internal::IsAscii(text) && !internal::IsWellFormed(text)) {
            throw ArgumentException("text", "the text is not well-formed UTF-8");
        }
        auto atCharacter = [&](std::size_t at) {
            return at >= text.size() || !internal::IsContinuation(text[at]);
        };
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t start = runs[i].start;
            if (i == 0 && start != 0) {
                throw ArgumentException("runs", "the first style run starts at byte 0");
            }
            if (i > 0 && start <= runs[i - 1].start) {
                throw ArgumentException("runs", "style runs are in order, each after the one before");
            }
            if (i > 0 && start >= text.size()) {
                throw ArgumentException("runs", "a style run starts inside the text");
            }
            if (!atCharacter(start)) {
                throw ArgumentException("runs", "a style run starts at a character's start");
            }
        }
        std::size_t end = 0;
        for (const LinkSpan& span : spans) {
            if (span.start >= span.end || span.end > text.size()) {
                throw ArgumentException("links", "a link span is a non-empty stretch of the text");
            }
            if (span.start < end) {
                throw ArgumentException("links", "link spans are in order and apart");
            }
            if (!atCharacter(span.start) || !atCharacter(span.end)) {
                throw ArgumentException("links", "a link span starts and ends at characters' starts");
            }
            if (!links.Holds(span.link)) {
                throw ArgumentException("links", "a link span names a target the store does not hold");
            }
            end = span.end;
        }
    }

    // Runs as stored: neighbours of one style merged, none when all is Style{}.
    static std::vector<StyleRun> Normalise(std::span<const StyleRun> runs) {
        std::vector<StyleRun> out;
        for (const StyleRun& run : runs) {
            if (!out.empty() && out.back().style == run.style) {
                continue;
            }
            out.push_back(run);
        }
        if (out.size() == 1 && out[0].style == Style{}) {
            out.clear();
        }
        return out;
    }

    void Use(const Line& line) noexcept {
        for (const LinkSpan& span : line.links) {
            links.AddUse(span.link);
        }
    }
    void Release(const Line& line) noexcept {
        for (const LinkSpan& span : line.links) {
            links.DropUse(span.link);
        }
    }

    void Changed(LineNumber from) noexcept {
        damage.changedFrom = std::min(damage.changedFrom, from);
        ++version;
    }

    void TrimToMaximum() {
        if (maximum == 0 || lines.size() <= maximum) {
            return;
        }
        while (lines.size() > maximum) {
            Release(lines.front());
            textBytes -= lines.front().text.size();
            lines.pop_front();
            ++first;
        }
        damage.trimmedTo = first;
        damage.changedFrom = std::max(damage.changedFrom, first);
        damage.appendedFrom = std::max(damage.appendedFrom, first);
        ++version;
    }
};

LineStore::LineStore() : state_(std::make_unique<State>()) {}
LineStore::~LineStore() = default;

void LineStore::SetMaximumLines(std::size_t lines) {
    state_->maximum = lines;
    state_->TrimToMaximum();
}
std::size_t LineStore::MaximumLines() const noexcept { return state_->maximum; }
LineNumber LineStore::First() const noexcept { return state_->first; }
LineNumber LineStore::End() const noexcept { return state_->End(); }
std::size_t LineStore::Count() const noexcept { return state_->lines.size(); }

std::string_view LineStore::Text(LineNumber line) const { return state_->At(line).text; }
std::uint8_t LineStore::Flags(LineNumber line) const { return state_->At(line).flags; }

std::vector<StyleRun> LineStore::StylesIn(LineNumber line, std::size_t from,
                                          std::size_t to) const {
    const Line& l = state_->At(line);
    to = std::min(to, l.text.size());
    if (l.runs.empty()) {
        return {StyleRun{}};
    }
    auto i = std::upper_bound(l.runs.begin(), l.runs.end(), from,
                              [](std::size_t at, const StyleRun& run) { return at < run.start; });
    --i;  // the first run starts at 0, so one starts at or before `from`
    std::vector<StyleRun> out{*i};
    for (++i; i != l.runs.end() && i->start < to; ++i) {
        out.push_back(*i);
    }
    return out;
}

std::vector<LinkSpan> LineStore::LinksIn(LineNumber line, std::size_t from, std::size_t to) const {
    const Line& l = state_->At(line);
    std::vector<LinkSpan> out;
    for (const LinkSpan& span : l.links) {
        if (span.end > from && span.start < to) {
            out.push_back(span);
        }
    }
    return out;
}

std::string_view LineStore::LinkTarget(LinkId link) const { return state_->links.Target(link); }

LineNumber LineStore::Append(std::string_view text, std::span<const StyleRun> runs,
                             std::span<const LinkSpan> links, std::uint8_t flags) {
    return InsertAbove(End(), text, runs, links, flags);
}

void LineStore::Replace(LineNumber line, std::string_view text, std::span<const StyleRun> runs,
                        std::span<const LinkSpan> links) {
    State& s = *state_;
    Line& l = s.At(line);
    s.Check(text, runs, links);
    Line fresh{std::string(text), State::Normalise(runs), {links.begin(), links.end()}, l.flags};
    s.Use(fresh);
    s.Release(l);
    s.textBytes = s.textBytes - l.text.size() + text.size();
    l = std::move(fresh);
    s.Changed(line);
}

void LineStore::Extend(std::string_view text, std::span<const StyleRun> runs,
                       std::span<const LinkSpan> links) {
    State& s = *state_;
    if (s.lines.empty()) {
        throw platform::InvalidOperationException("there is no line to extend: the store is empty");
    }
    s.Check(text, runs, links);
    Line& l = s.lines.back();
    const std::size_t base = l.text.size();
    std::vector<StyleRun> all = l.runs.empty() ? std::vector<StyleRun>{StyleRun{}} : l.runs;
    if (runs.empty()) {
        if (!text.empty()) {
            all.push_back(StyleRun{base, Style{}});
        }
    } else {
        for (const StyleRun& run : runs) {
            all.push_back(StyleRun{base + run.start, run.style});
        }
    }
    if (base == 0 && all.size() > 1) {
        all.erase(all.begin());  // the empty line's own run covers nothing
    }
    l.runs = State::Normalise(all);
    for (const LinkSpan& span : links) {
        l.links.push_back(LinkSpan{base + span.start, base + span.end, span.link});
        s.links.AddUse(span.link);
    }
    l.text.append(text);
    s.textBytes += text.size();
    s.Changed(s.End() - 1);
}

LineNumber LineStore::InsertAbove(LineNumber line, std::string_view text,
                                  std::span<const StyleRun> runs, std::span<const LinkSpan> links,
                                  std::uint8_t flags) {
    State& s = *state_;
    if (line < s.first || line > s.End()) {
        throw ArgumentOutOfRangeException(
            "line", "a line goes above a kept line or at the end, not above line " +
                        std::to_string(line));
    }
    s.Check(text, runs, links);
    Line fresh{std::string(text), State::Normalise(runs), {links.begin(), links.end()}, flags};
    s.Use(fresh);
    s.textBytes += text.size();
    const bool atEnd = line == s.End();
    s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(line - s.first), std::move(fresh));
    s.damage.appendedFrom = std::min(s.damage.appendedFrom, s.End() - 1);
    if (!atEnd) {
        s.damage.renumbered = true;
    }
    s.Changed(line);
    s.TrimToMaximum();
    return std::max(line, s.first);
}

void LineStore::RemoveFrom(LineNumber line) {
    State& s = *state_;
    if (line < s.first || line > s.End()) {
        throw ArgumentOutOfRangeException("line", "line " + std::to_string(line) + " is not kept");
    }
    while (s.End() > line) {
        s.Release(s.lines.back());
        s.textBytes -= s.lines.back().text.size();
        s.lines.pop_back();
    }
    s.damage.appendedFrom = std::min(s.damage.appendedFrom, line);
    s.Changed(line);
}

void LineStore::SetFlags(LineNumber line, std::uint8_t flags) {
    Line& l = state_->At(line);
    if (l.flags != flags) {
        l.flags = flags;
        state_->Changed(line);
    }
}

void LineStore::Clear() {
    State& s = *state_;
    s.first = s.End();
    std::deque<Line>().swap(s.lines);
    s.links.Clear();
    s.textBytes = 0;
    s.damage.cleared = true;
    s.damage.trimmedTo = s.first;
    s.damage.changedFrom = s.first;
    s.damage.appendedFrom = s.first;
    ++s.version;
}

LinkId LineStore::InternLink(std::string_view target) { return state_->links.Intern(target); }
std::size_t LineStore::LinkCount() const noexcept { return state_->links.Count(); }

LineStore::Damage LineStore::TakeDamage() {
    State& s = *state_;
    Damage taken = s.damage;
    taken.trimmedTo = s.first;
    taken.changedFrom = std::clamp(taken.changedFrom, s.first, s.End());
    taken.appendedFrom = std::clamp(taken.appendedFrom, s.first, s.End());
    s.damage = Damage{s.first, s.End(), s.End(), false, false};
    return taken;
}

std::uint64_t LineStore::Version() const noexcept { return state_->version; }

std::size_t LineStore::Utf16Length(LineNumber line) const {
    return internal::Utf16Units(state_->At(line).text);
}

std::size_t LineStore::Utf16Offset(LineNumber line, std::size_t byte) const {
    const std::string& text = state_->At(line).text;
    byte = std::min(byte, text.size());
    while (byte > 0 && byte < text.size() && internal::IsContinuation(text[byte])) {
        --byte;
    }
    return internal::Utf16Units(std::string_view(text).substr(0, byte));
}

std::size_t LineStore::ByteOffset(LineNumber line, std::size_t utf16) const {
    const std::string& text = state_->At(line).text;
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto b = static_cast<unsigned char>(text[at]);
        const std::size_t width = b >= 0xF0 ? 2 : 1;
        if (units + width > utf16) {
            break;
        }
        units += width;
        at += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return at;
}

std::string LineStore::Text() const {
    const State& s = *state_;
    std::string out;
    out.reserve(s.textBytes + s.lines.size());
    for (std::size_t i = 0; i < s.lines.size(); ++i) {
        if (i > 0) {
            out.push_back('\n');
        }
        out.append(s.lines[i].text);
    }
    return out;
}

std::string LineStore::TextBetween(Position from, Position to) const {
    const State& s = *state_;
    auto check = [&](Position p, const char* name) {
        if (p.line == s.End() && p.byte == 0) {
            return;
        }
        const Line& l = s.At(p.line);
        if (p.byte > l.text.size()) {
            throw ArgumentOutOfRangeException(name, "the position lies past its line's end");
        }
    };
    check(from, "from");
    check(to, "to");
    if (to < from) {
        throw ArgumentException("to", "the end of a stretch of text comes after its start");
    }
    std::string out;
    for (LineNumber line = from.line; line <= to.line && line < s.End(); ++line) {
        const std::string& text = s.lines[line - s.first].text;
        const std::size_t begin = line == from.line ? from.byte : 0;
        const std::size_t end = line == to.line ? to.byte : text.size();
        out.append(text, begin, end - begin);
        if (line != to.line && line + 1 < s.End()) {
            out.push_back('\n');
        }
    }
    return out;
}

std::size_t LineStore::TextBytes() const noexcept { return state_->textBytes; }

std::size_t LineStore::MemoryBytes() const noexcept {
    const State& s = *state_;
    std::size_t bytes = sizeof(State) + s.links.MemoryBytes();
    for (const Line& l : s.lines) {
        bytes += sizeof(Line) + l.text.capacity() + l.runs.capacity() * sizeof(StyleRun) +
                 l.links.capacity() * sizeof(LinkSpan);
    }
    return bytes;
}

}  // namespace IoPane::pane
