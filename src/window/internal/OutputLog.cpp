// SPDX-License-Identifier: MIT
#include "window/internal/OutputLog.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/RichTextBox.h"
#include "platform/io/IOException.h"
#include "platform/io/internal/LogCalls.h"
#include "platform/io/internal/RotatingFile.h"
#include "platform/io/internal/SaveCalls.h"
#include "platform/threading/Thread.h"
#include "window/internal/LogText.h"

namespace IoPane {

namespace forms = platform::forms;

namespace {

std::string ToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// What the taps hand the thread: bytes of both pipes in the order written,
// and where some were dropped.
struct OutputLog::Queue {
    enum class Kind : std::uint8_t { Out, Err, Dropped };
    struct Piece {
        Kind kind;
        std::uint64_t size;  // bytes of `bytes`; Dropped: bytes lost there
    };
    struct Batch {
        std::string bytes;
        std::vector<Piece> pieces;
    };

    explicit Queue(std::size_t bound) : most(bound) {}

    void Put(Kind kind, std::span<const std::byte> added) noexcept {
        const std::lock_guard hold(lock);
        if (stopped) {
            return;
        }
        if (added.size() > most - waiting.bytes.size()) {
            dropped += added.size();
            if (waiting.pieces.empty()) {
                wake.notify_one();  // a write larger than the queue: the loss is told at once
            }
            return;
        }
        const bool wasEmpty = waiting.pieces.empty();
        const bool wasBelowHalf = waiting.bytes.size() < most / 2;
        try {
            if (dropped > 0) {
                waiting.pieces.push_back({Kind::Dropped, std::exchange(dropped, 0)});
            }
            if (waiting.pieces.empty() || waiting.pieces.back().kind != kind) {
                waiting.pieces.push_back({kind, 0});
            }
            waiting.bytes.append(reinterpret_cast<const char*>(added.data()), added.size());
            waiting.pieces.back().size += added.size();
        } catch (const std::bad_alloc&) {
            // The appended bytes are not there; the piece's count is not
            // raised: both still agree.
            dropped += added.size();
            return;
        }
        // The thread waits for the first bytes, then gathers until half full.
        if (wasEmpty || (wasBelowHalf && waiting.bytes.size() >= most / 2)) {
            wake.notify_one();
        }
    }

    // Waits for bytes (or the stop), gathers for a moment, and takes them all;
    // false once stopped with nothing left.
    bool Take(Batch& into) {
        // Room for a whole queue, so that writers never grow the buffer they
        // get back (outside the lock: the thread's own).
        into.bytes.clear();
        into.pieces.clear();
        into.bytes.reserve(most);
        std::unique_lock hold(lock);
        wake.wait(hold, [this] { return stopped || !waiting.pieces.empty() || dropped > 0; });
        if (!stopped) {
            wake.wait_for(hold, kLogGather,
                          [this] { return stopped || waiting.bytes.size() >= most / 2; });
        }
        if (dropped > 0) {
            // The queue empties now: the loss ends here, and is told.
            waiting.pieces.push_back({Kind::Dropped, std::exchange(dropped, 0)});
        }
        if (waiting.pieces.empty()) {
            return false;  // stopped
        }
        std::swap(into, waiting);
        return true;
    }

    void Stop() {
        const std::lock_guard hold(lock);
        stopped = true;
        wake.notify_one();
    }

    const std::size_t most;
    std::mutex lock;
    std::condition_variable wake;
    Batch waiting;
    std::uint64_t dropped = 0;
    bool stopped = false;
};

// The pane the notices go to; the thread posts them through the window,
// which runs them on the user-interface thread while it is not disposed.
struct OutputLog::Shown {
    forms::RichTextBox* pane = nullptr;
};

// The thread's side: lays the bytes out and writes them.
class OutputLog::Writer {
public:
    Writer(platform::io::LogCalls& calls, std::filesystem::path file, const LogOptions& options,
           forms::Control& window, std::shared_ptr<Shown> shown)
        : file_(calls, file, options.maxBytes, options.keep),
          path_(std::move(file)),
          text_(options.plainText),
          window_(window),
          shown_(std::move(shown)) {}

    platform::io::RotatingFile& File() noexcept { return file_; }
    const std::filesystem::path& Path() const noexcept { return path_; }

    void Run(Queue& queue) {
        Queue::Batch batch;
        while (queue.Take(batch)) {
            WriteBatch(batch);
        }
        std::string rest;
        text_.Finish(rest);
        WriteLaid(rest);
        static_cast<void>(file_.Close());
    }

private:
    void WriteBatch(const Queue::Batch& batch) {
        std::string& laid = laid_;
        laid.clear();
        std::size_t at = 0;
        for (const Queue::Piece& piece : batch.pieces) {
            if (piece.kind == Queue::Kind::Dropped) {
                WriteLaid(laid);
                laid.clear();
                lost_ += piece.size;
                continue;
            }
            if (lost_ > 0) {
                Lost(laid);
            }
            const std::string_view bytes(batch.bytes.data() + at,
                                         static_cast<std::size_t>(piece.size));
            at += bytes.size();
            text_.Add(piece.kind == Queue::Kind::Out ? LogText::Source::Out : LogText::Source::Err,
                      bytes, laid);
        }
        if (lost_ > 0) {
            Lost(laid);
        }
        WriteLaid(laid);
    }

