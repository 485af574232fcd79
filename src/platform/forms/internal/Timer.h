// SPDX-License-Identifier: MIT
// A timer of the user-interface thread: while enabled, it calls its tick every
// Interval milliseconds from the event loop.
//
// An interval of 0 ticks at every pass of the event loop over its timers,
// which comes after the posted calls, input and painting waiting then: a way
// to go on with long work in steps without starving the rest of the window.
// Create, start and stop it on the user-interface thread only.
#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace IoPane::platform::forms {

class Timer {
public:
    explicit Timer(std::function<void()> tick);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    int Interval() const noexcept { return interval_; }
    // Throws ArgumentOutOfRangeException for a negative interval.
    void SetInterval(int milliseconds);

    bool Enabled() const noexcept;
    void Start();
    void Stop();

private:
    std::unique_ptr<QTimer> timer_;
    int interval_ = 100;
};

}  // namespace IoPane::platform::forms
