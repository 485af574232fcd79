// SPDX-License-Identifier: MIT
// Find over the pane's plain text, against a reference that is slow but
// plainly right: each line on its own, characters decoded and case-folded by
// ICU, a literal tried at every character, a regular expression matched
// against the line alone.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <QRegularExpression>
#include <QString>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/forms/internal/TextSearch.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {

void PrintTo(const TextMatch& match, std::ostream* out) {
    *out << "[" << match.offset << "+" << match.length << "]";
}

namespace {

using ::IoPane::testing::PrintTo;

// A character of a line: its code point and where its bytes start.
struct Char {
    UChar32 point;
    std::size_t at;
};

std::vector<Char> Decode(std::string_view line) {
    std::vector<Char> chars;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(line.size());
    while (i < n) {
        const auto at = static_cast<std::size_t>(i);
        UChar32 c = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
        // ICU's macro narrows internally as it is meant to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
        U8_NEXT_OR_FFFD(bytes, i, n, c);
#pragma GCC diagnostic pop
        chars.push_back({c < 0 ? 0xFFFD : c, at});
    }
    return chars;
}

bool IsWord(UChar32 c) {
    return c == '_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, (end == text.npos ? text.size() : end) - start));
        start = end == text.npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<TextMatch> ReferenceLiteral(std::string_view line, std::size_t base,
                                        std::string_view pattern, FindOptions options) {
    const auto fold = [&](UChar32 c) {
        return options.matchCase ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT);
    };
    std::vector<Char> chars = Decode(line);
    std::vector<UChar32> wanted;
    for (const Char& c : Decode(pattern)) {
        wanted.push_back(fold(c.point));
    }
    std::vector<TextMatch> found;
    const std::size_t m = wanted.size();
    for (std::size_t i = 0; i + m <= chars.size();) {
        bool same = true;
        for (std::size_t k = 0; same && k < m; ++k) {
            same = fold(chars[i + k].point) == wanted[k];
        }
        if (same && options.wholeWord) {
            same = (i == 0 || !IsWord(chars[i - 1].point)) &&
                   (i + m == chars.size() || !IsWord(chars[i + m].point));
        }
        if (!same) {
            ++i;
            continue;
        }
        const std::size_t end = i + m < chars.size() ? chars[i + m].at : line.size();
        found.push_back({base + chars[i].at, end - chars[i].at});
        i += m;
    }
    return found;
}

std::vector<TextMatch> ReferenceRegex(std::string_view line, std::size_t base,
                                      std::string_view pattern, FindOptions options) {
    const QString subject = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    QRegularExpression::PatternOptions flags;
    if (!options.matchCase) {
        flags |= QRegularExpression::CaseInsensitiveOption;
    }
    QString text = QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    if (options.wholeWord) {
        text = QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + text +
               QStringLiteral(")(?![\\p{L}\\p{N}_])");
    }
    const QRegularExpression re(text, flags);
    const auto bytes = [&](qsizetype units) {
        return static_cast<std::size_t>(QStringView(subject).left(units).toUtf8().size());
    };
    std::vector<TextMatch> found;
    qsizetype offset = 0;
    while (offset <= subject.size()) {
        const QRegularExpressionMatch m = re.match(subject, offset);
        if (!m.hasMatch()) {
            break;
        }
        found.push_back(
            {base + bytes(m.capturedStart()), bytes(m.capturedEnd()) - bytes(m.capturedStart())});
        offset = m.capturedEnd();
        if (m.capturedLength() == 0) {
            offset += subject[offset > 0 ? offset : 0].isHighSurrogate() ? 2 : 1;
        }
    }
    return found;
}

std::vector<TextMatch> Reference(std::string_view text, std::string_view pattern,
                                 FindOptions options) {
    std::vector<TextMatch> found;
    if (pattern.empty()) {
        return found;
    }
    for (const std::string_view line : Lines(text)) {
        const auto base = static_cast<std::size_t>(line.data() - text.data());
        const std::vector<TextMatch> inLine = options.regularExpression
                                                  ? ReferenceRegex(line, base, pattern, options)
                                                  : ReferenceLiteral(line, base, pattern, options);
        found.insert(found.end(), inLine.begin(), inLine.end());
    }
    return found;
}

std::vector<TextMatch> FindEverything(TextSearch& search, std::string_view text) {
    std::vector<TextMatch> found;
    EXPECT_EQ(search.FindAll(text, 0, text.size(), found), text.size());
    return found;
}

const std::string kText =
    "line 5\n"
    "line 50 and line 5\n"
    "Straße STRASSE strasse ẞ\n"
    "ΣΊΣΥΦΟΣ σίσυφος ς\n"
    "İstanbul istanbul ISTANBUL ı\n"
    "foo_bar foo bar foobar Foo föo\n"
    "ſun sun Kelvin K k\n"
    "日本語のテキスト 日本\n"
    "\n"
    "emoji 😀 after 😀😀\n"
    "needle";

constexpr FindOptions kPlain{};
constexpr FindOptions kCase{.matchCase = true};
constexpr FindOptions kWord{.wholeWord = true};
constexpr FindOptions kCaseWord{.matchCase = true, .wholeWord = true};
constexpr FindOptions kRegex{.regularExpression = true};
constexpr FindOptions kRegexCase{.matchCase = true, .regularExpression = true};
constexpr FindOptions kRegexWord{.wholeWord = true, .regularExpression = true};

struct FindCase {
    std::string name;
    std::string pattern;
    FindOptions options;
    std::size_t count;  // what the reference must find too, so that a row cannot pass empty
};

class TextSearchFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(TextSearchFind, FindsWhatTheReferenceFinds) {
    const FindCase& row = GetParam();
    TextSearch search(row.pattern, row.options);
    ASSERT_TRUE(search.Valid()) << search.Error();
    const std::vector<TextMatch> wanted = Reference(kText, row.pattern, row.options);
    EXPECT_EQ(wanted.size(), row.count) << "the reference itself";
    EXPECT_EQ(FindEverything(search, kText), wanted);
}

TEST_P(TextSearchFind, StepsForwardAndBackThroughTheSameMatchesWithWrapAround) {
    const FindCase& row = GetParam();
    TextSearch search(row.pattern, row.options);
    const std::vector<TextMatch> all = Reference(kText, row.pattern, row.options);
    if (all.empty()) {
        EXPECT_EQ(search.FindNext(kText, 0), std::nullopt);
        EXPECT_EQ(search.FindPrevious(kText, kText.size()), std::nullopt);
        return;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::size_t next = (i + 1) % all.size();
        const std::size_t previous = (i + all.size() - 1) % all.size();
        EXPECT_EQ(search.FindNext(kText, all[i].offset), all[i]) << "match " << i;
        const std::size_t after = all[i].offset + std::max<std::size_t>(all[i].length, 1);
        if (after <= kText.size()) {
            EXPECT_EQ(search.FindNext(kText, after), all[next]) << "after match " << i;
        }
        EXPECT_EQ(search.FindPrevious(kText, all[i].offset), all[previous]) << "before match " << i;
    }
    const std::size_t afterLast = all.back().offset + std::max<std::size_t>(all.back().length, 1);
    if (afterLast <= kText.size()) {
        EXPECT_EQ(search.FindNext(kText, afterLast, false), std::nullopt)
            << "no wrap past the last";
    }
    EXPECT_EQ(search.FindPrevious(kText, all.front().offset, false), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Options, TextSearchFind,
    ::testing::Values(
        FindCase{"a_literal_matching_case", "line", kCase, 3},
        FindCase{"a_literal_ignoring_case", "LINE", kPlain, 3},
        FindCase{"a_whole_word", "foo", kWord, 2},
        FindCase{"a_whole_word_matching_case", "foo", kCaseWord, 1},
        FindCase{"a_whole_word_beside_letters_beyond_ascii", "f", kWord, 0},
        FindCase{"a_whole_number_and_not_a_longer_one", "5", kWord, 2},
        FindCase{"sharp_s_folds_to_itself_and_capital_sharp_s_only", "ß", kPlain, 2},
        FindCase{"capital_sharp_s_finds_sharp_s", "ẞ", kPlain, 2},
        FindCase{"ss_does_not_find_sharp_s", "SS", kPlain, 2},
        FindCase{"every_sigma_finds_every_sigma", "σ", kPlain, 7},
        FindCase{"final_sigma_finds_every_sigma", "ς", kPlain, 7},
        FindCase{"capital_sigma_matching_case", "Σ", kCase, 3},
        FindCase{"dotted_capital_i_finds_only_itself", "İ", kPlain, 1},
        FindCase{"ascii_i_finds_neither_dotted_capital_i_nor_dotless_i", "istanbul", kPlain, 2},
        FindCase{"long_s_folds_to_s", "SUN", kPlain, 2},
        FindCase{"kelvin_sign_folds_to_k", "k", kPlain, 3},
        FindCase{"kelvin_sign_in_the_pattern", "K", kPlain, 3},
        FindCase{"several_bytes_a_character", "日本", kPlain, 2},
        FindCase{"a_character_beyond_the_basic_plane", "😀", kCase, 3},
        FindCase{"a_match_at_the_very_end_of_an_open_last_line", "needle", kCase, 1},
        FindCase{"the_empty_pattern_finds_nothing", "", kPlain, 0},
        FindCase{"a_literal_with_regular_expression_characters", "(5", kPlain, 0},
        FindCase{"anchors_are_per_line", "^line 5$", kRegex, 1},
        FindCase{"an_anchor_at_each_line_start", "^", kRegex, 11},
        FindCase{"an_anchor_at_each_line_end", "$", kRegex, 11},
        FindCase{"empty_matches_everywhere", "x*", kRegex, 185},
        FindCase{"digits", "[0-9]+", kRegex, 3},
        FindCase{"a_match_never_takes_in_a_line_end", "\\d\\s+\\w+", kRegex, 1},
        FindCase{"a_class_that_holds_a_line_end", "[^a]+5", kRegex, 3},
        FindCase{"a_named_group", "(?P<word>line) \\d+", kRegex, 3},
        FindCase{"start_of_subject_is_each_line_start", "\\Aline", kRegex, 2},
        FindCase{"end_of_subject_is_each_line_end", "5\\z", kRegex, 2},
        FindCase{"a_regular_expression_ignoring_case_beyond_ascii", "STRASSE|σ", kRegex, 9},
        FindCase{"a_regular_expression_matching_case", "Straße", kRegexCase, 1},
        FindCase{"a_regular_expression_as_whole_words", "[a-z]+", kRegexWord, 20},
        FindCase{"single_characters_as_whole_words", ".", kRegexWord, 10},
        FindCase{"empty_whole_words", "x*", kRegexWord, 6},
        FindCase{"letters_of_every_script", "\\p{L}+", kRegex, 32},
        FindCase{"an_anchored_match_at_the_end_of_an_open_last_line", "dle$", kRegex, 1}),
    ::IoPane::testing::RowName());

TEST(TextSearch, AnInvalidPatternSaysWhereAndFindsNothing) {
    TextSearch search("line (5", kRegex);
    EXPECT_FALSE(search.Valid());
    EXPECT_EQ(search.Error(), "Invalid pattern: missing closing parenthesis at offset 7");
    EXPECT_TRUE(search.FindsNothing());
    std::vector<TextMatch> found;
    EXPECT_EQ(search.FindAll(kText, 0, kText.size(), found), kText.size());
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(search.FindNext(kText, 0), std::nullopt);
}

TEST(TextSearch, AnErrorOffsetCountsCharactersNotBytes) {
    TextSearch search("ßß[a", kRegex);
    EXPECT_EQ(search.Error(), "Invalid pattern: missing ] for character class at offset 2");
}

TEST(TextSearch, AWholeWordRegularExpressionTriesTheOtherAlternative) {
    // "ab" is first and not a whole word in "abc"; "abc" is.
    TextSearch search("ab|abc", kRegexWord);
    std::string text = "abc";
    EXPECT_EQ(FindEverything(search, text), (std::vector<TextMatch>{{0, 3}}));
}

TEST(TextSearch, ALiteralWithALineEndFindsNothing) {
    TextSearch search("5\nline", kPlain);
    EXPECT_TRUE(search.FindsNothing());
    EXPECT_TRUE(FindEverything(search, kText).empty());
}

TEST(TextSearch, ARangeOutsideTheTextIsRefused) {
    TextSearch search("line", kPlain);
    std::vector<TextMatch> found;
    EXPECT_THROW(search.FindAll(kText, 5, 4, found), platform::ArgumentOutOfRangeException);
    EXPECT_THROW(search.FindAll(kText, 0, kText.size() + 1, found),
                 platform::ArgumentOutOfRangeException);
}

TEST(TextSearch, SearchingFromTheMiddleOfALineFindsWhatFollows) {
    for (const FindOptions options : {kPlain, kRegex}) {
        TextSearch search("line", options);
        std::vector<TextMatch> found;
        const std::size_t middle = kText.find("and");
        search.FindAll(kText, middle, kText.size(), found);
        EXPECT_EQ(found, (std::vector<TextMatch>{{kText.find("line 5\nStr"), 4}}));
    }
}

// A pane's worth of lines, some with characters of several bytes.
std::string ManyLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "entry " + std::to_string(i) + (i % 7 == 0 ? " grüße needle" : " plain") +
                (i % 13 == 0 ? " Σ needle_x" : "") + "\n";
    }
    return text + "open needle";
}

