// SPDX-License-Identifier: MIT
// Typing into a widget with real key events. QTest::keyClicks only knows
// ASCII; other characters go as key events carrying their text, as an input
// method delivers them.
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace IoPane::testing {

inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

}  // namespace IoPane::testing
