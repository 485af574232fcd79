// SPDX-License-Identifier: MIT
// The store's link targets: refused when unsafe or past the bounds (their text
// still shows, older links keep working), stored once, and freed with the last
// line that uses them, so that memory returns after trims and Clear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pane/LineStore.h"
#include "support/NamedRows.h"

namespace IoPane::pane {
namespace {

using IoPane::testing::PrintTo;

struct Refused {
    const char* name;
    std::string target;
};

class LinkTargets : public ::testing::TestWithParam<Refused> {};

TEST_P(LinkTargets, AreRefusedWhenUnsafe) {
    LineStore store;
    const LinkId kept = store.InternLink("https://example.org/kept");
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(store.InternLink(GetParam().target), 0u);
    EXPECT_EQ(store.LinkCount(), 1u);
    EXPECT_EQ(store.LinkTarget(kept), "https://example.org/kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTargets,
    ::testing::Values(
        Refused{"Empty", ""}, Refused{"AnArabicLetterMark", "https://a.org/\xD8\x9C"},
        Refused{"ALeftToRightMark", "https://a.org/\xE2\x80\x8E"},
        Refused{"ARightToLeftMark", "https://a.org/\xE2\x80\x8F"},
        Refused{"ARightToLeftOverride", "https://a.org/\xE2\x80\xAEgpj.exe"},
        Refused{"AnEmbedding", "https://a.org/\xE2\x80\xAA"},
        Refused{"AnIsolate", "https://a.org/\xE2\x81\xA6x\xE2\x81\xA9"},
        Refused{"AC0Control", "https://a.org/\x01"}, Refused{"ALineFeed", "https://a.org/\nb"},
        Refused{"Delete", "https://a.org/\x7F"}, Refused{"AC1Control", "https://a.org/\xC2\x9B"},
        Refused{"IllFormedUtf8", "https://a.org/\xFF"},
        Refused{"AnOverlongSlash", "https://a.org/\xC0\xAF"},
        Refused{"ACutOffCharacter", "https://a.org/\xE4\xB8"},
        Refused{"LongerThanTheBound", std::string(LineStore::kLongestLinkTarget + 1, 'a')}),
    IoPane::testing::RowName());

TEST(LinkTable, StoresATargetOnceAndKeepsNonAsciiOnes) {
    LineStore store;
    const LinkId a = store.InternLink("https://example.org/\xC3\xA9t\xC3\xA9");
    EXPECT_NE(a, 0u);
    EXPECT_EQ(store.InternLink("https://example.org/\xC3\xA9t\xC3\xA9"), a);
    EXPECT_EQ(store.InternLink(std::string(LineStore::kLongestLinkTarget, 'a')) != 0, true);
    EXPECT_EQ(store.LinkCount(), 2u);
}

// A line of its own for each of `count` distinct targets `bytes` long.
void FillWithLinks(LineStore& store, std::size_t count, std::size_t bytes, std::size_t from = 0) {
    for (std::size_t i = from; i < from + count; ++i) {
        std::string target = std::to_string(i) + ":";
        target.resize(bytes, 'x');
        const LinkId id = store.InternLink(target);
        ASSERT_NE(id, 0u) << "target " << i;
        const LinkSpan span[] = {{0, 4, id}};
        store.Append("link", {}, span);
    }
}

struct Bound {
    const char* name;
    std::size_t count;
    std::size_t bytes;
};

class LinkBounds : public ::testing::TestWithParam<Bound> {};

TEST_P(LinkBounds, RefuseNewTargetsAndKeepOldOnesUntilLinesGo) {
    LineStore store;
    FillWithLinks(store, GetParam().count, GetParam().bytes);
    const LinkId first = store.LinksIn(0, 0, 4).at(0).link;
    std::string refused = "new:";
    refused.resize(GetParam().bytes, 'y');
    EXPECT_EQ(store.InternLink(refused), 0u);
    // Its text still goes in, as plain text; older links keep working.
    store.Append(refused);
    EXPECT_EQ(store.LinkTarget(first).substr(0, 2), "0:");
    EXPECT_EQ(store.LinksIn(1, 0, 4).size(), 1u);
    // Trimming the lines that used targets makes room again.
    store.SetMaximumLines(10);
    EXPECT_NE(store.InternLink(refused), 0u);
    EXPECT_EQ(store.LinkTarget(first), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkBounds,
    ::testing::Values(Bound{"InNumber", LineStore::kMostLinks, 20},
                      Bound{"InBytes", LineStore::kMostLinkBytes / LineStore::kLongestLinkTarget,
                            LineStore::kLongestLinkTarget}),
    IoPane::testing::RowName());

TEST(LinkTable, ATargetNoLineUsedIsReclaimedWhenTheTableIsFull) {
    LineStore store;
    for (std::size_t i = 0; i < LineStore::kMostLinks; ++i) {
        ASSERT_NE(store.InternLink("unused:" + std::to_string(i)), 0u);
    }
    EXPECT_NE(store.InternLink("https://example.org/wanted"), 0u);
    EXPECT_EQ(store.LinkCount(), 1u);
}

struct Freeing {
    const char* name;
    void (*let_go)(LineStore&);
};

class LinkMemory : public ::testing::TestWithParam<Freeing> {};

TEST_P(LinkMemory, ReturnsWhenTheLinesThatUsedItGo) {
    LineStore store;
    const std::size_t empty = store.MemoryBytes();
    FillWithLinks(store, 2000, 2000);
    const std::size_t full = store.MemoryBytes();
    EXPECT_GT(full, empty + 2000 * 2000);
    GetParam().let_go(store);
    EXPECT_EQ(store.LinkCount(), 0u);
    EXPECT_LT(store.MemoryBytes(), empty + (full - empty) / 16);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkMemory,
                         ::testing::Values(Freeing{"AfterClear", [](LineStore& s) { s.Clear(); }},
                                           Freeing{"AfterTrims",
                                                   [](LineStore& s) {
                                                       s.SetMaximumLines(1);
                                                       s.Append("plain");
                                                   }},
                                           Freeing{"AfterRemoving",
                                                   [](LineStore& s) { s.RemoveFrom(s.First()); }},
                                           Freeing{"AfterReplacing",
                                                   [](LineStore& s) {
                                                       for (LineNumber n = s.First(); n < s.End();
                                                            ++n) {
                                                           s.Replace(n, "plain");
                                                       }
                                                       s.SetMutableTail(1);
                                                   }}),
                         IoPane::testing::RowName());

TEST(LinkTable, ALinkRewrittenInPlaceStaysHeld) {
    LineStore store;
    const LinkId id = store.InternLink("https://example.org/");
    const LinkSpan span[] = {{0, 2, id}};
    store.Append("ab", {}, span);
    store.Replace(0, "ab", {}, span);
    store.Extend("cd");
    EXPECT_EQ(store.LinkTarget(id), "https://example.org/");
    EXPECT_EQ(store.LinksIn(0, 0, 4), (std::vector<LinkSpan>{{0, 2, id}}));
}

}  // namespace
}  // namespace IoPane::pane