struct SliceCase {
    std::string name;
    std::string pattern;
    FindOptions options;
};

class TextSearchSlices : public ::testing::TestWithParam<SliceCase> {};

TEST_P(TextSearchSlices, FindAllInSlicesFindsWhatOneCallFinds) {
    const std::string text = ManyLines(40000);
    TextSearch search(GetParam().pattern, GetParam().options);
    const std::vector<TextMatch> wanted = Reference(text, GetParam().pattern, GetParam().options);
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(FindEverything(search, text), wanted);
    // A deadline already past: each call does one piece and says where to go on.
    std::vector<TextMatch> sliced;
    std::size_t position = 0;
    int calls = 0;
    while (position < text.size()) {
        const std::size_t next =
            search.FindAll(text, position, text.size(), sliced, TextSearch::Deadline::min());
        ASSERT_GT(next, position) << "a call that did nothing";
        position = next;
        ++calls;
    }
    EXPECT_EQ(sliced, wanted);
    EXPECT_GE(calls, text.size() / (TextSearch::kSliceBytes * TextSearch::kMostThreads))
        << "the text is searched in slices";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TextSearchSlices,
    ::testing::Values(SliceCase{"a_literal_matching_case", "needle", kCase},
                      SliceCase{"a_literal_ignoring_case", "NEEDLE", kPlain},
                      SliceCase{"a_literal_beyond_ascii", "GRÜßE", kPlain},
                      SliceCase{"a_folded_literal", "grüße", kPlain},
                      SliceCase{"a_whole_word", "needle", kWord},
                      SliceCase{"a_regular_expression", "\\b[0-9]{3}\\b", kRegex},
                      SliceCase{"a_regular_expression_line_by_line", "\\Aentry \\d+5\\b", kRegex},
                      SliceCase{"an_anchored_regular_expression", "needle$", kRegex}),
    ::IoPane::testing::RowName());