    // The line saying what was lost, where the loss was, before anything
    // laid out after it (`laid` is empty): on a line of its own in the file,
    // whatever of the line before reached it.
    void Lost(std::string& laid) {
        const std::string line = LogText::BytesNotLogged(lost_);
        std::string ignored;
        text_.AddNotice(line, ignored);
        if (!file_.AtLineStart()) {
            laid += '\n';
        }
        laid += line;
        laid += '\n';
        noticeBytes_ = laid.size();
        told_ = std::exchange(lost_, 0);
        toldLine_ = line;
    }

    void WriteLaid(std::string_view laid) {
        if (laid.empty()) {
            return;
        }
        std::size_t written = 0;
        const std::error_code error = file_.Write(laid, written);
        const std::size_t notice = std::exchange(noticeBytes_, 0);
        if (!error) {
            if (told_ > 0) {
                Post(toldLine_, false);
                told_ = 0;
            }
            return;
        }
        // The notice did not reach the disk either: it is said again later,
        // with the bytes lost since.
        lost_ += told_ + (laid.size() - written) - (notice > written ? notice - written : 0);
        told_ = 0;
        if (!failed_) {
            failed_ = true;
            Post("The log " + ToUtf8(path_) + " could not be written: " + error.message() +
                     "; it goes on once the disk takes it again.",
                 true);
        }
    }

    void Post(std::string line, bool error) {
        try {
            window_.BeginInvoke([shown = shown_, text = std::move(line), error] {
                if (shown->pane != nullptr) {
                    const std::string whole = text + "\n";
                    forms::TextStyle style;
                    style.error = error;
                    const forms::RichTextBox::TextRun run{whole, style};
                    shown->pane->InsertAboveLastLine(std::span(&run, 1));
                }
            });
        } catch (const platform::ObjectDisposedException&) {
            // The window is going: the log is told nothing more.
        } catch (const std::bad_alloc&) {
        }
    }

    platform::io::RotatingFile file_;
    std::filesystem::path path_;
    LogText text_;
    forms::Control& window_;
    std::shared_ptr<Shown> shown_;
    std::uint64_t lost_ = 0;  // bytes not logged and not told yet
    std::uint64_t told_ = 0;  // of those, the ones the line in `laid` tells
    std::string toldLine_;
    std::string laid_;             // kept from batch to batch: no fresh pages for each
    std::size_t noticeBytes_ = 0;  // at the start of the bytes laid out next
    bool failed_ = false;
};

class OutputLog::PipeTap final : public PipedMemoryStream::Tap {
public:
    PipeTap(std::shared_ptr<Queue> queue, Queue::Kind kind)
        : queue_(std::move(queue)), kind_(kind) {}
    void Tapped(std::span<const std::byte> bytes) noexcept override { queue_->Put(kind_, bytes); }

private:
    std::shared_ptr<Queue> queue_;
    Queue::Kind kind_;
};

OutputLog::OutputLog(const std::string& path, const LogOptions& options,
                     platform::io::LogCalls& calls, forms::Control& window,
                     forms::RichTextBox& pane) {
    if (path.empty()) {
        throw platform::ArgumentException("path", "IoPane::setLogFile: the path is empty");
    }
    const std::string failed = "could not log the output to " + path + ": ";
    const platform::io::FileTarget target =
        platform::io::ResolveFileTarget(platform::io::SaveCalls::System(), path);
    if (!target.refusal.empty()) {
        throw platform::io::IOException(failed + target.refusal);
    }
    file_ = target.file;
    shown_ = std::make_shared<Shown>();
    writer_ = std::make_unique<Writer>(calls, target.file, options, window, shown_);
    if (const std::error_code error = writer_->File().Open()) {
        throw platform::io::IOException(failed + error.message());
    }
    shown_->pane = &pane;
    queue_ = std::make_shared<Queue>(options.queueBytes);
}

OutputLog::~OutputLog() {
    Close();
}

const std::filesystem::path& OutputLog::File() const noexcept {
    return file_;
}

void OutputLog::Start(std::shared_ptr<PipedMemoryStream> out,
                      std::shared_ptr<PipedMemoryStream> err) {
    thread_ = std::make_unique<platform::threading::Thread>(
        [writer = writer_.get(), queue = queue_] { writer->Run(*queue); });
    thread_->Start();
    out_ = std::move(out);
    err_ = std::move(err);
    out_->setTap(std::make_shared<PipeTap>(queue_, Queue::Kind::Out));
    err_->setTap(std::make_shared<PipeTap>(queue_, Queue::Kind::Err));
}

void OutputLog::Close() {
    // The notices of the last batches still reach the pane: the window runs
    // them later, or drops them if it is disposed by then (the window's own
    // Dispose closes the log just before it goes).
    // Untapped first: once setTap returns, no writer puts anything more.
    if (out_) {
        out_->setTap(nullptr);
        out_.reset();
    }
    if (err_) {
        err_->setTap(nullptr);
        err_.reset();
    }
    if (queue_) {
        queue_->Stop();
    }
    if (thread_) {
        thread_->Join();
        thread_.reset();
    }
    writer_.reset();
}

}  // namespace IoPane
