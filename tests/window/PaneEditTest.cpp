// SPDX-License-Identifier: MIT
// Steps at the end of a pane gathered into one replacement: applied to a pane
// text, the gathered edit gives what the steps would have, one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/NamedRows.h"
#include "window/internal/PaneEdit.h"

namespace IoPane {
namespace {

using ::IoPane::testing::PrintTo;
using platform::forms::TextStyle;

struct EditCase {
    std::string name;
    std::string pane;
    // remove:N, add:T (normal), error:T (the error style), clear
    std::vector<std::string> steps;
    std::string result;
    std::size_t erase;
    std::size_t runs;
};

class Gathering : public ::testing::TestWithParam<EditCase> {};

TEST_P(Gathering, GivesWhatTheStepsWouldOneByOne) {
    const EditCase& c = GetParam();
    PaneEdit edit;
    std::string oneByOne = c.pane;
    for (const std::string& step : c.steps) {
        const std::string arg = step.substr(step.find(':') + 1);
        if (step.starts_with("remove:")) {
            const std::size_t bytes = std::stoul(arg);
            edit.Remove(bytes);
            oneByOne.resize(oneByOne.size() - std::min(bytes, oneByOne.size()));
        } else if (step.starts_with("add:") || step.starts_with("error:")) {
            edit.Add(arg, step.starts_with("add:") ? TextStyle::Normal : TextStyle::Error);
            oneByOne += arg;
        } else if (step == "clear") {
            edit.ClearPane();
            oneByOne.clear();
        } else {
            FAIL() << "unknown step " << step;
        }
    }
    std::string applied = edit.ClearsPane() ? "" : c.pane;
    ASSERT_LE(edit.Erase(), applied.size());
    applied.resize(applied.size() - edit.Erase());
    for (std::size_t i = 0; i < edit.Runs().size(); ++i) {
        applied += edit.Runs()[i].text;
        if (i > 0) {
            EXPECT_NE(edit.Runs()[i].style, edit.Runs()[i - 1].style) << "neighbours merge";
        }
        EXPECT_FALSE(edit.Runs()[i].text.empty());
    }
    EXPECT_EQ(applied, oneByOne);
    EXPECT_EQ(applied, c.result);
    EXPECT_EQ(edit.Erase(), c.erase);
    EXPECT_EQ(edit.Runs().size(), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Gathering,
    ::testing::Values(
        EditCase{"nothing_changes_nothing", "pane", {}, "pane", 0, 0},
        EditCase{"additions_in_one_style_merge", "a\n", {"add:b", "add:c\n"}, "a\nbc\n", 0, 1},
        EditCase{"a_removal_takes_what_was_added_first",
                 "a\n",
                 {"add:open", "remove:2", "add:en"},
                 "a\nopen",
                 0,
                 1},
        EditCase{"a_removal_past_what_was_added_takes_the_pane",
                 "a\nhalf",
                 {"add:!", "remove:5", "error:err\n", "add:half!"},
                 "a\nerr\nhalf!",
                 4,
                 2},
        EditCase{"error_lines_above_a_line_in_progress_twice",
                 "x\nprompt",
                 {"remove:6", "error:e1\n", "add:prompt", "remove:6", "error:e2\n", "add:prompt"},
                 "x\ne1\ne2\nprompt",
                 6,
                 2},
        EditCase{"a_cleared_pane_keeps_only_what_comes_after",
                 "old\nlines\n",
                 {"add:gone", "clear", "add:new\n", "remove:20", "add:kept\n"},
                 "kept\n",
                 0,
                 1}),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane
