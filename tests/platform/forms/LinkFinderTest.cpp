// SPDX-License-Identifier: MIT
// Links in a line of output: what is found, where, and what it points at.
#include <gtest/gtest.h>

#include <QString>
#include <ostream>
#include <string>
#include <vector>

#include "platform/forms/internal/LinkFinder.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {

void PrintTo(const FoundLink& link, std::ostream* out) {
    *out << "[" << link.start << "+" << link.length << " "
         << (link.kind == FoundLink::Kind::Url ? "url " : "place ") << link.target.toStdString()
         << " " << link.line << ":" << link.column << "]";
}

namespace {

using ::IoPane::testing::PrintTo;
using Kind = FoundLink::Kind;

// A link as a row gives it: the text drawn as the link (found in the line
// after the previous link), and where it points.
struct Expected {
    QString text;
    Kind kind;
    QString target;
    int line = 0;
    int column = 0;
};

struct LinkCase {
    std::string name;
    QString line;
    std::vector<Expected> links;
};

Expected Url(const char* text) {
    return {QString::fromUtf8(text), Kind::Url, QString::fromUtf8(text)};
}
Expected Place(const char* text, const char* path, int line, int column = 0) {
    return {QString::fromUtf8(text), Kind::FileLine, QString::fromUtf8(path), line, column};
}
LinkCase Row(std::string name, const char* line, std::vector<Expected> links) {
    return {std::move(name), QString::fromUtf8(line), std::move(links)};
}

std::vector<FoundLink> Resolve(const LinkCase& row) {
    std::vector<FoundLink> wanted;
    qsizetype from = 0;
    for (const Expected& link : row.links) {
        const qsizetype at = row.line.indexOf(link.text, from);
        EXPECT_GE(at, 0) << "the row's own link text is not in its line: "
                         << link.text.toStdString();
        wanted.push_back({at, link.text.size(), link.kind, link.target, link.line, link.column});
        from = at + link.text.size();
    }
    return wanted;
}

class LinkFinderTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkFinderTest, FindsWhatShouldBeDrawnAsALink) {
    const LinkCase& row = GetParam();
    const std::vector<FoundLink> wanted = Resolve(row);
    std::size_t visits = 0;
    const std::vector<FoundLink> found = FindLinks(row.line, &visits);
    EXPECT_EQ(found, wanted);
    // One pass: a bounded number of visits per character, whatever the line.
    EXPECT_LE(visits, 10 * static_cast<std::size_t>(row.line.size()) + 64);
}

