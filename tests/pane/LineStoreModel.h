// SPDX-License-Identifier: MIT
// The line store beside the plainest model of it (a deque of strings with a
// style per byte), driven by the same writes. Step reads one write from a few
// bytes, so random tests and the fuzz target share it; Compare names the first
// difference, or gives "" when the store reads back as the model holds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pane/LineStore.h"

namespace IoPane::pane {

class ModelCheck {
public:
    struct Span {
        std::size_t start, end;
        std::string target;
        friend bool operator==(const Span&, const Span&) = default;
    };
    struct Line {
        std::string text;
        std::vector<Style> styles;         // one per byte
        std::vector<Span> links;           // as given, for writing
        std::vector<std::string> targets;  // one per byte: its link's target, or ""
        std::uint8_t flags = 0;
    };

    void SetLongLines(bool on) { long_ = on; }
    const LineStore& Store() const { return store_; }

    // One write, chosen and shaped by `bytes` (8 are used; fewer are padded).
    void Step(std::string_view bytes) {
        for (std::size_t i = 0; i < 8; ++i) {
            b_[i] = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
        }
        seed_ = 0x9E3779B9u ^ (std::uint32_t{b_[4]} << 24 | std::uint32_t{b_[5]} << 16 |
                               std::uint32_t{b_[6]} << 8 | b_[7]);
        const LineNumber end = First() + lines_.size();
        auto nearEnd = [&](std::size_t reach) {
            const std::size_t back = std::min<std::size_t>(b_[2] % (reach + 1), lines_.size());
            return end - back;
        };
        switch (b_[0] % 16) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const Line line = MakeLine(static_cast<std::uint8_t>(b_[3] & 3));
                store_.Append(line.text, Runs(line), Links(line), line.flags);
                lines_.push_back(line);
                Trim();
                break;
            }
            case 4:
            case 5:
            case 6:
                if (!lines_.empty()) {
                    const Line more = MakeLine(0);
                    store_.Extend(more.text, Runs(more), Links(more));
                    Line& last = lines_.back();
                    for (Span span : more.links) {
                        span.start += last.text.size();
                        span.end += last.text.size();
                        last.links.push_back(span);
                    }
                    last.text += more.text;
                    last.styles.insert(last.styles.end(), more.styles.begin(), more.styles.end());
                    last.targets.insert(last.targets.end(), more.targets.begin(),
                                        more.targets.end());
                }
                break;
            case 8:
                if (!lines_.empty()) {
                    const LineNumber at =
                        b_[1] < 32 ? First() + b_[2] % lines_.size() : nearEnd(30);
                    if (at < end) {
                        Line& old = lines_[at - First()];
                        std::vector<std::size_t> starts;
                        for (std::size_t i = 0; i <= old.text.size(); ++i) {
                            if (i == old.text.size() ||
                                (static_cast<unsigned char>(old.text[i]) & 0xC0) != 0x80) {
                                starts.push_back(i);
                            }
                        }
                        std::size_t from = starts[Next() % starts.size()];
                        std::size_t to = starts[Next() % starts.size()];
                        if (b_[3] & 8) {
                            to = old.text.size();  // the common case: at the end
                        }
                        if (from > to) {
                            std::swap(from, to);
                        }
                        const Line more = MakeLine(0);
                        store_.Splice(at, from, to, more.text, Runs(more), Links(more));
                        const auto f = static_cast<std::ptrdiff_t>(from);
                        const auto t = static_cast<std::ptrdiff_t>(to);
                        old.text.replace(from, to - from, more.text);
                        old.styles.erase(old.styles.begin() + f, old.styles.begin() + t);
                        old.styles.insert(old.styles.begin() + f, more.styles.begin(),
                                          more.styles.end());
                        old.targets.erase(old.targets.begin() + f, old.targets.begin() + t);
                        old.targets.insert(old.targets.begin() + f, more.targets.begin(),
                                           more.targets.end());
                    }
                }
                break;
            case 7:
                if (!lines_.empty()) {
                    const LineNumber at =
                        b_[1] < 32 ? First() + b_[2] % lines_.size() : nearEnd(30);
                    if (at < end) {
                        Line line = MakeLine(0);
                        store_.Replace(at, line.text, Runs(line), Links(line));
                        line.flags = lines_[at - First()].flags;
                        lines_[at - First()] = line;
                    }
                }
                break;
            case 9: {
                const LineNumber at = nearEnd(5);
                const Line line = MakeLine(kErrorLine);
                const LineNumber given =
                    store_.InsertAbove(at, line.text, Runs(line), Links(line), line.flags);
                lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at - First()), line);
                Trim();
                if (given != std::max(at, First())) {
                    Fail("InsertAbove gave line " + std::to_string(given));
                }
                break;
            }
            case 10:
                if (b_[1] < 64) {
                    const LineNumber at = nearEnd(4);
                    store_.RemoveFrom(at);
                    lines_.resize(at - First());
                    end_ = at;
                }
                break;
            case 11:
                if (b_[1] < 40) {
                    maximum_ = b_[1] < 8 ? 0 : b_[2] % 50 + 1;
                    store_.SetMaximumLines(maximum_);
                    Trim();
                }
                break;
            case 12:
                if (b_[1] < 6) {
                    store_.Clear();
                    first_ += lines_.size();
                    lines_.clear();
                }
                break;
            case 13:
                if (!lines_.empty()) {
                    const LineNumber at = First() + b_[2] % lines_.size();
                    store_.SetFlags(at, static_cast<std::uint8_t>(b_[3] & 3));
                    lines_[at - First()].flags = static_cast<std::uint8_t>(b_[3] & 3);
                }
                break;
            case 14:
                store_.SetMutableTail(b_[1] % 40 + 1);
                break;
            case 15: {
                // A write that must be refused and change nothing.
                const std::uint64_t version = store_.Version();
                const StyleRun backwards[] = {{0, {}}, {2, {}}, {1, {}}};
                try {
                    store_.Append("abcdef", backwards);
                    Fail("a backwards run was taken");
                } catch (const std::invalid_argument&) {
                }
                try {
                    store_.Append(b_[1] % 2 ? std::string_view("a\nb")
                                            : std::string_view("\xE4\xB8"));
                    Fail("bad text was taken");
                } catch (const std::invalid_argument&) {
                }
                if (store_.Version() != version) {
                    Fail("a refused write changed the version");
                }
                break;
            }
        }
        if (end_ < First() + lines_.size()) {
            end_ = First() + lines_.size();
        }
    }

    // "" when the store reads back as the model holds it, else the first difference.
    std::string Compare() const {
        if (!failure_.empty()) {
            return failure_;
        }
        if (store_.Count() != lines_.size()) {
            return "count " + std::to_string(store_.Count()) + ", model " +
                   std::to_string(lines_.size());
        }
        if (store_.First() != First()) {
            return "first " + std::to_string(store_.First()) + ", model " + std::to_string(First());
        }
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Line& line = lines_[i];
            const LineNumber n = First() + i;
            const std::string where = "line " + std::to_string(n) + ": ";
            bytes += line.text.size();
            if (store_.Text(n) != line.text) {
                return where + "text \"" + std::string(store_.Text(n)) + "\", model \"" +
                       line.text + "\"";
            }
            if (store_.Flags(n) != line.flags) {
                return where + "flags";
            }
            const std::vector<StyleRun> runs = store_.StylesIn(n, 0, line.text.size());
            if (runs.empty() || runs[0].start != 0) {
                return where + "runs do not start at 0";
            }
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const std::size_t to = r + 1 < runs.size() ? runs[r + 1].start : line.text.size();
                if (to <= runs[r].start && !(r == 0 && line.text.empty())) {
                    return where + "an empty or backwards run";
                }
                for (std::size_t at = runs[r].start; at < to && at < line.text.size(); ++at) {
                    if (!(line.styles[at] == runs[r].style)) {
                        return where + "style at byte " + std::to_string(at);
                    }
                }
            }
            if (!line.text.empty()) {
                const std::size_t from = line.text.size() / 2;
                const std::vector<StyleRun> part = store_.StylesIn(n, from, from + 1);
                if (part.size() != 1 || part[0].start > from ||
                    !(part[0].style == line.styles[from])) {
                    return where + "StylesIn a stretch";
                }
            }
            std::vector<std::string> targets(line.text.size());
            std::size_t spanEnd = 0;
            for (const LinkSpan& span : store_.LinksIn(n, 0, line.text.size())) {
                if (span.start < spanEnd || span.end <= span.start || span.end > line.text.size()) {
                    return where + "link spans out of order";
                }
                spanEnd = span.end;
                for (std::size_t at = span.start; at < span.end; ++at) {
                    targets[at] = store_.LinkTarget(span.link);
                }
            }
            if (targets != line.targets) {
                return where + "links";
            }
            std::size_t units = 0;
            for (std::size_t at = 0; at < line.text.size(); ++at) {
                const auto c = static_cast<unsigned char>(line.text[at]);
                if ((c & 0xC0) != 0x80) {
                    if (at % 7 == 0 &&
                        (store_.Utf16Offset(n, at) != units || store_.ByteOffset(n, units) != at)) {
                        return where + "UTF-16 mapping at byte " + std::to_string(at);
                    }
                    units += c >= 0xF0 ? 2 : 1;
                }
            }
            if (store_.Utf16Length(n) != units ||
                store_.Utf16Offset(n, line.text.size()) != units) {
                return where + "UTF-16 length";
            }
        }
        if (store_.TextBytes() != bytes) {
            return "text bytes";
        }
        if (lines_.size() < 200) {
            std::string all;
            for (std::size_t i = 0; i < lines_.size(); ++i) {
                all += (i > 0 ? "\n" : "") + lines_[i].text;
            }
            if (store_.Text() != all) {
                return "the whole text";
            }
        }
        return {};
    }

