// SPDX-License-Identifier: MIT
#include "platform/forms/internal/TextSearch.h"

#include <re2/re2.h>

#include <QChar>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ArgumentException.h"

namespace IoPane::platform::forms {
namespace {

using Clock = std::chrono::steady_clock;

struct Decoded {
    char32_t point;
    std::size_t bytes;
};

// One UTF-8 sequence at s[i]; an ill-formed byte is U+FFFD on its own.
Decoded DecodeAt(const unsigned char* s, std::size_t n, std::size_t i) {
    const unsigned lead = s[i];
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1FU, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0FU, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07U, least = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (i + length > n) {
        return {0xFFFD, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned next = s[i + k];
        if ((next & 0xC0U) != 0x80U) {
            return {0xFFFD, 1};
        }
        point = (point << 6) | (next & 0x3FU);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return {0xFFFD, 1};
    }
    return {point, length};
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool IsContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The first character boundary at or after `at`.
std::size_t Boundary(std::string_view text, std::size_t at) {
    while (at < text.size() && IsContinuation(text[at])) {
        ++at;
    }
    return at;
}

// Where the line holding text[at] ends: its '\n', or the text's end. A
// match most often ends near its line's end, where a loop is quicker than memchr.
std::size_t LineEndFrom(std::string_view text, std::size_t at) {
    const std::size_t near = std::min(text.size(), at + 16);
    for (; at < near; ++at) {
        if (text[at] == '\n') {
            return at;
        }
    }
    const void* newline =
        at < text.size() ? std::memchr(text.data() + at, '\n', text.size() - at) : nullptr;
    return newline != nullptr
               ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data())
               : text.size();
}

// Letters, digits and the underscore, in any script.
bool IsWordChar(char32_t c) {
    if (c < 0x80) {
        return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z');
    }
    return QChar::isLetterOrNumber(c);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matching calls between two looks at the clock: a look costs about as much
// as a short call.
constexpr int kCallsBetweenClocks = 64;

// Less than this is not worth another thread's wake-up.
constexpr std::size_t kLeastPieceBytes = std::size_t{8} * 1024;

// How long one piece of a parallel round may take at most, past the caller's deadline.
constexpr std::chrono::milliseconds kPieceBudget{1};

// A round's pieces get smaller as it goes, each a share of what is left, so
// that the threads finish together: no piece holds up the others long.
constexpr std::size_t kShares = 2;
constexpr std::size_t kLeastShareBytes = std::size_t{4} * 1024;

// How long a helper stays awake for more work once it has none.
constexpr std::chrono::microseconds kLinger{200};

// Whether the pattern means the same matched against many lines at once,
// in multi-line mode, as against each line alone: \A and \z and inline
// changes of the multi-line mode say no. Conservative: what it does not know
// says no, and a character class is not told apart.
bool MeansTheSameOverManyLines(std::string_view pattern) {
    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < n) {
            const char escaped = pattern[i + 1];
            if (escaped == 'A' || escaped == 'z') {
                return false;
            }
            if (escaped == 'Q') {
                const std::size_t end = pattern.find("\\E", i + 2);
                if (end == std::string_view::npos) {
                    return true;  // literal to the end
                }
                i = end + 1;
                continue;
            }
            ++i;
            continue;
        }
        if (c != '(' || i + 2 >= n || pattern[i + 1] != '?') {
            continue;
        }
        for (std::size_t k = i + 2; k < n && pattern[k] != ')' && pattern[k] != ':'; ++k) {
            if (pattern[k] == 'm') {
                return false;
            }
        }
    }
    return true;
}

// Whether a \Q is left open at the pattern's end, so that what follows it
// must close it first.
bool EndsQuoted(std::string_view pattern) {
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '\\') {
            continue;
        }
        if (quoted) {
            quoted = pattern[i + 1] != 'E';
            i += quoted ? 0 : 1;
        } else {
            quoted = pattern[i + 1] == 'Q';
            ++i;
        }
    }
    return quoted;
}

RE2::Options MatchOptions(bool matchCase) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(matchCase);
    // No class, dot or escape matches a line end: a match stays in its line
    // even when many lines are matched at once.
    options.set_never_nl(true);
    return options;
}

// Characters, not bytes, before `bytes` in the pattern.
std::size_t CharactersIn(std::string_view text, std::size_t bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        count += IsContinuation(text[i]) ? 0U : 1U;
    }
    return count;
}

