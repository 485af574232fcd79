// SPDX-License-Identifier: MIT
// Runs a call on a thread of its own and says what InvalidOperationException
// it threw there, if any; for checking that user-interface objects refuse
// other threads.
#pragma once

#include <string>

#include "platform/InvalidOperationException.h"
#include "support/Bounded.h"

namespace IoPane::testing {

template <class Call>
std::string RefusalOnAnotherThread(Call call) {
    std::string error;
    BoundedThread other([&] {
        try {
            call();
        } catch (const platform::InvalidOperationException& e) {
            error = e.what();
        }
    });
    other.Join();
    return error;
}

}  // namespace IoPane::testing
