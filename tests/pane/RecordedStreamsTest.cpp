// SPDX-License-Identifier: MIT
// The interpreter fed recorded streams (a colour chart, a progress bar, git's
// coloured diff, a multi-line progress display, CJK text, tabs), each fed
// whole, cut in two at every byte, and a byte at a time, all giving the same
// store, checked against the dump written out below.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pane/StoreDump.h"
#include "pane/TerminalInterpreter.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

using ::IoPane::testing::PrintTo;

struct Recorded {
    const char* name;
    std::string bytes;
    std::string dump = {};
};

std::string Feed(const std::vector<std::string_view>& pieces) {
    LineStore store;
    TerminalInterpreter interpreter(store);
    interpreter.SetEscapes(true);
    for (const std::string_view piece : pieces) {
        interpreter.Feed(piece);
    }
    interpreter.FinishInput();
    return Dump(store);
}

class RecordedStreams : public ::testing::TestWithParam<Recorded> {};

TEST_P(RecordedStreams, GiveTheStoreRecordedWhereverTheyAreCut) {
    const std::string_view bytes = GetParam().bytes;
    const std::string whole = Feed({bytes});
    EXPECT_EQ(whole, GetParam().dump);
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        ASSERT_EQ(Feed({bytes.substr(0, cut), bytes.substr(cut)}), whole) << "cut at " << cut;
    }
    std::vector<std::string_view> each;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        each.push_back(bytes.substr(at, 1));
    }
    EXPECT_EQ(Feed(each), whole) << "a byte at a time";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RecordedStreams,
    ::testing::Values(
        Recorded{"colour_chart",
                 "\x1b[30m0\x1b[0m \x1b[90m8\x1b[0m \x1b[31m1\x1b[0m \x1b[91m9\x1b[0m "
                 "\x1b[32m2\x1b[0m \x1b[92m10\x1b[0m \x1b[33m3\x1b[0m \x1b[93m11\x1b[0m "
                 "\x1b[34m4\x1b[0m \x1b[94m12\x1b[0m \x1b[35m5\x1b[0m \x1b[95m13\x1b[0m "
                 "\x1b[36m6\x1b[0m \x1b[96m14\x1b[0m \x1b[37m7\x1b[0m \x1b[97m15\x1b[0m \n"
                 "\x1b[48;5;16m  \x1b[0m\x1b[48;5;17m  \x1b[0m\x1b[48;5;18m  \x1b[0m\x1b[48;5;19m  "
                 "\x1b[0m\x1b[48;5;20m  \x1b[0m\x1b[48;5;21m  \x1b[0m\n"
                 "\x1b[48;5;232m 232 \x1b[0m\x1b[48;5;233m 233 \x1b[0m\x1b[48;5;234m 234 "
                 "\x1b[0m\x1b[48;5;235m 235 \x1b[0m\x1b[48;5;236m 236 \x1b[0m\x1b[48;5;237m 237 "
                 "\x1b[0m\n"
                 "\x1b[48;2;0;64;32m  \x1b[m\x1b[48;2;128;64;32m  \x1b[m\x1b[48;2;255;64;32m  "
                 "\x1b[m\x1b[38:2::10:20:30m rgb\x1b[m\n",
                 "0 \"0 8 1 9 2 10 3 11 4 12 5 13 6 14 7 15 \" {0 fg=0} {1 plain} {2 fg=8} {3 "
                 "plain} {4 fg=1} {5 plain} {6 fg=9} {7 plain} {8 fg=2} {9 plain} {10 fg=10} {12 "
                 "plain} {13 fg=3} {14 plain} {15 fg=11} {17 plain} {18 fg=4} {19 plain} {20 "
                 "fg=12} {22 plain} {23 fg=5} {24 plain} {25 fg=13} {27 plain} {28 fg=6} {29 "
                 "plain} {30 fg=14} {32 plain} {33 fg=7} {34 plain} {35 fg=15} {37 plain}\n"
                 "1 \"            \" {0 bg=16} {2 bg=17} {4 bg=18} {6 bg=19} {8 bg=20} {10 bg=21}\n"
                 "2 \" 232  233  234  235  236  237 \" {0 bg=232} {5 bg=233} {10 bg=234} {15 "
                 "bg=235} {20 bg=236} {25 bg=237}\n"
                 "3 \"       rgb\" {0 bg=#004020} {2 bg=#804020} {4 bg=#ff4020} {6 fg=#0a141e}\n"
                 "4 \"\"\n"},
        Recorded{"progress_bar",
                 "Downloading\n"
                 "\r[>         ]   0%\r[====>     ]  40%\r[========> ]  80%\r[==========] 100%\n"
                 "\x1b[32mdone\x1b[0m\n",
                 "0 \"Downloading\"\n"
                 "1 \"[==========] 100%\"\n"
                 "2 \"done\" {0 fg=2}\n"
                 "3 \"\"\n"},
        Recorded{"git_diff",
                 "\x1b[1mdiff --git a/a.c b/a.c\x1b[m\n"
                 "\x1b[1mindex 33c14ce..de4f81b 100644\x1b[m\n"
                 "\x1b[1m--- a/a.c\x1b[m\n"
                 "\x1b[1m+++ b/a.c\x1b[m\n"
                 "\x1b[36m@@ -1,3 +1,4 @@\x1b[m\n"
                 " int main() {\x1b[m\n"
                 "\x1b[31m-    return 0;\x1b[m\n"
                 "\x1b[32m+\x1b[m\x1b[32m    puts(\"hi\");\x1b[m\x1b[41m   \x1b[m\n"
                 "\x1b[32m+\x1b[m\t\x1b[32mreturn 1;\x1b[m\n"
                 " }\x1b[m\n",
                 "0 \"diff --git a/a.c b/a.c\" {0 bold}\n"
                 "1 \"index 33c14ce..de4f81b 100644\" {0 bold}\n"
                 "2 \"--- a/a.c\" {0 bold}\n"
                 "3 \"+++ b/a.c\" {0 bold}\n"
                 "4 \"@@ -1,3 +1,4 @@\" {0 fg=6}\n"
                 "5 \" int main() {\"\n"
                 "6 \"-    return 0;\" {0 fg=1}\n"
                 "7 \"+    puts(\\\"hi\\\");   \" {0 fg=2} {16 bg=1}\n"
                 "8 \"+\\treturn 1;\" {0 fg=2} {1 plain} {2 fg=2}\n"
                 "9 \" }\"\n"
                 "10 \"\"\n"},
        Recorded{"multi_line_progress",
                 "layer a: waiting\n"
                 "layer b: waiting\n"
                 "\x1b[2A\x1b[2K\rlayer a: 10%\n"
                 "\x1b[2K\rlayer b: 0%\n"
                 "\x1b[2A\x1b[2K\rlayer a: 60%\n"
                 "\x1b[2K\rlayer b: 30%\n"
                 "\x1b[2A\x1b[2K\rlayer a: done\n"
                 "\x1b[2K\rlayer b: 90%\n"
                 "\x1b[2A\x1b[2K\rlayer a: done\n"
                 "\x1b[2K\rlayer b: done\n"
                 "all pulled\n",
                 "0 \"layer a: done\"\n"
                 "1 \"layer b: done\"\n"
                 "2 \"all pulled\"\n"
                 "3 \"\"\n"},
        Recorded{"cjk",
                 "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6 and "
                 "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\n"
                 "\xe9\x80\xb2\xe6\x8d\x97: "
                 "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\r\x1b["
                 "6C\xe5\x85\xad\xe4\xb8\x83\n"
                 "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83"
                 "\x88\r\x1b[3Gab\n"
                 "e\xcc\x81t\xc3\xa9\n",
                 "0 \"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6 and "
                 "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\"\n"
                 "1 \"\xe9\x80\xb2\xe6\x8d\x97: "
                 "\xe5\x85\xad\xe4\xb8\x83\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\"\n"
                 "2 \"\xe6\x97\xa5"
                 "ab\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\"\n"
                 "3 \"e\xcc\x81t\xc3\xa9\"\n"
                 "4 \"\"\n"},
        Recorded{"tabs",
                 "name\tsize\tdate\n"
                 "a.txt\t12\t2026-01-01\n"
                 "long-file-name.c\t4096\t2026-01-02\n"
                 "abcdefghij\r\tX\n"
                 "a\tb\r\x1b[2CY\n",
                 "0 \"name\\tsize\\tdate\"\n"
                 "1 \"a.txt\\t12\\t2026-01-01\"\n"
                 "2 \"long-file-name.c\\t4096\\t2026-01-02\"\n"
                 "3 \"abcdefghXj\"\n"
                 "4 \"a Y     b\"\n"
                 "5 \"\"\n"}),
    ::IoPane::testing::RowName());

}  // namespace
}  // namespace IoPane::pane
