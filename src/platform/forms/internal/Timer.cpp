// SPDX-License-Identifier: MIT
#include "platform/forms/internal/Timer.h"

#include <QTimer>
#include <string>

#include "platform/ArgumentException.h"
#include "platform/forms/Application.h"

namespace IoPane::platform::forms {

Timer::Timer(std::function<void()> tick) {
    Application::EnsureStarted();
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(interval_);
    QObject::connect(timer_.get(), &QTimer::timeout, [call = std::move(tick)] { call(); });
}

Timer::~Timer() = default;

void Timer::SetInterval(int milliseconds) {
    if (milliseconds < 0) {
        throw ArgumentOutOfRangeException("milliseconds", "Timer::SetInterval: the interval is " +
                                                              std::to_string(milliseconds) +
                                                              " ms; it must be 0 or more");
    }
    interval_ = milliseconds;
    timer_->setInterval(milliseconds);
}

bool Timer::Enabled() const noexcept {
    return timer_->isActive();
}

void Timer::Start() {
    timer_->start();
}

void Timer::Stop() {
    timer_->stop();
}

}  // namespace IoPane::platform::forms