private:
    LineNumber First() const { return first_; }

    void Trim() {
        while (maximum_ != 0 && lines_.size() > maximum_) {
            lines_.pop_front();
            ++first_;
        }
    }
    void Fail(const std::string& what) {
        if (failure_.empty()) {
            failure_ = what;
        }
    }
    std::uint32_t Next() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 8;
    }

    Line MakeLine(std::uint8_t flags) {
        static constexpr std::string_view kPieces[] = {
            "a", "b", "x", " ", "\t", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "z", "-"};
        Line line;
        line.flags = flags;
        std::size_t characters = b_[1] % 24;
        if (long_ && b_[1] > 250) {
            characters = 9000 + Next() % 9000;  // past a chunk's own-block bound
        }
        const bool ascii = b_[3] & 4;
        for (std::size_t i = 0; i < characters; ++i) {
            line.text += kPieces[Next() % (ascii ? 5 : 10)];
        }
        static const Style kStyles[] = {
            Style{}, Style{Color::Indexed(1), {}, true},
            Style{Color::Rgb(1, 2, 3), Color::Indexed(200)},
            Style{{}, Color::Rgb(250, 0, 9), false, true, true, true, true, true}};
        std::vector<std::size_t> starts;  // character starts
        for (std::size_t at = 0; at < line.text.size(); ++at) {
            if ((static_cast<unsigned char>(line.text[at]) & 0xC0) != 0x80) {
                starts.push_back(at);
            }
        }
        line.styles.assign(line.text.size(), Style{});
        line.targets.assign(line.text.size(), std::string());
        const std::size_t runs = b_[3] >> 4 & 3;
        if (runs > 0) {
            std::vector<std::size_t> at{0};
            for (std::size_t i = 1; i < runs && !starts.empty(); ++i) {
                at.push_back(starts[Next() % starts.size()]);
            }
            std::sort(at.begin(), at.end());
            at.erase(std::unique(at.begin(), at.end()), at.end());
            for (std::size_t i = 0; i < at.size(); ++i) {
                const Style& style = kStyles[Next() % 4];
                runs_.push_back(StyleRun{at[i], style});
                const std::size_t to = i + 1 < at.size() ? at[i + 1] : line.text.size();
                std::fill(line.styles.begin() + static_cast<std::ptrdiff_t>(at[i]),
                          line.styles.begin() + static_cast<std::ptrdiff_t>(to), style);
            }
        }
        pendingRuns_ = runs_;
        runs_.clear();
        pendingLinks_.clear();
        if ((b_[3] & 0xC0) == 0xC0 && starts.size() >= 2) {
            static const std::string kTargets[] = {"https://example.org/a", "file:///tmp/b.txt",
                                                   "https://example.org/\xC3\xA9"};
            std::size_t from = starts[Next() % (starts.size() - 1)];
            std::size_t to = line.text.size();
            for (std::size_t s : starts) {
                if (s > from) {
                    to = Next() % 2 ? s : to;
                }
            }
            const std::string& target = kTargets[Next() % 3];
            const LinkId id = store_.InternLink(target);
            if (id != 0) {
                line.links.push_back({from, to, target});
                std::fill(line.targets.begin() + static_cast<std::ptrdiff_t>(from),
                          line.targets.begin() + static_cast<std::ptrdiff_t>(to), target);
                pendingLinks_.push_back(LinkSpan{from, to, id});
            }
        }
        return line;
    }
    std::vector<StyleRun> Runs(const Line&) const { return pendingRuns_; }
    std::vector<LinkSpan> Links(const Line&) const { return pendingLinks_; }

    LineStore store_;
    std::deque<Line> lines_;
    LineNumber first_ = 0;
    LineNumber end_ = 0;
    std::size_t maximum_ = 0;
    bool long_ = false;
    unsigned b_[8] = {};  // unsigned, so that arithmetic on them stays unsigned
    std::uint32_t seed_ = 0;
    std::vector<StyleRun> runs_, pendingRuns_;
    std::vector<LinkSpan> pendingLinks_;
    std::string failure_;
};

}  // namespace IoPane::pane
