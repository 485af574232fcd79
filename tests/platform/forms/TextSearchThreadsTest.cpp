// SPDX-License-Identifier: MIT
// A regular expression matched by several threads at once finds what one
// thread finds, in the same order, slice after slice.
#include <gtest/gtest.h>

#include <QThread>
#include <string>
#include <vector>

#include "platform/ArgumentException.h"
#include "platform/forms/internal/TextSearch.h"

namespace IoPane::platform::forms {
namespace {

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "worker " + std::to_string(i % 97) + " took " + std::to_string(i * 7919 % 100000) +
                (i % 5 == 0 ? " ms: grüße\n" : " ms\n");
    }
    return text;
}

// Enough text for several rounds of pieces on every thread; less under
// ThreadSanitizer, where each match costs many times as much and a few
// rounds show the threads' interplay as well as many do.
#if defined(__SANITIZE_THREAD__)
constexpr int kLines = 12000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kLines = 12000;
#else
constexpr int kLines = 60000;
#endif
#else
constexpr int kLines = 60000;
#endif

std::vector<TextMatch> InSlices(TextSearch& search, const std::string& text) {
    std::vector<TextMatch> found;
    for (std::size_t at = 0; at < text.size();) {
        at = search.FindAll(text, at, text.size(), found, TextSearch::Deadline::min());
    }
    return found;
}

TEST(TextSearchThreads, SeveralThreadsFindWhatOneFinds) {
    if (QThread::idealThreadCount() < 2) {
        GTEST_SKIP() << "one processor: the search never takes a second thread";
    }
    const std::string text = Lines(kLines);
    for (const char* pattern : {"\\b[0-9]{5}\\b", "\\Aworker \\d+", "ü\\S*$"}) {
        TextSearch alone(pattern, {.regularExpression = true});
        alone.SetMostThreads(1);
        TextSearch together(pattern, {.regularExpression = true});
        const std::vector<TextMatch> wanted = InSlices(alone, text);
        ASSERT_FALSE(wanted.empty()) << pattern;
        EXPECT_EQ(InSlices(together, text), wanted) << pattern;
        std::vector<TextMatch> once;
        together.FindAll(text, 0, text.size(), once);
        EXPECT_EQ(once, wanted) << pattern;
    }
}

TEST(TextSearchThreads, ACatastrophicPatternFindsWhatOneThreadFinds) {
    if (QThread::idealThreadCount() < 2) {
        GTEST_SKIP() << "one processor: the search never takes a second thread";
    }
    // Long good lines, and now and then one that a backtracking engine takes
    // very long over.
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += i % 10 == 0 ? std::string(30, 'a') + "b\n" : std::string(1000, 'a') + "\n";
    }
    TextSearch alone("(a+)+$", {.regularExpression = true});
    alone.SetMostThreads(1);
    TextSearch together("(a+)+$", {.regularExpression = true});
    const std::vector<TextMatch> wanted = InSlices(alone, text);
    EXPECT_EQ(wanted.size(), 360U);
    EXPECT_EQ(InSlices(together, text), wanted);
}

TEST(TextSearchThreads, LinesLongerThanAPieceFindWhatOneThreadFinds) {
    if (QThread::idealThreadCount() < 2) {
        GTEST_SKIP() << "one processor: the search never takes a second thread";
    }
    // Short lines between lines longer than the smallest piece, longer than
    // a slice, and longer than a long line's window.
    std::string text;
    const std::size_t lengths[] = {6000, 40000, 3 * TextSearch::kSliceBytes, 20000,
                                   TextSearch::kLongLineBytes + 5000};
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t length : lengths) {
            text += Lines(300);
            std::string line(length, 'x');
            for (std::size_t at = 17; at + 3 < length; at += 4099) {
                line.replace(at, 3, "k" + std::to_string(at % 10) + "y");
            }
            text += line + "\n";
        }
    }
    for (const char* pattern : {"k\\dy", "\\b[0-9]{5}\\b", "x$"}) {
        TextSearch alone(pattern, {.regularExpression = true});
        alone.SetMostThreads(1);
        TextSearch together(pattern, {.regularExpression = true});
        const std::vector<TextMatch> wanted = InSlices(alone, text);
        ASSERT_FALSE(wanted.empty()) << pattern;
        EXPECT_EQ(InSlices(together, text), wanted) << pattern;
        std::vector<TextMatch> once;
        together.FindAll(text, 0, text.size(), once);
        EXPECT_EQ(once, wanted) << pattern;
    }
}

TEST(TextSearchThreads, TheThreadsTakenAreBounded) {
    TextSearch search("x", {.regularExpression = true});
    EXPECT_THROW(search.SetMostThreads(0), platform::ArgumentOutOfRangeException);
    EXPECT_THROW(search.SetMostThreads(TextSearch::kMostThreads + 1),
                 platform::ArgumentOutOfRangeException);
    search.SetMostThreads(2);
    EXPECT_EQ(search.MostThreads(), 2);
}

}  // namespace
}  // namespace IoPane::platform::forms
