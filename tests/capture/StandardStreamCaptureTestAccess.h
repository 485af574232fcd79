// SPDX-License-Identifier: MIT
// Makes captures whose system calls go through a test's own DescriptorCalls.
#pragma once

#include <memory>

#include "capture/StandardStreamCapture.h"
#include "capture/internal/DescriptorCalls.h"
#include "pipe/PipedMemoryStream.h"

namespace IoPane {

class StandardStreamCaptureTestAccess {
public:
    static std::unique_ptr<StandardStreamCapture> Make(std::shared_ptr<platform::io::Stream> output,
                                                       std::shared_ptr<platform::io::Stream> error,
                                                       CaptureOptions options,
                                                       std::shared_ptr<DescriptorCalls> calls) {
        return std::unique_ptr<StandardStreamCapture>(new StandardStreamCapture(
            std::move(output), std::move(error), nullptr, nullptr, options, std::move(calls)));
    }
    // Into pipes, as the public constructor for pipes makes it.
    static std::unique_ptr<StandardStreamCapture> Make(std::shared_ptr<PipedMemoryStream> output,
                                                       std::shared_ptr<PipedMemoryStream> error,
                                                       CaptureOptions options,
                                                       std::shared_ptr<DescriptorCalls> calls) {
        return std::unique_ptr<StandardStreamCapture>(
            new StandardStreamCapture(output, error, output, error, options, std::move(calls)));
    }
};

}  // namespace IoPane
