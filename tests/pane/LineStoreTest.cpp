// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pane/LineStore.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

using IoPane::testing::PrintTo;
using platform::ArgumentException;
using platform::ArgumentOutOfRangeException;

const Style kRed{Color::Indexed(1), {}, true};

TEST(LineStore, KeepsLinesInOrderWithTheirStylesAndFlags) {
    LineStore store;
    EXPECT_EQ(store.First(), store.End());
    const StyleRun runs[] = {{0, {}}, {4, kRed}};
    EXPECT_EQ(store.Append("plain"), 0u);
    EXPECT_EQ(store.Append("red: yes", runs, {}, kErrorLine), 1u);
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_EQ(store.Text(0), "plain");
    EXPECT_EQ(store.Text(1), "red: yes");
    EXPECT_EQ(store.Flags(1), kErrorLine);
    EXPECT_EQ(store.StylesIn(0, 0, 5), std::vector<StyleRun>{StyleRun{}});
    EXPECT_EQ(store.StylesIn(1, 0, 8), (std::vector<StyleRun>{{0, {}}, {4, kRed}}));
    EXPECT_EQ(store.StylesIn(1, 5, 8), (std::vector<StyleRun>{{4, kRed}}));
    EXPECT_EQ(store.StylesIn(1, 0, 4), (std::vector<StyleRun>{{0, {}}}));
    EXPECT_EQ(store.Text(), "plain\nred: yes");
    EXPECT_EQ(store.TextBytes(), 13u);
}

TEST(LineStore, ExtendGrowsTheNewestLineWithRunsOfTheAddedText) {
    LineStore store;
    store.Append("ab");
    const StyleRun red[] = {{0, kRed}};
    store.Extend("cd", red);
    store.Extend("ef");
    EXPECT_EQ(store.Text(0), "abcdef");
    EXPECT_EQ(store.StylesIn(0, 0, 6), (std::vector<StyleRun>{{0, {}}, {2, kRed}, {4, {}}}));
}

TEST(LineStore, TrimsToTheMaximumKeepingNumbers) {
    LineStore store;
    for (int i = 0; i < 10; ++i) {
        store.Append("line " + std::to_string(i));
    }
    store.SetMaximumLines(4);
    EXPECT_EQ(store.First(), 6u);
    EXPECT_EQ(store.End(), 10u);
    EXPECT_EQ(store.Text(6), "line 6");
    store.Append("line 10");
    EXPECT_EQ(store.First(), 7u);
    EXPECT_EQ(store.Text(10), "line 10");
    EXPECT_THROW((void)store.Text(6), ArgumentOutOfRangeException);
    store.Clear();
    EXPECT_EQ(store.First(), 11u);
    EXPECT_EQ(store.Append("after"), 11u);
}

TEST(LineStore, InsertAboveRenumbersTheLinesBelow) {
    LineStore store;
    store.Append("a");
    store.Append("b");
    (void)store.TakeDamage();
    EXPECT_EQ(store.InsertAbove(1, "error", {}, {}, kErrorLine), 1u);
    EXPECT_EQ(store.Text(), "a\nerror\nb");
    const LineStore::Damage damage = store.TakeDamage();
    EXPECT_TRUE(damage.renumbered);
    EXPECT_EQ(damage.changedFrom, 1u);
}

TEST(LineStore, DamageSaysWhatChangedSinceItWasTaken) {
    LineStore store;
    store.Append("a");
    store.Append("b");
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{0, 0, 0, false, false}));
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{0, 2, 2, false, false}));
    store.Replace(0, "A");
    store.Append("c");
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{0, 0, 2, false, false}));
    const std::uint64_t version = store.Version();
    store.SetFlags(1, kMarkedLine);
    EXPECT_GT(store.Version(), version);
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{0, 1, 3, false, false}));
}

