// SPDX-License-Identifier: MIT
// A program run over a seam of the test's choosing.
#pragma once

#include <memory>

#include "run/ProgramRun.h"
#include "run/internal/ProcessCalls.h"

namespace IoPane {

class ProgramRunTestAccess {
public:
    static std::unique_ptr<ProgramRun> Make(RunOptions options,
                                            std::shared_ptr<PipedMemoryStream> output,
                                            std::shared_ptr<PipedMemoryStream> error,
                                            std::shared_ptr<ProcessCalls> calls) {
        return std::unique_ptr<ProgramRun>(new ProgramRun(std::move(options), std::move(output),
                                                          std::move(error), std::move(calls)));
    }
};

}  // namespace IoPane
