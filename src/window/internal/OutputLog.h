// SPDX-License-Identifier: MIT
// A log on disk of everything written into the window's output and error
// pipes (IoPane::setLogFile): taken from the pipes' writes themselves (a tap,
// PipedMemoryStream.h), so that it holds every byte whatever the pane shows,
// reads or skips, in the order written; laid out by LogText.h and written by
// a thread of its own into a RotatingFile.
//
// Writers never wait for the disk: a tap copies the bytes into a bounded
// queue under a lock the log's thread holds only to swap the queue for an
// empty one. What does not fit is dropped, and one line, in the log and in the
// pane, says how many bytes; so does a write that failed, once the disk takes
// bytes again. The thread writes what waits within kLogGather of its arrival
// (the file keeps nothing back from the system), and everything on Close.
// The first failure of the disk is told once in the pane, in the error colour;
// the log goes on trying with each batch, and the pane goes on regardless.
//
// Made, closed and destroyed on the user-interface thread, which Close holds
// while the last of the queue goes to the disk. The window must outlive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "window/LogOptions.h"

namespace IoPane {

class PipedMemoryStream;

namespace platform::forms {
class Control;
class RichTextBox;
}  // namespace platform::forms

namespace platform::io {
class LogCalls;
}

namespace platform::threading {
class Thread;
}

// The longest a byte waits in the queue before the thread writes it.
inline constexpr std::chrono::milliseconds kLogGather{50};

class OutputLog {
public:
    // Opens `path` (UTF-8) for appending through `calls`, which must outlive
    // the log; nothing is tapped yet. Throws IOException "could not log the
    // output to PATH: REASON" when the target is no regular file, or the file
    // cannot be opened, and ArgumentException for an empty path. `window`
    // and `pane` get the notices while the log is open.
    OutputLog(const std::string& path, const LogOptions& options, platform::io::LogCalls& calls,
              platform::forms::Control& window, platform::forms::RichTextBox& pane);
    ~OutputLog();
    OutputLog(const OutputLog&) = delete;
    OutputLog& operator=(const OutputLog&) = delete;

    // Taps the pipes and starts writing.
    void Start(std::shared_ptr<PipedMemoryStream> out, std::shared_ptr<PipedMemoryStream> err);
    // Stops tapping the pipes, writes what waits and closes the file; the
    // notices it posts on the way run while the window is not disposed.
    void Close();

    // The file written, the path given with its links followed.
    const std::filesystem::path& File() const noexcept;

private:
    struct Queue;
    struct Shown;
    class Writer;
    class PipeTap;

    std::filesystem::path file_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<Shown> shown_;
    std::unique_ptr<Writer> writer_;
    std::unique_ptr<platform::threading::Thread> thread_;
    std::shared_ptr<PipedMemoryStream> out_;
    std::shared_ptr<PipedMemoryStream> err_;
};

}  // namespace IoPane
