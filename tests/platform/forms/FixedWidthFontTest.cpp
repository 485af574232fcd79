// SPDX-License-Identifier: MIT
// Picking a font whose characters really all advance alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <string>
#include <vector>

#include "platform/forms/Label.h"
#include "platform/forms/internal/FixedWidthFont.h"
#include "support/NamedRows.h"

namespace IoPane::platform::forms {
namespace {

using ::IoPane::testing::PrintTo;

// An installed font by family, checked to be that family and not a substitute.
QFont Installed(const QString& family) {
    Label starts;  // the application, started the way the toolkit does it
    QFont font(family);
    EXPECT_EQ(QFontInfo(font).family(), family) << "the tests need this font installed";
    return font;
}

// Narrow and wide characters, as a pane with lined-up columns needs them.
bool AllAdvanceAlike(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal first = metrics.horizontalAdvance(QChar('i'));
    for (const QChar c : QStringLiteral("iWm.l0")) {
        if (metrics.horizontalAdvance(c) != first) {
            return false;
        }
    }
    return first > 0;
}

TEST(FixedWidthFont, AFontIsJudgedByItsAdvances) {
    EXPECT_TRUE(HasEqualAdvances(Installed("DejaVu Sans Mono")));
    EXPECT_FALSE(HasEqualAdvances(Installed("DejaVu Sans")));
}

struct PickCase {
    std::string name;
    std::vector<QString> families;
    std::optional<QString> picked;
};

class PickingAFont : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickingAFont, TakesTheFirstCandidateWithEqualAdvances) {
    const PickCase& c = GetParam();
    std::vector<QFont> candidates;
    for (const QString& family : c.families) {
        candidates.push_back(Installed(family));
    }
    const std::optional<QFont> picked = FirstWithEqualAdvances(candidates);
    ASSERT_EQ(picked.has_value(), c.picked.has_value());
    if (picked) {
        EXPECT_EQ(QFontInfo(*picked).family(), *c.picked);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PickingAFont,
    ::testing::Values(PickCase{"a_proportional_font_is_passed_over",
                               {"DejaVu Sans", "DejaVu Sans Mono"},
                               "DejaVu Sans Mono"},
                      PickCase{"the_first_fitting_font_wins",
                               {"DejaVu Sans Mono", "DejaVu Sans"},
                               "DejaVu Sans Mono"},
                      PickCase{"no_fitting_font_gives_none", {"DejaVu Sans"}, std::nullopt},
                      PickCase{"no_candidates_give_none", {}, std::nullopt}),
    ::IoPane::testing::RowName());

TEST(FixedWidthFont, AdvancesAlikeWhereverTheMonospaceAliasPoints) {
    Label starts;
    EXPECT_TRUE(AllAdvanceAlike(FixedWidthFont()))
        << QFontInfo(FixedWidthFont()).family().toStdString();
}

// Run by CTest with a font configuration that points the monospace alias at
// a proportional font, as a damaged or unusual desktop may.
TEST(FixedWidthFont, DISABLED_FindsAnInstalledFixedWidthFontWhenMonospaceIsProportional) {
    Label starts;
    QFont alias("monospace");
    alias.setStyleHint(QFont::TypeWriter);
    ASSERT_FALSE(AllAdvanceAlike(alias)) << "run with the font configuration that CTest passes";
    const QFont picked = FixedWidthFont();
    EXPECT_TRUE(AllAdvanceAlike(picked)) << QFontInfo(picked).family().toStdString();
}

}  // namespace
}  // namespace IoPane::platform::forms
