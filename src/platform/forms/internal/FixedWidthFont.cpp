// SPDX-License-Identifier: MIT
#include "platform/forms/internal/FixedWidthFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <cmath>

namespace IoPane::platform::forms {

bool HasEqualAdvances(const QFont& font) {
    static const QString sample = QStringLiteral("iWm.l0_M|");
    const QFontMetricsF metrics(font);
    const qreal first = metrics.horizontalAdvance(sample.front());
    if (first <= 0) {
        return false;
    }
    for (const QChar c : sample) {
        if (std::abs(metrics.horizontalAdvance(c) - first) > 0.01) {
            return false;
        }
    }
    return true;
}

std::optional<QFont> FirstWithEqualAdvances(const std::vector<QFont>& candidates) {
    for (const QFont& font : candidates) {
        if (HasEqualAdvances(font)) {
            return font;
        }
    }
    return std::nullopt;
}

QFont FixedWidthFont() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (HasEqualAdvances(system)) {
        return system;
    }
    // Families the database calls fixed-pitch are the likely ones; the rest
    // are tried too, since the flag can be wrong either way.
    const auto sized = [&](const QString& family) {
        QFont font(system);
        font.setFamilies({family});
        font.setStyleHint(QFont::TypeWriter);
        return font;
    };
    std::vector<QFont> likely;
    std::vector<QFont> others;
    for (const QString& family : QFontDatabase::families()) {
        (QFontDatabase::isFixedPitch(family) ? likely : others).push_back(sized(family));
    }
    likely.insert(likely.end(), others.begin(), others.end());
    return FirstWithEqualAdvances(likely).value_or(system);
}

}  // namespace IoPane::platform::forms
