// SPDX-License-Identifier: MIT
// Which link targets may be links: each refused kind of character at the
// front, in the middle and at the end, and the targets that must stay links.
#include <gtest/gtest.h>

#include <string>

#include "platform/io/internal/LinkTarget.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io {
namespace {

using ::IoPane::testing::PrintTo;

struct TargetCase {
    std::string name;
    std::string target;
    bool safe;
};

class LinkTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(LinkTargetTest, IsALinkOnlyWhenNothingInItHidesWhatItIs) {
    const TargetCase& row = GetParam();
    EXPECT_EQ(IsSafeLinkTarget(row.target), row.safe);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LinkTargetTest,
    ::testing::Values(
        TargetCase{"a_plain_url", "https://example.org/a?b=c#d", true},
        TargetCase{"a_file_url", "file:///home/u/src/a.cpp", true},
        TargetCase{"letters_beyond_ascii",
                   "https://b\xC3\xBC"
                   "cher.example/\xE5\x87\xBA\xE5\x8A\x9B",
                   true},
        TargetCase{"a_character_beyond_the_basic_plane", "https://x.example/\xF0\x9F\x98\x80",
                   true},
        TargetCase{"the_last_character_before_the_c1_controls", "https://x/\x7E", true},
        TargetCase{"the_first_character_after_the_c1_controls", "https://x/\xC2\xA0", true},
        TargetCase{"a_zero_width_joiner_which_is_no_bidi_control", "https://x/\xE2\x80\x8D", true},
        TargetCase{"the_character_before_the_embeddings", "https://x/\xE2\x80\xA9", true},
        TargetCase{"the_character_after_the_isolates", "https://x/\xE2\x81\xAA", true},
        TargetCase{"empty", "", false},
        TargetCase{"a_right_to_left_override_hiding_an_exe", "http://ab\xE2\x80\xAEgpj.exe", false},
        TargetCase{"a_left_to_right_embedding",
                   "http://a\xE2\x80\xAA"
                   "b",
                   false},
        TargetCase{"a_right_to_left_embedding",
                   "http://a\xE2\x80\xAB"
                   "b",
                   false},
        TargetCase{"a_pop_directional_formatting",
                   "http://a\xE2\x80\xAC"
                   "b",
                   false},
        TargetCase{"a_left_to_right_override",
                   "http://a\xE2\x80\xAD"
                   "b",
                   false},
        TargetCase{"a_left_to_right_mark",
                   "http://a\xE2\x80\x8E"
                   "b",
                   false},
        TargetCase{"a_right_to_left_mark_at_the_end", "http://ab\xE2\x80\x8F", false},
        TargetCase{"an_arabic_letter_mark",
                   "http://a\xD8\x9C"
                   "b",
                   false},
        TargetCase{"a_left_to_right_isolate_at_the_front", "\xE2\x81\xA6http://ab", false},
        TargetCase{"a_right_to_left_isolate",
                   "http://a\xE2\x81\xA7"
                   "b",
                   false},
        TargetCase{"a_first_strong_isolate",
                   "http://a\xE2\x81\xA8"
                   "b",
                   false},
        TargetCase{"a_pop_directional_isolate",
                   "http://a\xE2\x81\xA9"
                   "b",
                   false},
        TargetCase{"a_nul", std::string("http://a\0b", 10), false},
        TargetCase{"a_tab", "http://a\tb", false}, TargetCase{"a_line_feed", "http://a\nb", false},
        TargetCase{"a_unit_separator",
                   "http://a\x1F"
                   "b",
                   false},
        TargetCase{"a_delete",
                   "http://a\x7F"
                   "b",
                   false},
        TargetCase{"a_c1_control_first_of_them",
                   "http://a\xC2\x80"
                   "b",
                   false},
        TargetCase{"a_c1_control_last_of_them",
                   "http://a\xC2\x9F"
                   "b",
                   false},
        TargetCase{"a_stray_continuation_byte",
                   "http://a\x80"
                   "b",
                   false},
        TargetCase{"a_lone_lead_byte_at_the_end", "http://ab\xE2\x80", false},
        TargetCase{"an_overlong_slash",
                   "http://a\xC0\xAF"
                   "b",
                   false},
        TargetCase{"an_encoded_surrogate",
                   "http://a\xED\xA0\x80"
                   "b",
                   false},
        TargetCase{"past_the_last_code_point",
                   "http://a\xF4\x90\x80\x80"
                   "b",
                   false},
        TargetCase{"a_byte_that_is_never_utf8",
                   "http://a\xFF"
                   "b",
                   false}),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane::platform::io