std::vector<LinkCase> Rows() {
    std::vector<LinkCase> rows = {
        // Places in files.
        Row("gcc_with_a_line_and_a_column", "src/a.cpp:12:3: error: expected ';'",
            {Place("src/a.cpp:12:3", "src/a.cpp", 12, 3)}),
        Row("python_with_line_only", "  at ./x.py:7", {Place("./x.py:7", "./x.py", 7)}),
        Row("absolute_path_with_line", "/abs/path.h:100",
            {Place("/abs/path.h:100", "/abs/path.h", 100)}),
        Row("line_followed_by_a_colon_and_text", "main.go:10: undefined: x",
            {Place("main.go:10", "main.go", 10)}),
        Row("rust_arrow", "  --> src/main.rs:2:5", {Place("src/main.rs:2:5", "src/main.rs", 2, 5)}),
        Row("windows_drive_path_with_backslashes", "C:\\src\\a.cpp:12: warning",
            {Place("C:\\src\\a.cpp:12", "C:\\src\\a.cpp", 12)}),
        Row("windows_drive_path_with_slashes_and_column", "d:/work/b.h:4:9",
            {Place("d:/work/b.h:4:9", "d:/work/b.h", 4, 9)}),
        Row("msvc_line", "C:\\src\\a.cpp(12): error C2065",
            {Place("C:\\src\\a.cpp(12)", "C:\\src\\a.cpp", 12)}),
        Row("msvc_line_and_column", "C:/src/a.cpp(12,5): warning",
            {Place("C:/src/a.cpp(12,5)", "C:/src/a.cpp", 12, 5)}),
        Row("a_name_with_an_extension_and_no_folder", "see util.hpp:3",
            {Place("util.hpp:3", "util.hpp", 3)}),
        Row("included_from_ends_at_the_comma", "In file included from a.h:3,",
            {Place("a.h:3", "a.h", 3)}),
        Row("column_zero_is_left_out", "a.c:4:0", {Place("a.c:4", "a.c", 4)}),
        Row("column_running_into_letters_is_left_out", "a.c:4:5px", {Place("a.c:4", "a.c", 4)}),
        Row("error_prefix_glued_with_a_colon", "error:lib/x.cc:8",
            {Place("lib/x.cc:8", "lib/x.cc", 8)}),

        // URLs.
        Row("an_https_url_alone", "https://example.org/a/b?c=d#e",
            {Url("https://example.org/a/b?c=d#e")}),
        Row("http_in_a_sentence_ends_before_the_full_stop", "Read http://example.org/x.",
            {Url("http://example.org/x")}),
        Row("url_ends_before_comma_semicolon_colon_and_quotes",
            "a http://a.example, b https://b.example; c 'http://c.example': \"http://d.example\"!",
            {Url("http://a.example"), Url("https://b.example"), Url("http://c.example"),
             Url("http://d.example")}),
        Row("url_ends_before_question_and_exclamation_marks", "Seen https://x.example/p?! yes",
            {Url("https://x.example/p")}),
        Row("balanced_parentheses_stay_inside", "(see https://en.wikipedia.org/wiki/Foo_(bar))",
            {Url("https://en.wikipedia.org/wiki/Foo_(bar)")}),
        Row("unbalanced_closing_parenthesis_ends_it", "(https://example.org/a)",
            {Url("https://example.org/a")}),
        Row("unbalanced_bracket_ends_it", "[https://example.org/a]",
            {Url("https://example.org/a")}),
        Row("angle_brackets_end_it", "<https://example.org/a>", {Url("https://example.org/a")}),
        Row("parentheses_then_full_stop", "x (https://e.org/a_(b).) y",
            {Url("https://e.org/a_(b)")}),
        Row("ipv6_host", "at http://[::1]:8080/x now", {Url("http://[::1]:8080/x")}),
        Row("port_and_path_are_one_url_not_a_place", "http://host.example:8080/file.cpp:12",
            {Url("http://host.example:8080/file.cpp:12")}),
        Row("scheme_in_capitals", "HTTPS://EXAMPLE.ORG", {Url("HTTPS://EXAMPLE.ORG")}),
        Row("a_file_url", "open file:///tmp/report.html now", {Url("file:///tmp/report.html")}),
        Row("a_mailto_address", "write to mailto:someone@example.org.",
            {Url("mailto:someone@example.org")}),
        Row("mailto_followed_by_a_url", "mailto:a@b.example,http://c.example",
            {Url("mailto:a@b.example"), Url("http://c.example")}),

        // Several, and text beyond ASCII around them.
        Row("several_on_one_line", "a.cpp:1 and https://x.example and b/c.h(2,3)",
            {Place("a.cpp:1", "a.cpp", 1), Url("https://x.example"),
             Place("b/c.h(2,3)", "b/c.h", 2, 3)}),
        Row("non_ascii_around_a_url", "Überprüfe «https://例え.jp/パス» — danke",
            {Url("https://例え.jp/パス")}),
        Row("ideographic_full_stop_ends_a_url", "見て https://example.jp/a。次",
            {Url("https://example.jp/a")}),
        Row("non_ascii_path", "ошибка: проект/файл.cpp:3:1: нет",
            {Place("проект/файл.cpp:3:1", "проект/файл.cpp", 3, 1)}),
        Row("emoji_before_a_url", "🚀https://example.org 🚀", {Url("https://example.org")}),

        // Looks like a link, is not.
        Row("letter_colon_letter", "a:b", {}),
        Row("clock_time", "started at 12:30 and ended 12:30:15", {}),
        Row("ratio", "ratio 3:2", {}),
        Row("scheme_alone", "http: and https:// and mailto: and file:/// alone", {}),
        Row("scheme_glued_to_a_word", "xhttp://example.org", {}),
        Row("version_number", "v1.2:3", {}),
        Row("ip_and_port", "10.0.0.1:8080", {}),
        Row("line_zero", "a.cpp:0", {}),
        Row("line_running_into_letters", "a.cpp:12abc", {}),
        Row("line_too_long_for_an_int", "a.cpp:12345678901", {}),
        Row("msvc_unclosed", "a.cpp(12 b", {}),
        Row("mailto_without_an_address", "mailto:nobody", {}),
        Row("empty_line", "", {}),
    };

    // Long lines: each must cost one pass.
    rows.push_back({"a_hundred_thousand_characters_without_a_match",
                    QString(100000, u'a') + QStringLiteral(":b"),
                    {}});
    QString colons;
    for (int i = 0; i < 25000; ++i) {
        colons += QStringLiteral("1:2 ");
    }
    rows.push_back({"a_hundred_thousand_characters_of_near_misses", colons, {}});
    QString schemes;
    for (int i = 0; i < 14000; ++i) {
        schemes += QStringLiteral("mailto:");
    }
    rows.push_back({"mailto_repeated_a_hundred_thousand_characters", schemes, {}});
    rows.push_back({"a_hundred_thousand_character_url_is_no_link",
                    QStringLiteral("https://x.example/") + QString(100000, u'p') +
                        QStringLiteral(" then a.cpp:3"),
                    {Place("a.cpp:3", "a.cpp", 3)}});
    rows.push_back({"a_hundred_thousand_character_path_is_no_link",
                    QString(100000, u'd') + QStringLiteral(".cpp:3 but b.cpp:4"),
                    {Place("b.cpp:4", "b.cpp", 4)}});
    QString maximal = QStringLiteral("https://x.example/");
    maximal += QString(kMaxLinkLength - maximal.size(), u'q');
    rows.push_back({"a_url_of_the_longest_length_is_still_a_link",
                    maximal + QStringLiteral(" ok"),
                    {{maximal, Kind::Url, maximal}}});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkFinderTest, ::testing::ValuesIn(Rows()),
                         ::IoPane::testing::RowName());

