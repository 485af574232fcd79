// SPDX-License-Identifier: MIT
// The user-interface thread's timer: ticks from the event loop while enabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "platform/ArgumentException.h"
#include "platform/forms/internal/Timer.h"
#include "support/Pump.h"

namespace IoPane::platform::forms {
namespace {

using IoPane::testing::PumpUntil;

TEST(Timer, AZeroIntervalTicksAtEveryPassUntilStopped) {
    int ticks = 0;
    Timer timer([&] { ++ticks; });
    timer.SetInterval(0);
    EXPECT_EQ(timer.Interval(), 0);
    EXPECT_FALSE(timer.Enabled());
    timer.Start();
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(ticks, 0) << "ticks come from the event loop, not from Start";
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    timer.Stop();
    EXPECT_FALSE(timer.Enabled());
    const int stopped = ticks;
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ticks, stopped);
}

TEST(Timer, ANegativeIntervalIsRefusedAndChangesNothing) {
    Timer timer([] {});
    timer.SetInterval(25);
    try {
        timer.SetInterval(-1);
        FAIL() << "a negative interval was taken";
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "milliseconds");
        EXPECT_STREQ(e.what(), "Timer::SetInterval: the interval is -1 ms; it must be 0 or more");
    }
    EXPECT_EQ(timer.Interval(), 25);
}

}  // namespace
}  // namespace IoPane::platform::forms
