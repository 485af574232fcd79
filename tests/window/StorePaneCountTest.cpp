// SPDX-License-Identifier: MIT
// The store pane's count of the matches of the highlighted search, as the
// find bar shows it: after any run of changes (lines added, the end
// rewritten, lines inserted above the last, trimmed, the whole text set, and
// the store written behind the pane's back) it is the count of a plain
// search of the text, whether it was asked for after each change or only
// now and then; a large text is counted over several calls.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "pane/LineStore.h"
#include "pane/PaneView.h"
#include "platform/forms/RichTextBox.h"
#include "support/Pump.h"
#include "window/internal/StorePane.h"

namespace IoPane {
namespace {

using platform::forms::FindOptions;
using platform::forms::RichTextBox;
using TextRun = RichTextBox::TextRun;

// Non-overlapping, left to right, line by line: as the pane's find counts.
std::size_t PlainCount(const std::string& text, const std::string& pattern) {
    std::size_t count = 0;
    std::size_t line = 0;
    while (line <= text.size()) {
        std::size_t end = text.find('\n', line);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view within = std::string_view(text).substr(line, end - line);
        for (std::size_t at = within.find(pattern); at != std::string_view::npos;
             at = within.find(pattern, at + pattern.size())) {
            ++count;
        }
        line = end + 1;
    }
    return count;
}

class StorePaneCount : public ::testing::Test {
protected:
    StorePaneCount() : surface(new StorePane), box(std::unique_ptr<StorePane>(surface)) {}

    // The status once the count is done: each call counts a stretch more.
    RichTextBox::FindStatus Counted() {
        RichTextBox::FindStatus status = box.GetFindStatus();
        for (int calls = 0; !status.complete && calls < 100000; ++calls) {
            status = box.GetFindStatus();
        }
        EXPECT_TRUE(status.complete);
        return status;
    }

    void Append(const std::string& text) {
        const TextRun run{text, {}, {}};
        box.ReplaceEnd(0, std::span(&run, 1));
    }