// What the next TakeDamage will say of the changed lines, read beforehand
// and any number of times, as it stands after each kind of change.
TEST(LineStore, ChangedFromIsWhatTheDamageWillSayWithoutTakingIt) {
    LineStore store;
    for (int i = 0; i < 6; ++i) {
        store.Append(std::to_string(i));
    }
    (void)store.TakeDamage();
    EXPECT_EQ(store.ChangedFrom(), 6u) << "nothing changed";
    store.Replace(4, "four");
    store.Replace(2, "two");
    EXPECT_EQ(store.ChangedFrom(), 2u);
    EXPECT_EQ(store.ChangedFrom(), 2u) << "reading takes nothing";
    EXPECT_EQ(store.TakeDamage().changedFrom, 2u);
    EXPECT_EQ(store.ChangedFrom(), 6u);
    store.SetMaximumLines(3);  // trims lines 0 to 2
    store.Splice(3, 0, 0, "x");
    EXPECT_EQ(store.ChangedFrom(), 3u);
    (void)store.TakeDamage();
    store.InsertAbove(5, "inserted");
    EXPECT_EQ(store.ChangedFrom(), 5u) << "the lines from the insert on moved";
    store.Clear();
    EXPECT_EQ(store.ChangedFrom(), store.First()) << "a cleared store changed from its first line";
}

TEST(LineStore, DamageSaysWhatTrimsClearsRemovalsAndInsertionsDid) {
    LineStore store;
    for (int i = 0; i < 6; ++i) {
        store.Append(std::to_string(i));
    }
    (void)store.TakeDamage();
    store.SetMaximumLines(4);
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{2, 6, 6, false, false}));
    store.RemoveFrom(4);
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{2, 4, 4, false, false}));
    store.InsertAbove(3, "inserted");
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{2, 3, 4, false, true, 0, {3}}));
    store.Clear();
    store.Append("after");
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{5, 5, 5, true, false}));
    EXPECT_EQ(store.First(), 5u);
}

// Of the line that was newest when damage was last taken: the first byte a
// write may have changed, and where lines were inserted.
struct NewestChange {
    const char* name;
    std::function<void(LineStore&)> write;
    std::size_t newestFrom;
    std::vector<LineNumber> inserted;
};

class DamageOfTheNewest : public ::testing::TestWithParam<NewestChange> {};

