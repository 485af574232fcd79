// SPDX-License-Identifier: MIT
// Fifty live windows flooding at once share the user-interface thread with
// its input and timers: between two ticks of a timer far from all of them take
// a turn, a key pressed meanwhile is handled long before they are done, and
// every window still shows all its lines in order. Turns are counted, not
// timed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/Pump.h"
#include "support/QuietPane.h"
#include "window/IoPane.h"
#include "window/IoPaneTestAccess.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace IoPane {
namespace {

bool RunningUnderValgrind() {
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

using testing::PumpUntil;
using testing::ShowQuietly;
using testing::SplitLines;

constexpr int kWindows = 50;
constexpr int kLines = 5000;

std::string WindowLine(int window, int line) {
    return "window " + std::to_string(window) + " line " + std::to_string(line) +
           " the quick brown fox";
}

TEST(ManyWindows, FloodingAtOnceTakeTurnsAndLeaveRoomForInput) {
    if (RunningUnderValgrind()) {
        // Thousands of turns of fifty panes, each many times slower there:
        // the scheduler's memory is checked by every other live test.
        GTEST_SKIP() << "fifty flooding windows take too long under valgrind";
    }
    std::vector<std::unique_ptr<IoPane>> panes;
    std::vector<std::string> lasts;
    for (int w = 0; w < kWindows; ++w) {
        panes.push_back(std::make_unique<IoPane>());
        ShowQuietly(*panes.back());
        auto out = panes.back()->getOS();
        for (int i = 0; i < kLines; ++i) {
            out->WriteLine(WindowLine(w, i));
        }
        out->Flush();
        lasts.push_back(WindowLine(w, kLines - 1) + "\n");
    }
    const auto text = [&](int w) -> const std::string& {
        return IoPaneTestAccess(*panes[static_cast<std::size_t>(w)]).Pane().Text();
    };
    const auto finished = [&] {
        int done = 0;
        for (int w = 0; w < kWindows; ++w) {
            done += text(w).ends_with(lasts[static_cast<std::size_t>(w)]) ? 1 : 0;
        }
        return done;
    };
    // Each window shows what waits at once as it is switched on: one turn each.
    for (auto& pane : panes) {
        pane->setLiveOutput(true);
    }
    ASSERT_LT(finished(), kWindows) << "the flood outlasts the first turns";

    std::vector<std::size_t> sizes(kWindows, 0);
    std::size_t mostBetweenTicks = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        std::size_t moved = 0;
        for (int w = 0; w < kWindows; ++w) {
            const std::size_t size = text(w).size();
            moved += size != sizes[static_cast<std::size_t>(w)] ? 1U : 0U;
            sizes[static_cast<std::size_t>(w)] = size;
        }
        if (ticks++ > 0) {
            mostBetweenTicks = std::max(mostBetweenTicks, moved);
        }
    });
    ticker.start(1);
    QLineEdit* box = static_cast<QLineEdit*>(IoPaneTestAccess(*panes.front()).Box().Widget());
    box->setFocus();
    QCoreApplication::postEvent(box,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, "k"));
    int finishedWhenTyped = -1;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (finishedWhenTyped < 0 && box->text() == "k") {
                finishedWhenTyped = finished();
            }
            return finished() == kWindows;
        },
        std::chrono::seconds(120)));
    ticker.stop();

    EXPECT_GE(finishedWhenTyped, 0) << "the key was handled";
    EXPECT_LT(finishedWhenTyped, kWindows / 2) << "the key waited for the flood";
    EXPECT_GT(ticks, 2);
    // A pass serves about a millisecond of turns, as many windows as their
    // turns' cost lets in (a turn that only interprets into the store is
    // cheap); all fifty windows at every pass is what starved input.
    EXPECT_LT(mostBetweenTicks, static_cast<std::size_t>(kWindows / 2))
        << "windows that moved between two ticks";
    for (int w = 0; w < kWindows; ++w) {
        std::vector<std::string> expected{"test inside"};
        for (int i = 0; i < kLines; ++i) {
            expected.push_back(WindowLine(w, i));
        }
        ASSERT_EQ(SplitLines(text(w)), expected) << "window " << w;
    }
}

}  // namespace
}  // namespace IoPane
