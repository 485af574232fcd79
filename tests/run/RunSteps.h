// SPDX-License-Identifier: MIT
// A program run with its two pipes, and small steps the run tests share:
// waiting until some text has come, waiting for the end.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "capture/Isolated.h"
#include "pipe/PipedMemoryStream.h"
#include "run/ProgramRun.h"

namespace IoPane::testing {

struct Running {
    std::shared_ptr<PipedMemoryStream> output = std::make_shared<PipedMemoryStream>();
    std::shared_ptr<PipedMemoryStream> error = std::make_shared<PipedMemoryStream>();
    std::string seen;       // what has been read from `output` so far
    std::string seenError;  // and from `error`
    std::unique_ptr<ProgramRun> run;

    explicit Running(RunOptions options)
        : run(std::make_unique<ProgramRun>(std::move(options), output, error)) {}

    ProgramRun* operator->() const { return run.get(); }

    // Reads on until `text` is in what came out, or `limit` has passed.
    bool AwaitOutput(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            seen += Unread(*output);
            if (seen.find(text) != std::string::npos) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Waits for the end and reads all that came out; the status.
    RunStatus Finish(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto status = run->Wait(limit);
        seen += Unread(*output);
        seenError += Unread(*error);
        return status.value_or(RunStatus{false, -1, -1, {}});
    }
};

inline RunOptions Command(std::vector<std::string> command,
                          RunOptions::Mode mode = RunOptions::Mode::Terminal) {
    RunOptions options;
    options.command = std::move(command);
    options.mode = mode;
    return options;
}

}  // namespace IoPane::testing