TEST(TextSearch, ALineLongerThanAWindowIsSearchedWholeForShortMatches) {
    // Matches every 100,003 bytes, so that some fall across the windows' edges.
    std::string line;
    while (line.size() < 3 * TextSearch::kLongLineBytes) {
        line += std::string(100000, 'a') + "n7x";
    }
    const std::string text = "short n1x\n" + line + "\nafter n2x";
    for (const FindOptions options : {kPlain, kRegex}) {
        const std::string pattern = options.regularExpression ? "n\\dx" : "N7X";
        TextSearch search(pattern, options);
        const std::vector<TextMatch> wanted = Reference(text, pattern, options);
        ASSERT_GT(wanted.size(), 30U);
        EXPECT_EQ(FindEverything(search, text), wanted);
        std::vector<TextMatch> sliced;
        for (std::size_t at = 0; at < text.size();) {
            at = search.FindAll(text, at, text.size(), sliced, TextSearch::Deadline::min());
        }
        EXPECT_EQ(sliced, wanted);
    }
    TextSearch end("x$", kRegex);
    const std::vector<TextMatch> ends = FindEverything(end, text);
    ASSERT_EQ(ends.size(), 3U) << "each line's end, the long one's too";
    EXPECT_EQ(ends[1].offset, 10 + line.size() - 1);
}

