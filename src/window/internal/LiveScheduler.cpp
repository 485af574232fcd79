// SPDX-License-Identifier: MIT
#include "window/internal/LiveScheduler.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

#include "platform/forms/internal/Timer.h"
#include "window/internal/LiveOutput.h"

namespace IoPane {

namespace {

using Clock = std::chrono::steady_clock;

struct Queue {
    std::deque<LiveOutput*> waiting;
    std::size_t members = 0;
    // Made with the first live output and gone with the last, so that no
    // timer outlives the application that runs it; kept while it ticks.
    std::unique_ptr<platform::forms::Timer> pass;
    bool ticking = false;
};

Queue& TheQueue() {
    // Never destroyed: live outputs still alive at exit must find it.
    static Queue* const queue = new Queue;
    return *queue;
}

}  // namespace

void LiveScheduler::Join(LiveOutput& /*live*/) {
    Queue& queue = TheQueue();
    if (queue.members++ == 0 && !queue.pass) {
        queue.pass = std::make_unique<platform::forms::Timer>([&queue] {
            queue.ticking = true;
            const auto start = Clock::now();
            // One turn at least, so that a pass always moves something.
            while (!queue.waiting.empty()) {
                LiveOutput* live = queue.waiting.front();
                queue.waiting.pop_front();
                live->asked_ = false;
                live->Turn();
                if (Clock::now() - start >= kLiveSlice) {
                    break;
                }
            }
            queue.ticking = false;
            // A pass whose last live output left stays, stopped, for the next.
            if (queue.waiting.empty()) {
                queue.pass->Stop();
            }
        });
        queue.pass->SetInterval(0);
    }
}

void LiveScheduler::Leave(LiveOutput& live) {
    Queue& queue = TheQueue();
    if (live.asked_) {
        std::erase(queue.waiting, &live);
        live.asked_ = false;
    }
    if (--queue.members == 0 && !queue.ticking) {
        queue.pass.reset();
    }
}

void LiveScheduler::Ask(LiveOutput& live) {
    if (live.asked_) {
        return;
    }
    Queue& queue = TheQueue();
    live.asked_ = true;
    queue.waiting.push_back(&live);
    if (!queue.pass->Enabled()) {
        queue.pass->Start();
    }
}

}  // namespace IoPane