// RE2's complaint as a sentence a user of the find bar reads, with what a
// linear-time engine cannot do said as such.
std::string Complaint(const RE2& regex, std::string_view pattern) {
    const std::string& arg = regex.error_arg();
    const auto starts = [&](std::string_view prefix) { return arg.rfind(prefix, 0) == 0; };
    // The character after the complaint's text where the pattern first has it.
    const std::size_t found = arg.empty() ? std::string_view::npos : pattern.find(arg);
    const char after = found != std::string_view::npos && found + arg.size() < pattern.size()
                           ? pattern[found + arg.size()]
                           : '\0';
    std::string what;
    switch (regex.error_code()) {
        case RE2::ErrorMissingParen:
            return "Invalid pattern: missing closing parenthesis at offset " +
                   std::to_string(CharactersIn(pattern, pattern.size()));
        case RE2::ErrorUnexpectedParen:
            what = "unmatched closing parenthesis";
            break;
        case RE2::ErrorMissingBracket:
            what = "missing ] for character class";
            break;
        case RE2::ErrorBadEscape:
            if (arg.size() == 2 && arg[1] >= '1' && arg[1] <= '9') {
                what = "back-references such as \\1 are not supported";
            } else if (arg == "\\k" || arg == "\\g") {
                what = "back-references such as \\k<name> are not supported";
            } else if (arg == "\\Z") {
                what = "\\Z is not supported (use $ or \\z)";
            } else if (arg == "\\G" || arg == "\\K") {
                what = arg + " is not supported";
            } else {
                what = "invalid escape sequence " + arg;
            }
            break;
        case RE2::ErrorBadPerlOp:
            if (arg == "(?=" || arg == "(?!" || arg == "(?<=" || arg == "(?<!" ||
                (arg == "(?<" && (after == '=' || after == '!'))) {
                what = "look-around such as (?=\u2026) is not supported";
            } else if (starts("(?<")) {
                what = "named groups are written (?P<name>\u2026)";
            } else if (arg == "(?>") {
                what = "atomic groups such as (?>\u2026) are not supported";
            } else if (starts("(?(")) {
                what = "conditionals such as (?(1)\u2026) are not supported";
            } else if (starts("(?R") || (arg.size() > 2 && arg[2] >= '0' && arg[2] <= '9')) {
                what = "recursion such as (?R) is not supported";
            } else {
                what = "unknown group " + arg;
            }
            break;
        case RE2::ErrorRepeatOp:
            if (!arg.empty() && arg.back() == '+') {
                what = "possessive quantifiers such as a++ are not supported";
            } else {
                what = "bad repetition operator " + arg;
            }
            break;
        case RE2::ErrorRepeatArgument:
            if (found > 0 && found != std::string_view::npos && pattern[found - 1] == '(') {
                what = "verbs such as (*UTF) are not supported";
            } else {
                what = "nothing to repeat before " + arg;
            }
            break;
        case RE2::ErrorRepeatSize:
            what = "bad repetition count " + arg + " (at most 1000)";
            break;
        case RE2::ErrorBadCharRange:
            what = "invalid character class or range " + arg;
            break;
        case RE2::ErrorBadCharClass:
            what = "invalid character class " + arg;
            break;
        case RE2::ErrorPatternTooLarge:
            return "Invalid pattern: too large";
        default:
            return "Invalid pattern: " + regex.error();
    }
    if (found == std::string_view::npos) {
        return "Invalid pattern: " + what;
    }
    return "Invalid pattern: " + what + " at offset " +
           std::to_string(CharactersIn(pattern, found));
}

std::vector<std::size_t> FailureTable(const std::u32string& points) {
    std::vector<std::size_t> table(points.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        while (k > 0 && points[i] != points[k]) {
            k = table[k - 1];
        }
        if (points[i] == points[k]) {
            ++k;
        }
        table[i] = k;
    }
    return table;
}

// The fewest bytes a match of an RE2 pattern takes (a character counts one,
// as \C does), read the way RE2's parser reads it. Whatever is not understood
// makes the answer 0, so that it is never more than the truth: a search
// trusts it to skip text.
class Shortest {
public:
    explicit Shortest(std::string_view pattern) : p_(pattern) {}

    std::size_t Get() {
        const std::size_t n = Alternation();
        return failed_ || i_ != p_.size() ? 0 : n;
    }

private:
    // An item with what a quantifier after it repeats: the last character of
    // a \Q run, all of anything else.
    struct Item {
        std::size_t fixed = 0;
        std::size_t repeated = 0;
        bool repeatable = true;  // a quantifier after (?i) or \Q\E repeats what came before
    };

    static constexpr std::size_t kMost = std::size_t{1} << 40;  // saturated, never overflowing
    static constexpr int kDeepest = 1000;                       // RE2's own nesting limit

    static std::size_t Add(std::size_t a, std::size_t b) { return std::min(kMost, a + b); }
    static std::size_t Times(std::size_t a, std::size_t b) {
        return a == 0 || b == 0 ? 0 : (a > kMost / b ? kMost : std::min(kMost, a * b));
    }

    bool At(char c) const { return i_ < p_.size() && p_[i_] == c; }
    bool Fail() {
        failed_ = true;
        return false;
    }

    std::size_t Alternation() {
        std::size_t fewest = Concatenation();
        while (!failed_ && At('|')) {
            ++i_;
            fewest = std::min(fewest, Concatenation());
        }
        return fewest;
    }

    std::size_t Concatenation() {
        std::size_t total = 0;
        while (!failed_ && i_ < p_.size() && !At('|') && !At(')')) {
            Item item = Atom();
            std::size_t count = 1;
            while (!failed_ && Quantifier(count)) {
                if (!item.repeatable) {
                    Fail();
                }
            }
            total = Add(total, Add(item.fixed, Times(item.repeated, count)));
        }
        return total;
    }

    // A quantifier at i_, its least count multiplied into `count`.
    bool Quantifier(std::size_t& count) {
        if (At('*') || At('?')) {
            count = 0;
            ++i_;
        } else if (At('+')) {
            ++i_;
        } else if (const std::optional<std::size_t> least = Repetition()) {
            count = Times(count, *least);
        } else {
            return false;
        }
        if (At('?')) {
            ++i_;  // not greedy: the same count
        }
        return true;
    }

    // {n}, {n,} or {n,m} at i_, as RE2 takes it (no leading zeros);
    // anything else there is a literal '{'.
    std::optional<std::size_t> Repetition() {
        std::size_t k = i_;
        if (!At('{')) {
            return std::nullopt;
        }
        ++k;
        const auto number = [&]() -> std::optional<std::size_t> {
            const std::size_t first = k;
            std::size_t value = 0;
            while (k < p_.size() && p_[k] >= '0' && p_[k] <= '9') {
                value = std::min(kMost, value * 10 + static_cast<std::size_t>(p_[k] - '0'));
                ++k;
            }
            if (k == first || (p_[first] == '0' && k - first > 1)) {
                return std::nullopt;
            }
            return value;
        };
        const std::optional<std::size_t> least = number();
        if (!least || k >= p_.size()) {
            return std::nullopt;
        }
        if (p_[k] == ',') {
            ++k;
            if (k < p_.size() && p_[k] != '}' && !number()) {
                return std::nullopt;
            }
        }
        if (k >= p_.size() || p_[k] != '}') {
            return std::nullopt;
        }
        i_ = k + 1;
        return least;
    }