    StorePane* surface;  // owned by the box
    RichTextBox box;
};

std::string RandomText(std::mt19937& random, std::size_t most) {
    static constexpr char kLetters[] = {'a', 'a', 'a', 'b', ' ', '\n'};
    std::string text(random() % (most + 1), ' ');
    for (char& c : text) {
        c = kLetters[random() % sizeof kLetters];
    }
    return text;
}

TEST_F(StorePaneCount, IsAPlainSearchsAfterEveryKindOfChange) {
    const std::string pattern = "aa";
    std::mt19937 random(24);
    box.SetFind(pattern, FindOptions{});
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const std::size_t size = box.Text().size();
        switch (random() % 9) {
            case 0:
            case 1:
            case 2: {
                const std::size_t length =
                    size == 0 ? 0 : random() % std::min<std::size_t>(size, 12);
                const std::string text = RandomText(random, 10);
                const TextRun run{text, {}, {}};
                box.ReplaceEnd(length, std::span(&run, 1));
                break;
            }
            case 3: {
                const std::string text = RandomText(random, 8) + "\n";
                const TextRun run{text, {}, {}};
                box.InsertAboveLastLine(std::span(&run, 1));
                break;
            }
            case 4:
                box.SetMaximumLines(static_cast<int>(random() % 40));
                break;
            case 5:
                if (random() % 20 == 0) {
                    box.SetText(RandomText(random, 60));
                }
                break;
            case 6: {
                // Writers other than the pane's calls: live output writes the
                // store and says so (Wrote); a writer that does not is seen
                // by the store's version, at the next count.
                pane::LineStore& store = surface->Store();
                if (store.Count() > 0 && random() % 2 == 0) {
                    const pane::LineNumber line = store.First() + random() % store.Count();
                    std::string text = RandomText(random, 8);
                    std::replace(text.begin(), text.end(), '\n', 'a');
                    store.Replace(line, text);
                } else {
                    store.Append(std::string(random() % 5, 'a'));
                }
                if (random() % 3 == 0) {
                    surface->View()->Sync();
                    ASSERT_EQ(Counted().matches, PlainCount(box.Text(), pattern)) << box.Text();
                } else {
                    surface->Wrote();
                }
                break;
            }
            case 7: {
                box.BeginChanges();
                Append(RandomText(random, 10));
                const std::string text = "aa aa\n";
                const TextRun run{text, {}, {}};
                box.InsertAboveLastLine(std::span(&run, 1));
                box.EndChanges();
                break;
            }
            default:
                break;
        }
        if (random() % 3 == 0) {
            const RichTextBox::FindStatus status = Counted();
            ASSERT_EQ(status.matches, PlainCount(box.Text(), pattern)) << box.Text();
            if (status.matches > 0 && box.FindNext(pattern, FindOptions{})) {
                const std::size_t current = Counted().current;
                EXPECT_GE(current, 1U);
                EXPECT_LE(current, status.matches);
            }
        }
    }
}

TEST_F(StorePaneCount, GoesOnOverCallsForALargeTextAndNumbersTheSelectedMatch) {
    std::string text;
    for (int line = 0; line < 20000; ++line) {
        text += "line " + std::to_string(line) + (line % 7 == 0 ? " needle" : " hay") +
                std::string(40, '.') + "\n";
    }
    ASSERT_GT(text.size(), 3 * StorePane::kCountedPerCall);
    box.SetText(text);
    box.SetFind("needle", FindOptions{});
    const RichTextBox::FindStatus first = box.GetFindStatus();
    EXPECT_FALSE(first.complete);
    EXPECT_GT(first.matches, 0U);
    EXPECT_LT(first.matches, PlainCount(text, "needle"));
    const RichTextBox::FindStatus done = Counted();
    EXPECT_EQ(done.matches, PlainCount(text, "needle"));
    // The third needle, in line 14.
    box.SetText("");
    box.SetText(text);
    ASSERT_TRUE(box.FindNext("needle", FindOptions{}));
    ASSERT_TRUE(box.FindNext("needle", FindOptions{}));
    ASSERT_TRUE(box.FindNext("needle", FindOptions{}));
    EXPECT_EQ(Counted().current, 3U);
    // Lines added are counted on from where the count was.
    Append("needle needle\n");
    const RichTextBox::FindStatus more = box.GetFindStatus();
    EXPECT_TRUE(more.complete) << "only the lines added are counted";
    EXPECT_EQ(more.matches, done.matches + 2);
    EXPECT_EQ(more.current, 3U);
}

TEST_F(StorePaneCount, StepsPastAnEmptyMatchWhereTheCaretIs) {
    box.SetText("ab\ncd\nef");
    FindOptions regex;
    regex.regularExpression = true;
    std::vector<pane::Position> carets;
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(box.FindNext("^", regex));
        EXPECT_FALSE(box.HasSelection()) << "an empty match selects nothing";
        carets.push_back(surface->View()->Caret());
    }
    const pane::LineNumber first = surface->Store().First();
    // The first at the caret itself; then on, round past the end.
    EXPECT_EQ(carets, (std::vector<pane::Position>{
                          {first, 0}, {first + 1, 0}, {first + 2, 0}, {first, 0}}));
}

TEST_F(StorePaneCount, TellsTheControlOnceATurnWhileASearchIsHighlighted) {
    int told = 0;
    box.FindStatusChanged +=
        [&](platform::forms::Control&, platform::forms::EventArgs&) { ++told; };
    for (int line = 0; line < 10; ++line) {
        Append("no search yet\n");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 0) << "nothing is highlighted";
    box.SetFind("needle", FindOptions{});
    told = 0;
    for (int line = 0; line < 10; ++line) {
        Append("a needle\n");
    }
    EXPECT_EQ(told, 0) << "not while the changes go on";
    ASSERT_TRUE(testing::PumpUntil([&] { return told > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(Counted().matches, 10U);
    box.ClearFind();
    told = 0;
    Append("a needle\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 0) << "the search has ended";
}

}  // namespace
}  // namespace IoPane