// Characters that could make a link show as something it is not.
INSTANTIATE_TEST_SUITE_P(
    Hiding, LinkFinderTest,
    ::testing::Values(
        Row("a_right_to_left_override_ends_a_url", "http://ab\u202Egpj.exe", {Url("http://ab")}),
        Row("a_right_to_left_mark_ends_a_url", "http://a\u200Fb", {Url("http://a")}),
        Row("a_left_to_right_mark_ends_a_url", "http://a\u200Eb", {Url("http://a")}),
        Row("an_arabic_letter_mark_ends_a_url", "http://a\u061Cb", {Url("http://a")}),
        Row("an_isolate_ends_a_url", "http://a\u2066b\u2069", {Url("http://a")}),
        Row("a_c1_control_ends_a_url", "http://a\u0085b", {Url("http://a")}),
        Row("a_c0_control_ends_a_url", "http://a\u0001b", {Url("http://a")}),
        Row("an_override_right_after_the_scheme_is_no_url", "http://\u202Eexample.org", {}),
        Row("no_url_inside_an_open_override", "see \u202E https://example.org", {}),
        Row("no_place_inside_an_open_override", "src/a\u202E.cpp:3", {}),
        Row("no_place_inside_an_open_isolate", "\u2067 x.cpp:3", {}),
        Row("a_closed_override_hides_nothing_after_it",
            "\u202Eabc\u202C https://example.org and \u2067x\u2069 a.cpp:2",
            {Url("https://example.org"), Place("a.cpp:2", "a.cpp", 2)}),
        Row("a_link_before_an_override_stays", "https://a.example \u202Egpj.exe",
            {Url("https://a.example")}),
        Row("a_close_without_an_open_changes_nothing", "\u202C\u2069https://a.example",
            {Url("https://a.example")})),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane::platform::forms