TEST(TextSearch, AWordRightAfterAnEmptyMatchAtALineStartIsFound) {
    const std::string text = "-a\n-a b\n";
    TextSearch search("a*", kRegexWord);
    const std::vector<TextMatch> wanted = Reference(text, "a*", kRegexWord);
    ASSERT_EQ(wanted[1], (TextMatch{1, 1})) << "the reference itself";
    EXPECT_EQ(FindEverything(search, text), wanted);
}

// After a match, the rest of its line is searched only when it could hold
// another: a rest exactly as long as the shortest match still is.
struct RestCase {
    std::string name;
    std::string pattern;
    std::string text;
    std::size_t count;  // what the reference must find too
};

class TextSearchRestOfLine : public ::testing::TestWithParam<RestCase> {};

TEST_P(TextSearchRestOfLine, FindsEveryMatchAfterTheFirstInALine) {
    const RestCase& row = GetParam();
    TextSearch search(row.pattern, kRegex);
    ASSERT_TRUE(search.Valid()) << search.Error();
    const std::vector<TextMatch> wanted = Reference(row.text, row.pattern, kRegex);
    EXPECT_EQ(wanted.size(), row.count) << "the reference itself";
    EXPECT_EQ(FindEverything(search, row.text), wanted);
    std::vector<TextMatch> sliced;
    for (std::size_t at = 0; at < row.text.size();) {
        at = search.FindAll(row.text, at, row.text.size(), sliced, TextSearch::Deadline::min());
    }
    EXPECT_EQ(sliced, wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, TextSearchRestOfLine,
    ::testing::Values(RestCase{"a_rest_as_long_as_the_pattern", "ab", "ab ab\nab a\nabab\nab\n", 6},
                      RestCase{"characters_of_several_bytes", "ü.", "üxüy\nüüü\nü\n", 3},
                      RestCase{"braces_that_are_no_repetition", "a{,3}", "a{,3}a{,3}\na{,3}a{,\n",
                               3},
                      RestCase{"a_counted_repetition", "(?:ab){2}", "ababab\nabababab\n", 3},
                      RestCase{"the_shortest_alternative", "long|x", "longx\nlongxlong\n", 5},
                      RestCase{"empty_matches_after_a_match", "a*", "aab\nba\n", 6},
                      RestCase{"the_end_of_a_line_after_a_match", "b|$", "ab\nb\n", 4},
                      RestCase{"word_ends_after_a_match", "\\b\\w", "ab cd\ne\n", 3}),
    ::IoPane::testing::RowName());

// The fewest bytes a match takes, as the search counts on it: never more
// than the truth, and 0 where it cannot tell.
struct ShortestCase {
    std::string name;
    std::string pattern;
    std::size_t shortest;
};

class ShortestMatchOf : public ::testing::TestWithParam<ShortestCase> {};

TEST_P(ShortestMatchOf, CountsWhatAnyMatchTakes) {
    EXPECT_EQ(ShortestMatch(GetParam().pattern), GetParam().shortest);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ShortestMatchOf,
    ::testing::Values(
        ShortestCase{"a_literal", "line", 4}, ShortestCase{"a_repeated_group", "(.*a){20}", 20},
        ShortestCase{"a_nested_repetition", "(a+)+$", 1},
        ShortestCase{"anchors_and_word_edges_take_nothing", "^\\b\\B\\A\\z$", 0},
        ShortestCase{"a_counted_class", "\\b[0-9]{5}\\b", 5},
        ShortestCase{"at_least_a_count", "x{2,}y{0,3}", 2},
        ShortestCase{"the_shortest_alternative", "abc|d|ef", 1},
        ShortestCase{"an_empty_alternative", "abc|", 0},
        ShortestCase{"optional_and_starred", "a?b*c+", 1},
        ShortestCase{"not_greedy", "a+?b{2}?", 3},
        ShortestCase{"a_character_of_several_bytes_counts_one", "日本", 2},
        ShortestCase{"braces_that_are_no_repetition", "a{,3}b{01}", 10},
        ShortestCase{"a_quoted_run_repeats_its_last", "\\Qab\\E*", 1},
        ShortestCase{"a_quantifier_after_flags_is_not_told", "a(?i)*", 0},
        ShortestCase{"a_quantifier_after_an_empty_quote_is_not_told", "a\\Q\\E*", 0},
        ShortestCase{"flags_take_nothing", "(?i)ab(?-i:c)", 3},
        ShortestCase{"a_named_group", "(?P<word>line) \\d+", 6},
        ShortestCase{"a_bracket_first_in_a_class", "[]a][^]b]", 2},
        ShortestCase{"named_classes", "[[:alpha:][:digit:]]{3}", 3},
        ShortestCase{"escapes_of_one_character", "\\x{41}\\x42\\101\\0\\pL\\p{Greek}\\.\\C", 8},
        ShortestCase{"an_escaped_bracket_in_a_class", "[\\]a]b", 2}, ShortestCase{"nothing", "", 0},
        ShortestCase{"an_invalid_pattern_says_nothing", "(ab", 0}),
    ::IoPane::testing::RowName());

// Random patterns of pieces that read differently in many ways; for each
// one RE2 takes, no line shorter than ShortestMatch says matches it whole.
TEST(ShortestMatchOf, NoShorterLineMatchesAWholePattern) {
    const std::vector<std::string> pieces = {"a",         "b",
                                             "ab",        "é",
                                             "日",        "(",
                                             ")",         "(?:",
                                             "(?i)",      "(?i:",
                                             "(?P<n>",    "|",
                                             "*",         "+",
                                             "?",         "*?",
                                             "{2}",       "{0}",
                                             "{1,}",      "{2,3}",
                                             "{01}",      "{,2}",
                                             "{",         "}",
                                             "[ab]",      "[^a]",
                                             "[]a]",      "[[:alpha:]]",
                                             "[\\]]",     "[a-b]",
                                             "[\\x{61}]", "[\\d]",
                                             "\\d",       "\\w",
                                             "\\s",       "\\b",
                                             "\\B",       "\\A",
                                             "\\z",       "\\C",
                                             "\\Qab\\E",  "\\Q\\E",
                                             "\\x61",     "\\x{62}",
                                             "\\141",     "\\0",
                                             "\\pL",      "\\p{Latin}",
                                             "\\PL",      ".",
                                             "^",         "$",
                                             "\\.",       "\\*",
                                             "x",         "(?s)",
                                             "(?-i)",     "[[:^digit:]]",
                                             "[a-]",      "\\{"};
    const std::vector<std::string> characters = {"a", "b", "é", "日", "x", "0", "{", "}", "*", "A"};
    std::mt19937 random(20240601);
    int tried = 0;
    for (int attempt = 0; attempt < 3000; ++attempt) {
        std::string pattern;
        const auto count = 1 + random() % 6;
        for (std::size_t k = 0; k < count; ++k) {
            pattern += pieces[random() % pieces.size()];
        }
        const std::size_t shortest = std::min<std::size_t>(ShortestMatch(pattern), 4);
        TextSearch whole("^(?:" + pattern + ")$", kRegexCase);
        if (!whole.Valid() || shortest == 0) {
            continue;
        }
        ++tried;
        // Every line of fewer bytes, from those characters.
        std::string lines;
        std::vector<std::string> shorter = {""};
        for (std::size_t i = 0; i < shorter.size(); ++i) {
            lines += shorter[i] + "\n";
            for (const std::string& c : characters) {
                if (shorter[i].size() + c.size() < shortest) {
                    shorter.push_back(shorter[i] + c);
                }
            }
        }
        EXPECT_EQ(FindEverything(whole, lines), std::vector<TextMatch>{})
            << pattern << " said to take " << shortest << " bytes at least";
    }
    EXPECT_GT(tried, 1000) << "enough patterns RE2 takes";
}

// Patterns that take a backtracking engine seconds a line: every match of
// ten thousand such lines is found, which only a search in time linear in
// the text does before the test's time runs out.
struct CatastrophicCase {
    std::string name;
    std::string pattern;
    std::size_t matchLength;  // of each match, on the lines that match
    bool everyLine;           // or only the lines without '!'
};

class TextSearchCatastrophic : public ::testing::TestWithParam<CatastrophicCase> {};

TEST_P(TextSearchCatastrophic, FindsEveryMatchOfTenThousandLines) {
    std::string text;
    std::vector<TextMatch> wanted;
    for (int i = 0; i < 10000; ++i) {
        const bool bang = i % 2 == 0;
        if (GetParam().everyLine || !bang) {
            wanted.push_back({text.size(), GetParam().matchLength});
        }
        text += std::string(30, 'a') + (bang ? "!\n" : "\n");
    }
    TextSearch search(GetParam().pattern, kRegex);
    ASSERT_TRUE(search.Valid()) << search.Error();
    EXPECT_EQ(FindEverything(search, text), wanted);
    std::vector<TextMatch> sliced;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next =
            search.FindAll(text, at, text.size(), sliced, TextSearch::Deadline::min());
        ASSERT_GT(next, at) << "a call that did nothing";
        at = next;
    }
    EXPECT_EQ(sliced, wanted);
    EXPECT_EQ(search.FindNext(text, text.size() - 40, false), wanted.back());
}