    void SkipCharacter() {
        ++i_;
        while (i_ < p_.size() && IsContinuation(p_[i_])) {
            ++i_;
        }
    }

    // Past the '}' of a braced name or number; false without one.
    bool SkipBraced() {
        const std::size_t close = p_.find('}', i_);
        if (close == std::string_view::npos) {
            return Fail();
        }
        i_ = close + 1;
        return true;
    }

    Item Atom() {
        if (At('(')) {
            return Group();
        }
        if (At('[')) {
            Class();
            return {0, 1};
        }
        if (At('.')) {
            ++i_;
            return {0, 1};
        }
        if (At('^') || At('$')) {
            ++i_;
            return {0, 0};
        }
        if (At('\\')) {
            return Escape();
        }
        if (At('*') || At('+') || At('?')) {
            Fail();
            return {};
        }
        if (At('{')) {
            if (Repetition()) {
                Fail();  // repeats nothing: not a pattern RE2 takes
                return {};
            }
        }
        SkipCharacter();
        return {0, 1};
    }

    Item Group() {
        ++i_;  // '('
        if (At('?')) {
            ++i_;
            if (At('P') || At('<')) {
                const std::size_t close = p_.find('>', i_);
                if (close == std::string_view::npos) {
                    Fail();
                    return {};
                }
                i_ = close + 1;
            } else {
                while (i_ < p_.size() &&
                       std::string_view("imsU-").find(p_[i_]) != std::string_view::npos) {
                    ++i_;
                }
                if (At(')')) {
                    ++i_;
                    return {0, 0, false};  // flags for what follows, no group
                }
                if (!At(':')) {
                    Fail();
                    return {};
                }
                ++i_;
            }
        }
        if (++depth_ > kDeepest) {
            Fail();
            return {};
        }
        const std::size_t inside = Alternation();
        --depth_;
        if (!At(')')) {
            Fail();
            return {};
        }
        ++i_;
        return {0, inside};
    }

    // [...], with what RE2 reads inside it: ']' first is itself, [:name:]
    // runs to the first ":]", escapes as outside.
    void Class() {
        ++i_;  // '['
        if (At('^')) {
            ++i_;
        }
        bool first = true;
        while (!failed_) {
            if (i_ >= p_.size()) {
                Fail();
                return;
            }
            if (At(']') && !first) {
                ++i_;
                return;
            }
            first = false;
            if (p_.substr(i_).size() > 2 && p_.substr(i_, 2) == "[:") {
                const std::size_t close = p_.find(":]", i_ + 2);
                if (close != std::string_view::npos) {
                    i_ = close + 2;
                    continue;
                }
            }
            if (At('\\')) {
                EscapeBody(true);
            } else {
                SkipCharacter();
            }
        }
    }

    Item Escape() {
        if (i_ + 1 >= p_.size()) {
            Fail();
            return {};
        }
        const char c = p_[i_ + 1];
        if (c == 'b' || c == 'B' || c == 'A' || c == 'z') {
            i_ += 2;
            return {0, 0};
        }
        if (c == 'Q') {
            i_ += 2;
            const std::size_t end = std::min(p_.find("\\E", i_), p_.size());
            std::size_t characters = 0;
            while (i_ < end) {
                SkipCharacter();
                ++characters;
            }
            i_ = std::min(p_.size(), end + 2);
            if (characters == 0) {
                return {0, 0, false};
            }
            return {characters - 1, 1};
        }
        EscapeBody(false);
        return {0, 1};
    }

    // One escaped character, class or byte at i_ (its backslash).
    void EscapeBody(bool inClass) {
        if (i_ + 1 >= p_.size()) {
            Fail();
            return;
        }
        const char c = p_[i_ + 1];
        i_ += 2;
        if (c == 'p' || c == 'P') {
            if (At('{')) {
                SkipBraced();
            } else if (i_ < p_.size()) {
                SkipCharacter();
            } else {
                Fail();
            }
        } else if (c == 'x') {
            if (At('{')) {
                SkipBraced();
            } else if (i_ + 2 <= p_.size()) {
                i_ += 2;
            } else {
                Fail();
            }
        } else if (c >= '0' && c <= '7') {
            for (int more = 0; more < 2 && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7';
                 ++more) {
                ++i_;
            }
        } else if (c == 'Q' || c == 'E' || static_cast<unsigned char>(c) >= 0x80 ||
                   (inClass && (c == 'b' || c == 'B' || c == 'A' || c == 'z' || c == 'C'))) {
            Fail();
        }
        // Anything else is one character or byte: \d, \n, \C, an escaped sign.
    }

    std::string_view p_;
    std::size_t i_ = 0;
    int depth_ = 0;
    bool failed_ = false;
};

}  // namespace

std::size_t ShortestMatch(std::string_view pattern) {
    return Shortest(pattern).Get();
}

struct TextSearch::Matcher {
    std::unique_ptr<RE2> regex;
    std::unique_ptr<RE2> led;  // whole words only
};

// Whole lines of a parallel round, and what was found in them. Each on a
// cache line of its own: threads append to neighbouring pieces at once.
struct alignas(64) TextSearch::Piece {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t stop = 0;  // where its search stopped: `end` unless cut short
    std::vector<TextMatch> found;
};

