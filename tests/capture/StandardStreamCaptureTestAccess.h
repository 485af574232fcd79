// SPDX-License-Identifier: MIT
// Makes captures whose system calls go through a test's own DescriptorCalls.
#pragma once

#include <memory>

#include "capture/StandardStreamCapture.h"
#include "capture/internal/DescriptorCalls.h"

namespace IoPane {

class StandardStreamCaptureTestAccess {
public:
    static std::unique_ptr<StandardStreamCapture> Make(std::shared_ptr<platform::io::Stream> output,
                                                       std::shared_ptr<platform::io::Stream> error,
                                                       CaptureOptions options,
                                                       std::shared_ptr<DescriptorCalls> calls) {
        return std::unique_ptr<StandardStreamCapture>(new StandardStreamCapture(
            std::move(output), std::move(error), options, std::move(calls)));
    }
};

}  // namespace IoPane
