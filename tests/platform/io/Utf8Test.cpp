// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/io/internal/Utf8.h"
#include "support/NamedRows.h"

namespace IoPane::platform::io::utf8 {
namespace {

using ::IoPane::testing::PrintTo;

struct SanitizeCase {
    std::string name;
    std::string input;
    std::string wellFormed;  // what SanitizeTail makes of the well-formed part
    std::string waiting;     // the truncated sequence it leaves at the end
};

class Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(Sanitize, ReplacesEachMaximalIllFormedSubpartAndKeepsATruncatedTail) {
    const SanitizeCase& c = GetParam();
    std::string text = c.input;
    const std::size_t end = SanitizeTail(text, 0);
    EXPECT_EQ(text.substr(0, end), c.wellFormed);
    EXPECT_EQ(text.substr(end), c.waiting);
}

const std::string R(Replacement);

INSTANTIATE_TEST_SUITE_P(
    Cases, Sanitize,
    ::testing::Values(
        SanitizeCase{"ascii_is_untouched", "plain text, 123\r\n", "plain text, 123\r\n", ""},
        SanitizeCase{"all_lengths_of_well_formed_characters",
                     "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                     "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
        SanitizeCase{"a_lone_continuation_byte", "a\x80z", "a" + R + "z", ""},
        SanitizeCase{"bytes_that_never_start_a_character", "\xC0\xC1\xF5\xFF", R + R + R + R, ""},
        SanitizeCase{"an_overlong_three_byte_form", "\xE0\x80\xAF", R + R + R, ""},
        SanitizeCase{"a_surrogate", "\xED\xA0\x80", R + R + R, ""},
        SanitizeCase{"past_the_last_code_point", "\xF4\x90\x80\x80", R + R + R + R, ""},
        SanitizeCase{"a_cut_sequence_followed_by_text_is_one_replacement", "\xE2\x82x", R + "x",
                     ""},
        SanitizeCase{"a_cut_four_byte_sequence_before_another_lead", "\xF0\x9F\x98\xC3\xA9",
                     R + "\xC3\xA9", ""},
        SanitizeCase{"a_truncated_sequence_at_the_end_waits", "ok\xF0\x9F\x98", "ok",
                     "\xF0\x9F\x98"},
        SanitizeCase{"an_error_before_a_truncated_tail", "\xFF\xE2\x82", R, "\xE2\x82"},
        SanitizeCase{"a_long_ascii_run_then_an_error",
                     std::string(40, 'a') + "\x80" + std::string(9, 'b'),
                     std::string(40, 'a') + R + std::string(9, 'b'), ""}),
    ::IoPane::testing::RowName());

TEST(Utf8, SanitizeResumesWhereTheWellFormedTextEnded) {
    std::string text = "ab\xE2\x82";
    std::size_t end = SanitizeTail(text, 0);
    EXPECT_EQ(end, 2u);
    text += "\xAC!";
    end = SanitizeTail(text, end);
    EXPECT_EQ(text, "ab\xE2\x82\xAC!");
    EXPECT_EQ(end, text.size());
}

TEST(Utf8, FinishTailReplacesAWaitingSequenceOnce) {
    std::string text = "ab\xF0\x9F";
    FinishTail(text, 2);
    EXPECT_EQ(text, "ab" + R);
    std::string complete = "abc";
    FinishTail(complete, 3);
    EXPECT_EQ(complete, "abc");
}

}  // namespace
}  // namespace IoPane::platform::io::utf8