TextSearch::TextSearch(std::string_view pattern, FindOptions options)
    : pattern_(pattern), options_(options) {
    if (pattern.empty()) {
        findsNothing_ = true;
        return;
    }
    if (!options.regularExpression) {
        findsNothing_ = pattern.find('\n') != std::string_view::npos;
        asciiPattern_ = std::all_of(pattern.begin(), pattern.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        folded_.resize(pattern.size());
        std::transform(pattern.begin(), pattern.end(), folded_.begin(), LowerAscii);
        foldsFromBeyondAscii_ = folded_.find_first_of("sk") != std::string::npos;
        for (std::size_t i = 0; i < pattern.size();) {
            const Decoded d = DecodeAt(Bytes(pattern), pattern.size(), i);
            foldedPoints_ += QChar::toCaseFolded(d.point);
            i += d.bytes;
        }
        failure_ = FailureTable(foldedPoints_);
        return;
    }

    byLine_ = !MeansTheSameOverManyLines(pattern);
    // A word's ends are characters that are no part of one, or the line's
    // ends; they are matched, and the word is the group between them.
    const std::string close = EndsQuoted(pattern) ? "\\E" : "";
    const std::string body = "(" + std::string(pattern) + close + ")";
    const std::string after = "(?:[^\\p{L}\\p{N}_]|$)";
    if (options.wholeWord) {
        compiled_ = "(?m)(?:^|[^\\p{L}\\p{N}_])" + body + after;
        led_ = "(?m)[^\\p{L}\\p{N}_]" + body + after;
    } else {
        compiled_ = "(?m)" + std::string(pattern);
    }
    auto first = std::make_unique<Matcher>();
    Compile(*first);
    if (!first->regex->ok() || (first->led && !first->led->ok())) {
        // Said of the pattern as the user wrote it, not as it is matched.
        const RE2 check(pattern, MatchOptions(options.matchCase));
        error_ = Complaint(check.ok() ? *first->regex : check, pattern);
        findsNothing_ = true;
        return;
    }
    matchers_.push_back(std::move(first));
    shortest_ = ShortestMatch(pattern);
}

TextSearch::~TextSearch() = default;

void TextSearch::Compile(Matcher& m) const {
    m.regex = std::make_unique<RE2>(compiled_, MatchOptions(options_.matchCase));
    if (!led_.empty()) {
        m.led = std::make_unique<RE2>(led_, MatchOptions(options_.matchCase));
    }
}

bool TextSearch::NextIn(const Matcher& m, std::string_view subject, std::size_t from,
                        std::size_t until, bool anchored, TextMatch* got) const {
    const re2::StringPiece input(subject.data(), subject.size());
    re2::StringPiece groups[2];
    const RE2::Anchor anchor = anchored ? RE2::ANCHOR_START : RE2::UNANCHORED;
    const auto take = [&](const re2::StringPiece& group) {
        if (got != nullptr) {
            *got = {static_cast<std::size_t>(group.data() - subject.data()), group.size()};
        }
        return true;
    };
    if (!options_.wholeWord) {
        const int wanted = got != nullptr ? 1 : 0;
        return m.regex->Match(input, from, until, anchor, groups, wanted) && take(groups[0]);
    }
    const int wanted = got != nullptr ? 2 : 0;
    // The character before `from` may be the one that ends the word before.
    std::size_t start = from;
    if (from > 0 && subject[from - 1] != '\n') {
        start = from - 1;
        while (start > 0 && from - start < 4 && IsContinuation(subject[start])) {
            --start;
        }
        if (start == 0 || subject[start - 1] == '\n') {
            // At a line start the ^ comes first and would give a word that
            // starts before `from`: the one led by that character is tried
            // on its own, and otherwise the search starts at `from`.
            if (m.led->Match(input, start, until, RE2::ANCHOR_START, groups, wanted)) {
                return take(groups[1]);
            }
            if (anchored) {
                return false;
            }
            start = from;
        }
    }
    return m.regex->Match(input, start, until, anchor, groups, wanted) && take(groups[1]);
}

void TextSearch::SetMostThreads(int threads) {
    if (threads < 1 || threads > kMostThreads) {
        throw platform::ArgumentOutOfRangeException(
            "threads", "TextSearch::SetMostThreads: " + std::to_string(threads) +
                           " is not from 1 to " + std::to_string(kMostThreads));
    }
    mostThreads_ = threads;
}

std::size_t TextSearch::FindAll(std::string_view text, std::size_t from, std::size_t to,
                                std::vector<TextMatch>& found, Deadline deadline) {
    if (from > to || to > text.size()) {
        throw platform::ArgumentOutOfRangeException(
            "from", "TextSearch::FindAll: the range [" + std::to_string(from) + ", " +
                        std::to_string(to) + ") is not inside a text of " +
                        std::to_string(text.size()) + " bytes");
    }
    if (findsNothing_) {
        return to;
    }
    from = Boundary(text, from);
    // An empty match may still sit at the very end of an open last line.
    const bool openEnd = from == to && to == text.size() && to > 0 && text[to - 1] != '\n';
    if (from >= to && !(openEnd && options_.regularExpression)) {
        return to;
    }
    return options_.regularExpression ? Regex(text, from, to, found, deadline)
                                      : Literal(text, from, to, found, deadline);
}

bool TextSearch::WholeWordAt(std::string_view text, std::size_t start, std::size_t end) const {
    if (start > 0) {
        std::size_t lead = start - 1;
        while (lead > 0 && start - lead < 4 && IsContinuation(text[lead])) {
            --lead;
        }
        if (IsWordChar(DecodeAt(Bytes(text), start, lead).point)) {
            return false;
        }
    }
    return end >= text.size() || !IsWordChar(DecodeAt(Bytes(text), text.size(), end).point);
}

std::size_t TextSearch::Literal(std::string_view text, std::size_t from, std::size_t to,
                                std::vector<TextMatch>& found, Deadline deadline) const {
    // A match starting in a piece may reach beyond it by its own length.
    const std::size_t reach = options_.matchCase || asciiPattern_
                                  ? pattern_.size()
                                  : foldedPoints_.size() * 4;  // at most 4 bytes a character
    std::size_t position = from;
    while (position < to) {
        const std::size_t end = Boundary(text, std::min(to, position + kSliceBytes));
        const std::size_t limit = std::min(to, end + reach);
        std::size_t resume = end;
        if (options_.matchCase) {
            LiteralPiece(text, position, end, limit, found, resume);
        } else {
            const std::string_view piece = text.substr(position, limit - position);
            // ſ and K fold to s and k: only then does ASCII text not tell it all.
            const bool beyond = !asciiPattern_ || (foldsFromBeyondAscii_ &&
                                                   (piece.find("\xC5\xBF") != piece.npos ||
                                                    piece.find("\xE2\x84\xAA") != piece.npos));
            if (beyond) {
                FoldedPiece(text, position, end, limit, found, resume);
            } else {
                LiteralPiece(text, position, end, limit, found, resume);
            }
        }
        position = resume;
        if (Clock::now() >= deadline) {
            break;
        }
    }
    return std::min(position, to);
}

void TextSearch::LiteralPiece(std::string_view text, std::size_t from, std::size_t end,
                              std::size_t limit, std::vector<TextMatch>& found,
                              std::size_t& resume) const {
    const std::size_t length = pattern_.size();
    const char* base = text.data();
    if (options_.matchCase) {
        std::size_t p = from;
        while (p < end && limit - p >= length) {
            const void* hit = memmem(base + p, limit - p, pattern_.data(), length);
            if (hit == nullptr) {
                return;
            }
            const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            if (at >= end) {
                return;
            }
            if (options_.wholeWord && !WholeWordAt(text, at, at + length)) {
                p = at + 1;
                continue;
            }
            found.push_back({at, length});
            p = at + length;
            resume = std::max(resume, p);
        }
        return;
    }
    // ASCII folding: the first character in either case, by memchr, then the rest.
    const char first = folded_[0];
    const char other = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const char* lower = nullptr;
    const char* upper = nullptr;
    std::size_t p = from;
    while (p < end) {
        if (lower == nullptr || lower < base + p) {
            lower = static_cast<const char*>(std::memchr(base + p, first, end - p));
            if (lower == nullptr) {
                lower = base + end;
            }
        }
        if (other == first) {
            upper = base + end;
        } else if (upper == nullptr || upper < base + p) {
            upper = static_cast<const char*>(std::memchr(base + p, other, end - p));
            if (upper == nullptr) {
                upper = base + end;
            }
        }
        const auto at = static_cast<std::size_t>(std::min(lower, upper) - base);
        if (at >= end) {
            return;
        }
        bool same = at + length <= limit;
        for (std::size_t k = 1; same && k < length; ++k) {
            same = LowerAscii(base[at + k]) == folded_[k];
        }
        if (!same || (options_.wholeWord && !WholeWordAt(text, at, at + length))) {
            p = at + 1;
            continue;
        }
        found.push_back({at, length});
        p = at + length;
        resume = std::max(resume, p);
    }
}

void TextSearch::FoldedPiece(std::string_view text, std::size_t from, std::size_t end,
                             std::size_t limit, std::vector<TextMatch>& found,
                             std::size_t& resume) const {
    // Knuth-Morris-Pratt over the folded characters: linear in the piece,
    // whatever the pattern. `starts` keeps where the last few characters
    // began, as a ring as long as the pattern.
    const std::size_t m = foldedPoints_.size();
    std::vector<std::size_t> starts(m + 1);
    std::size_t matched = 0;
    std::size_t count = 0;  // characters read
    std::size_t i = from;
    while (i < limit) {
        const Decoded d = DecodeAt(Bytes(text), limit, i);
        starts[count % (m + 1)] = i;
        ++count;
        const char32_t c = QChar::toCaseFolded(d.point);
        i += d.bytes;
        while (matched > 0 && c != foldedPoints_[matched]) {
            matched = failure_[matched - 1];
        }
        if (c == foldedPoints_[matched]) {
            ++matched;
        }
        if (matched < m) {
            continue;
        }
        const std::size_t start = starts[(count - m) % (m + 1)];
        if (start >= end) {
            return;
        }
        if (options_.wholeWord && !WholeWordAt(text, start, i)) {
            matched = failure_[m - 1];
            continue;
        }
        found.push_back({start, i - start});
        resume = std::max(resume, i);
        matched = 0;  // no overlap: the next match starts after this one
    }
}

namespace {

// Threads that take pieces of a search while the caller does one itself; the
// caller waits for all of them. Started on first use, for the process.
class Helpers {
public:
    static Helpers& Get() {
        static Helpers helpers;
        return helpers;
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    // Runs jobs[1…] on the helpers and jobs[0] here; returns when all are
    // done, passing on the first exception any of them threw. Jobs that no
    // helper has started by the time jobs[0] is done are not run: a helper
    // can take tens of microseconds to wake, and the jobs share their work.
    void Run(const std::vector<std::function<void()>>& jobs) {
        std::exception_ptr failure;
        std::size_t left = jobs.size() - 1;
        {
            const std::lock_guard hold(lock_);
            while (threads_.size() < jobs.size() - 1) {
                threads_.emplace_back([this] { Serve(); });
            }
            for (std::size_t i = 1; i < jobs.size(); ++i) {
                waiting_.push_back({&jobs, [&, i] {
                                        std::exception_ptr thrown;
                                        try {
                                            jobs[i]();
                                        } catch (...) {
                                            thrown = std::current_exception();
                                        }
                                        const std::lock_guard done(lock_);
                                        if (thrown && !failure) {
                                            failure = thrown;
                                        }
                                        if (--left == 0) {
                                            finished_.notify_all();
                                        }
                                    }});
            }
            queued_.store(waiting_.size(), std::memory_order_relaxed);
        }
        work_.notify_all();
        try {
            jobs[0]();
        } catch (...) {
            const std::lock_guard done(lock_);
            if (!failure) {
                failure = std::current_exception();
            }
        }
        std::unique_lock hold(lock_);
        left -= static_cast<std::size_t>(
            std::erase_if(waiting_, [&](const Queued& queued) { return queued.owner == &jobs; }));
        queued_.store(waiting_.size(), std::memory_order_relaxed);
        finished_.wait(hold, [&] { return left == 0; });
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

private:
    Helpers() = default;
    ~Helpers() {
        {
            const std::lock_guard hold(lock_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    void Serve() {
        std::unique_lock hold(lock_);
        for (;;) {
            if (waiting_.empty() && !stopping_) {
                // Awake a little longer: the next round of a search (its next
                // slice) usually comes sooner than a sleeping thread wakes.
                hold.unlock();
                const auto until = Clock::now() + kLinger;
                while (queued_.load(std::memory_order_relaxed) == 0 && Clock::now() < until) {
                    std::this_thread::yield();
                }
                hold.lock();
            }
            work_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) {
                return;
            }
            const std::function<void()> job = std::move(waiting_.front().job);
            waiting_.pop_front();
            queued_.store(waiting_.size(), std::memory_order_relaxed);
            hold.unlock();
            job();
            hold.lock();
        }
    }

    struct Queued {
        const void* owner;  // the Run that queued it
        std::function<void()> job;
    };

    std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<Queued> waiting_;
    std::atomic<std::size_t> queued_{0};  // waiting_.size(), for a lingering helper to watch
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace

std::size_t TextSearch::Regex(std::string_view text, std::size_t from, std::size_t to,
                              std::vector<TextMatch>& found, Deadline deadline) {
    const char* base = text.data();
    const auto threads =
        static_cast<std::size_t>(std::clamp(QThread::idealThreadCount(), 1, mostThreads_));
    std::size_t position = from;
    std::vector<std::function<void()>> jobs;
    for (;;) {
        // Pieces of whole lines, taken in turn by whichever thread is free:
        // the threads finish together however unevenly the lines cost, and
        // a helper that wakes late takes less. Small enough for several
        // each, a slice at most. Once the deadline has passed a round takes
        // at most a slice for each thread.
        const std::size_t roundEnd = std::min(to, position + threads * kSliceBytes);
        std::mutex lock;
        std::size_t next = position;
        std::size_t taken = 0;
        bool cut = false;
        // The next piece, or none: the range or the round is done, a piece
        // was cut short, or a line longer than a slice comes next.
        const auto take = [&]() -> Piece* {
            const std::lock_guard hold(lock);
            const std::size_t limit = Clock::now() < deadline ? to : roundEnd;
            if (cut || next >= limit) {
                return nullptr;
            }
            const std::size_t share =
                std::clamp((limit - next) / (threads * kShares), kLeastShareBytes, kSliceBytes);
            const std::size_t most = std::min(limit, next + share);
            std::size_t end = most;
            if (most < to) {
                const void* last = memrchr(base + next, '\n', most - next);
                if (last == nullptr) {
                    // A line longer than the share: whole, if no longer than a slice.
                    const std::size_t reach = std::min(to, next + kSliceBytes);
                    last = most < reach ? std::memchr(base + most, '\n', reach - most) : nullptr;
                    if (last == nullptr) {
                        return nullptr;
                    }
                }
                end = static_cast<std::size_t>(static_cast<const char*>(last) - base) + 1;
            }
            if (taken == pieces_.size()) {
                pieces_.push_back(std::make_unique<Piece>());
            }
            Piece& piece = *pieces_[taken++];
            piece.start = next;
            piece.end = end;
            piece.stop = end;
            piece.found.clear();
            next = end;
            return &piece;
        };
        if (threads < 2 || to - position <= kLeastPieceBytes) {
            return SerialRegex(*matchers_[0], text, position, to, found, deadline);
        }
        Piece* first = take();
        if (first == nullptr) {
            // A long line: matched here in windows, and what follows in pieces again.
            const void* newline = std::memchr(base + position, '\n', to - position);
            const std::size_t lineEnd =
                newline != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(newline) - base) + 1
                    : to;
            position = SerialRegex(*matchers_[0], text, position, lineEnd, found, deadline);
            if (position < lineEnd || position >= to || Clock::now() >= deadline) {
                return std::min(position, to);
            }
            continue;
        }
        // Another thread's matcher is compiled by that thread, beside the others.
        while (matchers_.size() < threads) {
            matchers_.push_back(std::make_unique<Matcher>());
        }
        // A piece runs to its end, unless matching costs far more than usual
        // (a large pattern's automaton is built anew): then it stops, and so
        // does the round, at that point.
        const Deadline pieceDeadline = std::max(deadline, Clock::now() + kPieceBudget);
        jobs.clear();
        for (std::size_t i = 0; i < threads; ++i) {
            jobs.emplace_back([&, i, piece = i == 0 ? first : nullptr]() mutable {
                Matcher& m = *matchers_[i];
                for (piece = piece != nullptr ? piece : take(); piece != nullptr; piece = take()) {
                    if (!m.regex) {
                        Compile(m);
                    }
                    piece->stop =
                        SerialRegex(m, text, piece->start, piece->end, piece->found, pieceDeadline);
                    if (piece->stop < piece->end) {
                        const std::lock_guard hold(lock);
                        cut = true;
                    }
                }
            });
        }
        Helpers::Get().Run(jobs);
        // In order, up to the first piece the deadline cut short: the pieces
        // after it are searched again from there.
        position = next;
        for (std::size_t i = 0; i < taken; ++i) {
            const Piece& piece = *pieces_[i];
            found.insert(found.end(), piece.found.begin(), piece.found.end());
            if (piece.stop < piece.end) {
                position = piece.stop;
                break;
            }
        }
        if (position >= to || Clock::now() >= deadline) {
            return std::min(position, to);
        }
    }
}

std::size_t TextSearch::SerialRegex(Matcher& m, std::string_view text, std::size_t from,
                                    std::size_t to, std::vector<TextMatch>& found,
                                    Deadline deadline) const {
    const char* base = text.data();
    std::size_t position = from;
    do {
        // The line's start, if near enough to see; its end, if near enough to reach.
        const std::size_t back = std::min(position, kLookBehindBytes);
        const void* before = back > 0 ? memrchr(base + position - back, '\n', back) : nullptr;
        std::optional<std::size_t> lineStart;
        if (before != nullptr) {
            lineStart = static_cast<std::size_t>(static_cast<const char*>(before) - base) + 1;
        } else if (position == back) {
            lineStart = 0;
        }
        const std::size_t reach = std::min(to, position + kLongLineBytes);
        const void* after = std::memchr(base + position, '\n', reach - position);
        std::size_t lineEnd = to;
        if (after != nullptr) {
            lineEnd = static_cast<std::size_t>(static_cast<const char*>(after) - base) + 1;
        } else if (reach < to) {
            lineStart.reset();  // the line goes on beyond reach
        }
        if (!lineStart || lineEnd - *lineStart > kLongLineBytes) {
            position = RegexWindow(m, text, position, to, found, deadline);
        } else {
            // Whole lines, up to a slice's worth.
            std::size_t end = lineEnd;
            const std::size_t most = std::min(to, *lineStart + kSliceBytes);
            if (most > end) {
                const void* last = most == to ? nullptr : memrchr(base + end, '\n', most - end);
                end = last != nullptr
                          ? static_cast<std::size_t>(static_cast<const char*>(last) - base) + 1
                          : (most == to ? to : end);
            }
            position = RegexLines(m, text, *lineStart, position, end, found, deadline);
        }
    } while (position < to && Clock::now() < deadline);
    return std::min(position, to);
}

std::size_t TextSearch::RegexLines(Matcher& m, std::string_view text, std::size_t start,
                                   std::size_t from, std::size_t end, std::vector<TextMatch>& found,
                                   Deadline deadline) const {
    const std::string_view subject = text.substr(start, end - start);
    const std::size_t size = subject.size();
    // After a final line end comes no line: nothing may start there.
    const bool closed = size > 0 && subject[size - 1] == '\n';
    const std::size_t stop = closed ? size - 1 : size;
    const auto lineStartOf = [&](std::size_t at) -> std::size_t {
        const void* newline = at > 0 ? memrchr(subject.data(), '\n', at) : nullptr;
        return newline != nullptr
                   ? static_cast<std::size_t>(static_cast<const char*>(newline) - subject.data()) +
                         1
                   : 0;
    };
    // The matches of one line alone, from `offset` in it on.
    const auto inLine = [&](std::size_t lineStart, std::size_t offset) {
        const void* newline = std::memchr(subject.data() + lineStart, '\n', size - lineStart);
        const std::size_t lineEnd =
            newline != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(newline) - subject.data())
                : size;
        const std::string_view line = subject.substr(lineStart, lineEnd - lineStart);
        TextMatch got;
        while (offset <= line.size() && NextIn(m, line, offset, line.size(), false, &got)) {
            found.push_back({start + lineStart + got.offset, got.length});
            const std::size_t e = got.offset + got.length;
            offset = got.length == 0 ? Boundary(line, e + 1) : e;
        }
        return lineEnd;
    };

    std::size_t offset = from - start;
    if (byLine_) {
        std::size_t lineStart = lineStartOf(offset);
        while (lineStart <= stop) {
            const std::size_t lineEnd = inLine(lineStart, std::max(offset, lineStart) - lineStart);
            if (lineEnd + 1 >= size) {
                break;
            }
            lineStart = lineEnd + 1;
            if (Clock::now() >= deadline) {
                return start + lineStart;
            }
        }
        return end;
    }
    TextMatch got;
    // From a line's start a match is first tried there, anchored: one found
    // so needs no backward pass to find where it starts, which halves the
    // work of a pattern that matches most lines from their start. After a
    // match the rest of its line is searched alone, so that the search stops
    // at the line's end, and not at all when it is shorter than any match.
    bool lineStart = offset == 0 || subject[offset - 1] == '\n';
    std::optional<std::size_t> lineEnd;  // of the line a match was found in
    for (int calls = 1; offset <= stop; ++calls) {
        // Each call is linear in what it reads, but a chunk may take many.
        if (calls % kCallsBetweenClocks == 0 && Clock::now() >= deadline) {
            return start + offset;
        }
        if (lineEnd) {
            if (*lineEnd - offset < shortest_ ||
                !NextIn(m, subject, offset, *lineEnd, false, &got)) {
                offset = *lineEnd + 1;
                lineStart = true;
                lineEnd.reset();
                continue;
            }
        } else {
            const bool here = lineStart && NextIn(m, subject, offset, size, true, &got);
            if (!here && !NextIn(m, subject, offset, size, false, &got)) {
                return end;
            }
            if (got.offset > stop) {
                return end;
            }
            if (std::memchr(subject.data() + got.offset, '\n', got.length) != nullptr) {
                // It took in a line end (\C can): what the line alone gives instead.
                const std::size_t first = lineStartOf(got.offset);
                offset = inLine(first, std::max(offset, first) - first) + 1;
                lineStart = true;
                continue;
            }
            lineEnd = LineEndFrom(subject, got.offset + got.length);
        }
        found.push_back({start + got.offset, got.length});
        const std::size_t e = got.offset + got.length;
        offset = got.length == 0 ? Boundary(subject, e + 1) : e;
        lineStart = offset > *lineEnd;
        if (lineStart) {
            lineEnd.reset();
        }
    }
    return end;
}

std::size_t TextSearch::RegexWindow(Matcher& m, std::string_view text, std::size_t from,
                                    std::size_t to, std::vector<TextMatch>& found,
                                    Deadline deadline) const {
    const char* base = text.data();
    // What the window may look back at: its line, up to kLookBehindBytes.
    const std::size_t back = std::min(from, kLookBehindBytes);
    std::size_t context = from - back;
    if (const void* before = back > 0 ? memrchr(base + context, '\n', back) : nullptr) {
        context = static_cast<std::size_t>(static_cast<const char*>(before) - base) + 1;
    }
    context = Boundary(text, context);
    // Matches start before `until`; the subject goes kLookAheadBytes further, or to the line end.
    const std::size_t reach = std::min(to, from + kLongLineBytes + kLookAheadBytes);
    const void* after = std::memchr(base + from, '\n', reach - from);
    const bool endsLine = after != nullptr || reach == text.size();
    const std::size_t lineEnd =
        after != nullptr ? static_cast<std::size_t>(static_cast<const char*>(after) - base) : reach;
    const std::size_t until = std::min(lineEnd, Boundary(text, from + kLongLineBytes));
    const bool windowEndsLine = endsLine && until == lineEnd;
    const std::size_t subjectEnd = windowEndsLine ? lineEnd : reach;

    const std::string_view subject = text.substr(context, subjectEnd - context);
    const std::size_t untilAt = until - context;
    std::size_t offset = from - context;
    std::size_t resume = until;
    TextMatch got;
    for (int calls = 1; offset <= subject.size(); ++calls) {
        if (calls % kCallsBetweenClocks == 0 && Clock::now() >= deadline) {
            return context + offset;
        }
        if (!NextIn(m, subject, offset, subject.size(), false, &got)) {
            break;
        }
        const std::size_t s = got.offset;
        const std::size_t e = got.offset + got.length;
        if (s > untilAt || (s == untilAt && !windowEndsLine)) {
            break;
        }
        if (e == subject.size() && !endsLine) {
            // It may only end here because the window does: not to be trusted.
            offset = Boundary(subject, s + 1);
            continue;
        }
        found.push_back({context + s, got.length});
        resume = std::max(resume, context + e);
        offset = e == s ? Boundary(subject, e + 1) : e;
    }
    if (windowEndsLine && resume <= lineEnd) {
        resume = std::min(to, lineEnd + 1);  // past the line's end
    }
    return resume;
}

std::optional<TextMatch> TextSearch::FindNext(std::string_view text, std::size_t from, bool wrap) {
    if (findsNothing_) {
        return std::nullopt;
    }
    from = std::min(from, text.size());
    std::vector<TextMatch> found;
    const auto first = [&](std::size_t start, std::size_t end) -> std::optional<TextMatch> {
        std::size_t position = start;
        do {
            position = FindAll(text, position, end, found, Deadline::min());
            if (!found.empty()) {
                return found.front();
            }
        } while (position < end);
        return std::nullopt;
    };
    if (auto match = first(from, text.size())) {
        return match;
    }
    return wrap && from > 0 ? first(0, text.size()) : std::nullopt;
}

std::optional<TextMatch> TextSearch::FindPrevious(std::string_view text, std::size_t before,
                                                  bool wrap) {
    if (findsNothing_) {
        return std::nullopt;
    }
    const char* base = text.data();
    const auto lineStartBefore = [&](std::size_t at) -> std::size_t {
        const void* newline = at > 0 ? memrchr(base, '\n', at) : nullptr;
        return newline != nullptr
                   ? static_cast<std::size_t>(static_cast<const char*>(newline) - base) + 1
                   : 0;
    };
    std::vector<TextMatch> found;
    const auto last = [&](std::size_t limit) -> std::optional<TextMatch> {
        // Blocks of whole lines, from the one holding limit - 1 backwards.
        const std::size_t eol = limit < text.size() ? text.find('\n', limit) : text.npos;
        std::size_t end = eol != text.npos ? eol + 1 : text.size();
        while (end > 0) {
            const std::size_t blockStart =
                lineStartBefore(end > kSliceBytes ? end - kSliceBytes : 0);
            found.clear();
            FindAll(text, blockStart, end, found);
            const auto latest = std::find_if(found.rbegin(), found.rend(),
                                             [&](const TextMatch& m) { return m.offset < limit; });
            if (latest != found.rend()) {
                return *latest;
            }
            end = blockStart;
        }
        return std::nullopt;
    };
    before = std::min(before, text.size() + 1);
    if (auto match = last(before)) {
        return match;
    }
    return wrap ? last(text.size() + 1) : std::nullopt;
}

std::optional<std::size_t> NextMatchIndex(const std::vector<TextMatch>& matches,
                                          std::size_t position, bool wrap) {
    const auto at = std::lower_bound(
        matches.begin(), matches.end(), position,
        [](const TextMatch& match, std::size_t value) { return match.offset < value; });
    if (at != matches.end()) {
        return static_cast<std::size_t>(at - matches.begin());
    }
    return wrap && !matches.empty() ? std::optional<std::size_t>(0) : std::nullopt;
}

std::optional<std::size_t> PreviousMatchIndex(const std::vector<TextMatch>& matches,
                                              std::size_t position, bool wrap) {
    const auto at = std::lower_bound(
        matches.begin(), matches.end(), position,
        [](const TextMatch& match, std::size_t value) { return match.offset < value; });
    if (at != matches.begin()) {
        return static_cast<std::size_t>(at - matches.begin()) - 1;
    }
    return wrap && !matches.empty() ? std::optional<std::size_t>(matches.size() - 1) : std::nullopt;
}

}  // namespace IoPane::platform::forms
