// SPDX-License-Identifier: MIT
#include "platform/forms/internal/LinkFinder.h"

#include <QChar>
#include <array>
#include <optional>
#include <string_view>

namespace IoPane::platform::forms {
namespace {

// What each ASCII character may be part of, looked up once per character.
enum Class : unsigned char {
    kWord = 1,       // a letter or digit
    kUrl = 2,        // RFC 3986's characters
    kMail = 4,       // an address after mailto:, with its query
    kPath = 8,       // a path
    kTrailing = 16,  // ends a sentence rather than a URL
};

constexpr std::array<unsigned char, 128> kClasses = [] {
    std::array<unsigned char, 128> classes{};
    const auto mark = [&](std::u16string_view set, unsigned char bit) {
        for (const char16_t c : set) {
            classes[c] |= bit;
        }
    };
    for (char16_t c = 0; c < 128; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            classes[c] |= kWord | kUrl | kMail | kPath;
        }
    }
    mark(u"-._~:/?#[]@!$&'()*+,;=%", kUrl);
    // No colon, slash, comma or semicolon in an address, so that it never
    // swallows a URL that follows it (a list of several addresses links the first).
    mark(u".-_+%@?=&~!$'*", kMail);
    mark(u"_-./\\~+@%", kPath);
    mark(u".,;:!?'\"*", kTrailing);
    return classes;
}();

bool Is(char32_t c, Class what) {
    return c < 0x80 && (kClasses[c] & what) != 0;
}

bool IsAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// Letters, digits and combining marks, in any script: what a scheme must not
// follow and a line number must not run into.
bool IsWordLike(char32_t c) {
    if (c < 0x80) {
        return Is(c, kWord);
    }
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// What a URL may hold: RFC 3986's characters, and beyond ASCII anything but
// spaces, controls, invisible formatting and punctuation (an ideographic full
// stop ends a URL as a full stop ends a sentence).
bool IsUrlChar(char32_t c) {
    if (c < 0x80) {
        return Is(c, kUrl);
    }
    switch (QChar::category(c)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return false;
        default:
            return true;
    }
}

bool IsMailChar(char32_t c) {
    return c < 0x80 ? Is(c, kMail) : IsWordLike(c);
}

bool IsPathChar(char32_t c) {
    return c < 0x80 ? Is(c, kPath) : IsWordLike(c);
}

bool IsTrailingPunctuation(char32_t c) {
    return Is(c, kTrailing);
}

enum class Scheme { Web, File, Mail };

struct Prefix {
    std::u16string_view text;
    Scheme scheme;
};

constexpr std::array<Prefix, 4> kPrefixes = {{
    {u"https://", Scheme::Web},
    {u"http://", Scheme::Web},
    {u"file:/", Scheme::File},
    {u"mailto:", Scheme::Mail},
}};

constexpr int kMaxLineDigits = 9;  // fits an int

class Scanner {
public:
    explicit Scanner(QStringView line) : s_(line), n_(line.size()) {}

    std::vector<FoundLink> Run() {
        std::vector<FoundLink> links;
        qsizetype i = 0;
        while (i < n_) {
            qsizetype width = 1;
            const char32_t c = At(i, width);
            if (!IsPathChar(c)) {
                i += width;
                continue;
            }
            if (IsAsciiLetter(c) && !IsWordLike(Before(i))) {
                qsizetype resume = i;
                if (auto url = Url(i, resume)) {
                    links.push_back(std::move(*url));
                    i = resume;
                    continue;
                }
                if (resume > i) {  // a run too long to be a link
                    i = resume;
                    continue;
                }
            }
            qsizetype resume = i;
            if (auto place = Place(i, resume)) {
                links.push_back(std::move(*place));
            }
            i = resume;
        }
        return links;
    }

    std::size_t visits = 0;

private:
    // The code point at i, and how many units it takes; a lone surrogate is itself.
    char32_t At(qsizetype i, qsizetype& width) {
        ++visits;
        const char16_t unit = s_[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < n_ && s_[i + 1].isLowSurrogate()) {
            width = 2;
            return QChar::surrogateToUcs4(unit, s_[i + 1].unicode());
        }
        width = 1;
        return unit;
    }
    char32_t At(qsizetype i) {
        qsizetype width = 1;
        return i < n_ ? At(i, width) : U'\0';
    }
    char32_t Before(qsizetype i) const {
        if (i == 0) {
            return U' ';
        }
        const char16_t unit = s_[i - 1].unicode();
        if (QChar::isLowSurrogate(unit) && i >= 2 && s_[i - 2].isHighSurrogate()) {
            return QChar::surrogateToUcs4(s_[i - 2].unicode(), unit);
        }
        return unit;
    }

    std::optional<Scheme> SchemeAt(qsizetype i, qsizetype& bodyStart) {
        const char16_t first = s_[i].unicode() | 0x20;  // ASCII lower case
        if (first != u'h' && first != u'f' && first != u'm') {
            return std::nullopt;
        }
        for (const Prefix& prefix : kPrefixes) {
            const auto length = static_cast<qsizetype>(prefix.text.size());
            if (n_ - i < length || prefix.text[0] != first) {
                continue;
            }
            bool same = true;
            for (qsizetype k = 1; same && k < length; ++k) {
                ++visits;
                const char16_t c = s_[i + k].unicode();
                const char16_t wanted = prefix.text[static_cast<std::size_t>(k)];
                same = c == wanted || (wanted >= u'a' && wanted <= u'z' && c == wanted - 0x20);
            }
            if (same) {
                // file:/ keeps its slash as the start of the path.
                bodyStart = i + length - (prefix.scheme == Scheme::File ? 1 : 0);
                return prefix.scheme;
            }
        }
        return std::nullopt;
    }

    // A URL starting at i. On a run of URL characters too long to be one,
    // `resume` is set past the run; otherwise it is left alone.
    std::optional<FoundLink> Url(qsizetype i, qsizetype& resume) {
        qsizetype body = 0;
        const std::optional<Scheme> scheme = SchemeAt(i, body);
        if (!scheme) {
            return std::nullopt;
        }
        if (*scheme == Scheme::Web) {
            const char32_t first = At(body);
            if (!(IsWordLike(first) || first == U'[')) {
                return std::nullopt;
            }
        }
        const auto allowed = *scheme == Scheme::Mail ? IsMailChar : IsUrlChar;
        int parentheses = 0;
        int brackets = 0;
        qsizetype j = body;
        while (j < n_) {
            qsizetype width = 1;
            const char32_t c = At(j, width);
            if (!allowed(c)) {
                break;
            }
            if (c == U'(' || c == U'[') {
                ++(c == U'(' ? parentheses : brackets);
            } else if (c == U')' || c == U']') {
                int& open = c == U')' ? parentheses : brackets;
                if (open == 0) {
                    break;
                }
                --open;
            }
            j += width;
            if (j - i > kMaxLinkLength) {
                resume = SkipRun(j, allowed);
                return std::nullopt;
            }
        }
        qsizetype end = j;
        while (end > body && IsTrailingPunctuation(s_[end - 1].unicode())) {
            --end;
        }
        const QStringView text = s_.sliced(i, end - i);
        const QStringView rest = s_.sliced(body, end - body);
        switch (*scheme) {
            case Scheme::Web:
                break;
            case Scheme::File:
                if (rest.count(u'/') == rest.size()) {
                    return std::nullopt;
                }
                break;
            case Scheme::Mail: {
                const qsizetype at = rest.indexOf(u'@');
                if (at <= 0 || at + 1 >= rest.size()) {
                    return std::nullopt;
                }
                break;
            }
        }
        resume = end;
        FoundLink link;
        link.start = i;
        link.length = end - i;
        link.kind = FoundLink::Kind::Url;
        link.target = text.toString();
        return link;
    }

    qsizetype SkipRun(qsizetype j, bool (*allowed)(char32_t)) {
        while (j < n_) {
            qsizetype width = 1;
            if (!allowed(At(j, width))) {
                break;
            }
            j += width;
        }
        return j;
    }

    // A number of at most kMaxLineDigits digits at j, from 1, that no letter
    // or digit follows; `end` is set past it.
    std::optional<int> Number(qsizetype j, qsizetype& end) {
        int value = 0;
        qsizetype k = j;
        while (k < n_ && IsAsciiDigit(At(k))) {
            if (k - j < kMaxLineDigits) {
                value = value * 10 + static_cast<int>(s_[k].unicode() - u'0');
            }
            ++k;
        }
        end = k;
        if (k == j || k - j > kMaxLineDigits || value == 0 || (k < n_ && IsWordLike(At(k)))) {
            return std::nullopt;
        }
        return value;
    }

    // A path starting at i followed by a line (and perhaps a column);
    // `resume` is set to where the scan goes on.
    std::optional<FoundLink> Place(qsizetype i, qsizetype& resume) {
        bool slash = false;
        bool letterAfterDot = false;
        bool dot = false;
        qsizetype j = i;
        while (j < n_) {
            qsizetype width = 1;
            const char32_t c = At(j, width);
            if (c == U':' && j == i + 1 && IsAsciiLetter(s_[i].unicode()) && j + 1 < n_ &&
                (s_[j + 1] == u'\\' || s_[j + 1] == u'/')) {
                j += 1;  // a drive letter
                continue;
            }
            if (!IsPathChar(c)) {
                break;
            }
            if (c == U'/' || c == U'\\') {
                slash = true;
                dot = false;
                letterAfterDot = false;
            } else if (c == U'.') {
                dot = true;
                letterAfterDot = false;
            } else if (dot && !IsAsciiDigit(c) && IsWordLike(c)) {
                letterAfterDot = true;
            }
            j += width;
            if (j - i > kMaxLinkLength) {
                resume = SkipRun(j, IsPathChar);
                return std::nullopt;
            }
        }
        resume = j;
        if (!slash && !letterAfterDot) {
            return std::nullopt;
        }
        FoundLink link;
        link.kind = FoundLink::Kind::FileLine;
        link.start = i;
        qsizetype end = j;
        const char32_t next = At(j);
        if (next == U':') {
            const std::optional<int> line = Number(j + 1, end);
            if (!line) {
                return std::nullopt;
            }
            link.line = *line;
            qsizetype columnEnd = end;
            if (At(end) == U':') {
                if (const std::optional<int> column = Number(end + 1, columnEnd)) {
                    link.column = *column;
                    end = columnEnd;
                }
            }
        } else if (next == U'(') {
            const std::optional<int> line = Number(j + 1, end);
            if (!line) {
                return std::nullopt;
            }
            link.line = *line;
            if (At(end) == U',') {
                qsizetype columnEnd = end;
                const std::optional<int> column = Number(end + 1, columnEnd);
                if (!column) {
                    return std::nullopt;
                }
                link.column = *column;
                end = columnEnd;
            }
            if (At(end) != U')') {
                return std::nullopt;
            }
            ++end;
        } else {
            return std::nullopt;
        }
        link.length = end - i;
        link.target = s_.sliced(i, j - i).toString();
        resume = end;
        return link;
    }

    QStringView s_;
    qsizetype n_;
};

// Drops the links that start where an explicit bidirectional embedding,
// override or isolate is still open: the text there is drawn reordered, so
// what the user reads is not what the link holds ("a\u202E.cpp:3" draws as
// "3:ppc.a"). One pass; `visits` counts it.
void DropLinksInsideOverrides(QStringView line, std::vector<FoundLink>& links,
                              std::size_t& visits) {
    std::size_t open = 0;
    std::size_t next = 0;
    std::size_t kept = 0;
    for (qsizetype i = 0; i < line.size() && next < links.size(); ++i) {
        if (i == links[next].start) {
            if (open == 0) {
                links[kept++] = std::move(links[next]);
            }
            ++next;
        }
        ++visits;
        const char16_t c = line[i].unicode();
        if ((c >= 0x202A && c <= 0x202B) || (c >= 0x202D && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2068)) {
            ++open;
        } else if ((c == 0x202C || c == 0x2069) && open > 0) {
            --open;
        }
    }
    links.resize(kept);
}

}  // namespace

std::vector<FoundLink> FindLinks(QStringView line, std::size_t* examined) {
    Scanner scanner(line);
    std::vector<FoundLink> links = scanner.Run();
    if (!links.empty()) {
        DropLinksInsideOverrides(line, links, scanner.visits);
    }
    if (examined != nullptr) {
        *examined = scanner.visits;
    }
    return links;
}

}  // namespace IoPane::platform::forms