TEST_P(DamageOfTheNewest, SaysWhereItChanged) {
    LineStore store;
    store.Append("zero");
    store.Append("one");
    store.Append("0123456789");
    (void)store.TakeDamage();
    GetParam().write(store);
    const LineStore::Damage damage = store.TakeDamage();
    EXPECT_EQ(damage.newestFrom, GetParam().newestFrom);
    EXPECT_EQ(damage.inserted, GetParam().inserted);
    EXPECT_EQ(damage.renumbered, !GetParam().inserted.empty());
    // Taken: the next damage starts afresh.
    EXPECT_EQ(store.TakeDamage(),
              (LineStore::Damage{store.First(), store.End(), store.End(), false, false}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamageOfTheNewest,
    ::testing::Values(
        NewestChange{"Untouched", [](LineStore& s) { s.Replace(0, "ZERO"); }, 0, {}},
        NewestChange{"Extended", [](LineStore& s) { s.Extend("ab"); }, 10, {}},
        NewestChange{"ExtendedThenSplicedEarlier",
                     [](LineStore& s) {
                         s.Extend("ab");
                         s.Splice(2, 7, 8, "x");
                         s.Splice(2, 9, 10, "y");
                     },
                     7,
                     {}},
        NewestChange{"SplicedShorter", [](LineStore& s) { s.Splice(2, 4, 6, ""); }, 4, {}},
        NewestChange{"GrownAfterALaterLine",
                     [](LineStore& s) {
                         s.Splice(2, 3, 10, "abc");
                         s.Append("three");
                         s.Extend("!");
                     },
                     3,
                     {}},
        NewestChange{"RewrittenWhole", [](LineStore& s) { s.Replace(2, "0123456789+"); }, 0, {}},
        NewestChange{"Removed", [](LineStore& s) { s.RemoveFrom(2); }, 0, {}},
        NewestChange{"Trimmed",
                     [](LineStore& s) {
                         s.SetMaximumLines(1);
                         s.Append("three");
                     },
                     0,
                     {}},
        NewestChange{"Cleared", [](LineStore& s) { s.Clear(); }, 0, {}},
        NewestChange{"MovedByInserts",
                     [](LineStore& s) {
                         s.InsertAbove(2, "error");
                         s.InsertAbove(1, "error");
                         s.InsertAbove(4, "error");
                     },
                     0,
                     {2, 1, 4}},
        NewestChange{"InsertedAfter",
                     [](LineStore& s) {
                         s.Extend("ab");
                         s.Append("three");
                         s.InsertAbove(3, "error");
                     },
                     10,
                     {3}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LineStore, StopsListingInsertsPastItsBoundAndStillSaysLinesMoved) {
    LineStore store;
    store.Append("tail");
    (void)store.TakeDamage();
    for (std::size_t i = 0; i <= LineStore::Damage::kMostInsertsTold; ++i) {
        store.InsertAbove(store.End() - 1, "error");
    }
    store.InsertAbove(store.End() - 1, "one more");
    LineStore::Damage damage = store.TakeDamage();
    EXPECT_TRUE(damage.renumbered);
    EXPECT_TRUE(damage.inserted.empty());
    EXPECT_EQ(damage.changedFrom, 0u);
    // Bounded per taking: the next inserts are listed again.
    store.InsertAbove(1, "error");
    damage = store.TakeDamage();
    EXPECT_EQ(damage.inserted, (std::vector<LineNumber>{1}));
}

struct BadWrite {
    const char* name;
    std::function<void(LineStore&)> write;
};

class LineStoreRefuses : public ::testing::TestWithParam<BadWrite> {};

TEST_P(LineStoreRefuses, BadInputAndChangesNothing) {
    LineStore store;
    store.Append("kept");
    store.Append("\xC3\xA9t\xC3\xA9");
    const LinkId link = store.InternLink("https://example.org/");
    ASSERT_NE(link, 0u);
    (void)store.TakeDamage();
    const std::uint64_t version = store.Version();
    EXPECT_THROW(GetParam().write(store), ArgumentException);
    EXPECT_EQ(store.Version(), version);
    EXPECT_EQ(store.Text(), "kept\n\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(store.TakeDamage(), (LineStore::Damage{0, 2, 2, false, false}));
}

const StyleRun kLate[] = {{1, {}}};
const StyleRun kBackwards[] = {{0, {}}, {3, kRed}, {2, {}}};
const StyleRun kPastTheEnd[] = {{0, {}}, {9, kRed}};
const StyleRun kInsideACharacter[] = {{0, {}}, {2, kRed}};

INSTANTIATE_TEST_SUITE_P(
    Cases, LineStoreRefuses,
    ::testing::Values(
        BadWrite{"ALineFeedInTheText", [](LineStore& s) { s.Append("a\nb"); }},
        BadWrite{"IllFormedUtf8", [](LineStore& s) { s.Append("a\xC3"); }},
        BadWrite{"ASurrogateInUtf8", [](LineStore& s) { s.Append("\xED\xA0\x80"); }},
        BadWrite{"RunsNotStartingAtZero", [](LineStore& s) { s.Append("abc", kLate); }},
        BadWrite{"RunsOutOfOrder", [](LineStore& s) { s.Append("abcdef", kBackwards); }},
        BadWrite{"ARunPastTheText", [](LineStore& s) { s.Append("abc", kPastTheEnd); }},
        BadWrite{"ARunInsideACharacter",
                 [](LineStore& s) { s.Append("a\xC3\xA9z", kInsideACharacter); }},
        BadWrite{"AnEmptyLinkSpan",
                 [](LineStore& s) {
                     const LinkSpan span[] = {{1, 1, 1}};
                     s.Append("abc", {}, span);
                 }},
        BadWrite{"ALinkPastTheText",
                 [](LineStore& s) {
                     const LinkSpan span[] = {{1, 4, 1}};
                     s.Append("abc", {}, span);
                 }},
        BadWrite{"OverlappingLinks",
                 [](LineStore& s) {
                     const LinkSpan span[] = {{0, 2, 1}, {1, 3, 1}};
                     s.Append("abc", {}, span);
                 }},
        BadWrite{"ALinkToATargetNotHeld",
                 [](LineStore& s) {
                     const LinkSpan span[] = {{0, 2, 77}};
                     s.Append("abc", {}, span);
                 }},
        BadWrite{"ReplacingALineNotKept", [](LineStore& s) { s.Replace(5, "x"); }},
        BadWrite{"InsertingBelowTheEnd", [](LineStore& s) { s.InsertAbove(3, "x"); }},
        BadWrite{"RemovingPastTheEnd", [](LineStore& s) { s.RemoveFrom(3); }},
        BadWrite{"FlagsOfALineNotKept", [](LineStore& s) { s.SetFlags(2, kErrorLine); }},
        BadWrite{"ExtendingWithALineFeed", [](LineStore& s) { s.Extend("x\n"); }},
        BadWrite{"ASpliceBackwards", [](LineStore& s) { s.Splice(0, 3, 1, "x"); }},
        BadWrite{"ASplicePastTheLine", [](LineStore& s) { s.Splice(0, 2, 5, "x"); }},
        BadWrite{"ASpliceInsideACharacter", [](LineStore& s) { s.Splice(1, 1, 2, "x"); }},
        BadWrite{"ASpliceOfALineNotKept", [](LineStore& s) { s.Splice(4, 0, 0, "x"); }},
        BadWrite{"ASpliceWithALineFeed", [](LineStore& s) { s.Splice(0, 0, 1, "a\nb"); }},
        BadWrite{"ASpliceWithRunsPastItsText",
                 [](LineStore& s) {
                     const StyleRun runs[] = {{0, {}}, {3, kRed}};
                     s.Splice(0, 0, 1, "ab", runs);
                 }},
        BadWrite{"AStretchFromALineNotKept",
                 [](LineStore& s) {
                     (void)s.TextBetween({7, 0}, {8, 0});
                 }},
        BadWrite{"ABackwardsStretch",
                 [](LineStore& s) {
                     (void)s.TextBetween({0, 3}, {0, 1});
                 }},
        BadWrite{"AStretchPastALine",
                 [](LineStore& s) {
                     (void)s.TextBetween({0, 0}, {0, 9});
                 }}),
    IoPane::testing::RowName());

TEST(LineStore, ExtendingAnEmptyStoreIsRefused) {
    LineStore store;
    EXPECT_THROW(store.Extend("x"), platform::InvalidOperationException);
    EXPECT_EQ(store.Count(), 0u);
}

struct Utf16Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> byteToUnit;
    std::size_t units;
};

class LineStoreUtf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(LineStoreUtf16, MapsBytesAndUnitsBothWays) {
    LineStore store;
    store.Append(GetParam().text);
    EXPECT_EQ(store.Utf16Length(0), GetParam().units);
    for (const auto& [byte, unit] : GetParam().byteToUnit) {
        EXPECT_EQ(store.Utf16Offset(0, byte), unit) << "byte " << byte;
        EXPECT_EQ(store.ByteOffset(0, unit), byte) << "unit " << unit;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineStoreUtf16,
                         ::testing::Values(Utf16Case{"Ascii", "abc", {{0, 0}, {2, 2}, {3, 3}}, 3},
                                           Utf16Case{"TwoAndThreeByteCharacters",
                                                     "\xC3\xA9\xE4\xB8\xAD!",
                                                     {{0, 0}, {2, 1}, {5, 2}, {6, 3}},
                                                     3},
                                           Utf16Case{"ACharacterOutsideTheBasicPlane",
                                                     "a\xF0\x9F\x98\x80z",
                                                     {{0, 0}, {1, 1}, {5, 3}, {6, 4}},
                                                     4}),
                         IoPane::testing::RowName());

TEST(LineStore, TextBetweenPositionsJoinsLinesWithLineFeeds) {
    LineStore store;
    store.Append("first");
    store.Append("second");
    store.Append("third");
    EXPECT_EQ(store.TextBetween({0, 2}, {2, 3}), "rst\nsecond\nthi");
    EXPECT_EQ(store.TextBetween({1, 0}, {1, 6}), "second");
    EXPECT_EQ(store.TextBetween({0, 0}, {3, 0}), "first\nsecond\nthird");
}

}  // namespace
}  // namespace IoPane::pane