INSTANTIATE_TEST_SUITE_P(Patterns, TextSearchCatastrophic,
                         ::testing::Values(CatastrophicCase{"nested_repetition_anchored_at_the_end",
                                                            "(a+)+$", 30, false},
                                           CatastrophicCase{"a_repeated_group_of_any_then_a",
                                                            "(.*a){20}", 30, true}),
                         ::IoPane::testing::RowName());

// What a linear-time engine does not take, said as such, at the offset where
// it is; the search finds nothing and stepping to a match fails.
struct UnsupportedCase {
    std::string name;
    std::string pattern;
    std::string error;
};

class TextSearchUnsupported : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(TextSearchUnsupported, SaysWhatIsNotSupportedAndFindsNothing) {
    const UnsupportedCase& row = GetParam();
    TextSearch search(row.pattern, kRegex);
    EXPECT_FALSE(search.Valid());
    EXPECT_TRUE(search.FindsNothing());
    EXPECT_EQ(search.Error(), row.error);
    std::vector<TextMatch> found;
    EXPECT_EQ(search.FindAll(kText, 0, kText.size(), found), kText.size());
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(search.FindNext(kText, 0), std::nullopt);
    EXPECT_EQ(search.FindPrevious(kText, kText.size()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, TextSearchUnsupported,
    ::testing::Values(
        UnsupportedCase{"lookahead", "line(?= 5)",
                        "Invalid pattern: look-around such as (?=\u2026) is not "
                        "supported at offset 4"},
        UnsupportedCase{"negative_lookahead", "(?!x)",
                        "Invalid pattern: look-around such as (?=\u2026) is not "
                        "supported at offset 0"},
        UnsupportedCase{"lookbehind", "ß(?<=line )\\d+",
                        "Invalid pattern: look-around such as (?=\u2026) is not "
                        "supported at offset 1"},
        UnsupportedCase{"negative_lookbehind", "(?<!x)y",
                        "Invalid pattern: look-around such as (?=\u2026) is not "
                        "supported at offset 0"},
        UnsupportedCase{"a_back_reference", "(l)ine \\1",
                        "Invalid pattern: back-references such as \\1 are not supported at "
                        "offset 7"},
        UnsupportedCase{"a_named_back_reference", "(?P<x>l)\\k<x>",
                        "Invalid pattern: back-references such as \\k<name> are not supported "
                        "at offset 8"},
        UnsupportedCase{"a_possessive_quantifier", "a++",
                        "Invalid pattern: possessive quantifiers such as a++ are not supported "
                        "at offset 1"},
        UnsupportedCase{"an_atomic_group", "(?>a)",
                        "Invalid pattern: atomic groups such as (?>\u2026) are not supported at "
                        "offset 0"},
        UnsupportedCase{"a_named_group_in_another_spelling", "(?<x>a)",
                        "Invalid pattern: named groups are written (?P<name>\u2026) at offset 0"},
        UnsupportedCase{"recursion", "a(?R)?",
                        "Invalid pattern: recursion such as (?R) is not supported at offset 1"},
        UnsupportedCase{"a_conditional", "(a)?(?(1)b|c)",
                        "Invalid pattern: conditionals such as (?(1)\u2026) are not supported at "
                        "offset 4"},
        UnsupportedCase{"a_verb", "(*UTF)a",
                        "Invalid pattern: verbs such as (*UTF) are not supported at offset 1"},
        UnsupportedCase{"end_of_subject_before_a_final_line_end", "5\\Z",
                        "Invalid pattern: \\Z is not supported (use $ or \\z) at offset 1"},
        UnsupportedCase{"an_unmatched_closing_parenthesis", "a)",
                        "Invalid pattern: unmatched closing parenthesis at offset 0"},
        UnsupportedCase{"nothing_to_repeat", "*a",
                        "Invalid pattern: nothing to repeat before * at offset 0"},
        UnsupportedCase{"a_repetition_count_too_large", "a{2000}",
                        "Invalid pattern: bad repetition count {2000} (at most 1000) at offset 1"},
        UnsupportedCase{"an_unknown_escape", "\\y",
                        "Invalid pattern: invalid escape sequence \\y at offset 0"}),
    ::IoPane::testing::RowName());

struct IndexCase {
    std::string name;
    std::size_t position;
    bool wrap;
    std::optional<std::size_t> next;
    std::optional<std::size_t> previous;
};

class MatchIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(MatchIndex, StepsThroughAKeptList) {
    const std::vector<TextMatch> matches = {{10, 2}, {20, 2}, {30, 2}};
    EXPECT_EQ(NextMatchIndex(matches, GetParam().position, GetParam().wrap), GetParam().next);
    EXPECT_EQ(PreviousMatchIndex(matches, GetParam().position, GetParam().wrap),
              GetParam().previous);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MatchIndex,
    ::testing::Values(IndexCase{"before_the_first", 0, true, 0, 2},
                      IndexCase{"before_the_first_without_wrap", 0, false, 0, std::nullopt},
                      IndexCase{"at_a_match", 20, true, 1, 0},
                      IndexCase{"between_matches", 25, true, 2, 1},
                      IndexCase{"after_the_last", 31, true, 0, 2},
                      IndexCase{"after_the_last_without_wrap", 31, false, std::nullopt, 2}),
    ::IoPane::testing::RowName());

TEST(MatchIndex, AnEmptyListHasNoIndex) {
    EXPECT_EQ(NextMatchIndex({}, 0), std::nullopt);
    EXPECT_EQ(PreviousMatchIndex({}, 0), std::nullopt);
}

}  // namespace
}  // namespace IoPane::platform::forms
