// SPDX-License-Identifier: MIT
#include "window/internal/LiveOutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipe/PipedMemoryStream.h"
#include "platform/InvalidOperationException.h"
#include "platform/forms/Control.h"
#include "platform/forms/RichTextBox.h"
#include "platform/forms/internal/Timer.h"
#include "platform/io/StreamReader.h"
#include "window/internal/LiveScheduler.h"
#include "window/internal/StorePane.h"

namespace IoPane {

namespace forms = platform::forms;
using Clock = std::chrono::steady_clock;

namespace {

// The last line feed in text[0, end), or npos.
std::size_t LastFeed(std::string_view text, std::size_t end) noexcept {
#if defined(__GLIBC__)
    // A byte-by-byte loop (string_view::rfind) costs more than the rest of a
    // catch-up together.
    const void* feed = memrchr(text.data(), '\n', end);
    return feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data())
                           : std::string_view::npos;
#else
    return end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
#endif
}

// Where the newest `lines` whole lines of `text` start: after the line feed
// that has `lines` more after it; npos when it has no more than that.
std::size_t NewestLinesStart(std::string_view text, std::size_t lines) noexcept {
    std::size_t cut = text.size();
    for (std::size_t feeds = 0; feeds <= lines; ++feeds) {
        const std::size_t feed = LastFeed(text, cut);
        if (feed == std::string_view::npos) {
            return std::string_view::npos;
        }
        cut = feed;
    }
    return cut + 1;
}

}  // namespace

std::string LinesNotShown(std::uint64_t lines) {
    std::string digits = std::to_string(lines);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return "\u2026 " + digits + (lines == 1 ? " line" : " lines") + " not shown \u2026";
}

// What writers tell the user-interface thread: which pipe grew, in the order
// they wrote. At most one turn is asked for until the thread has looked.
// Writers hold it through the pipes, so it outlives the window and goes
// quiet once closed.
struct LiveOutput::WakeUp {
    std::mutex lock;
    LiveOutput* live = nullptr;  // null once closed
    std::vector<Segment> segments;
    std::array<std::uint64_t, 2> written{};
    bool pending = false;

    void Wake(Source source, int added) {
        const std::lock_guard hold(lock);
        if (live == nullptr) {
            return;
        }
        std::uint64_t& total = written[static_cast<std::size_t>(source)];
        total += static_cast<std::uint64_t>(added);
        if (!segments.empty() && segments.back().source == source) {
            segments.back().end = total;
        } else {
            segments.push_back(Segment{source, total});
        }
        if (std::exchange(pending, true)) {
            return;
        }
        try {
            // The work itself waits for the timer pass, so that a stream of
            // wake-ups cannot keep timers and painting from their turn.
            live->window_.BeginInvoke([target = live] {
                if (target->joined_) {
                    LiveScheduler::Ask(*target);
                }
            });
        } catch (const platform::ObjectDisposedException&) {
            // The window is being disposed on its own thread: nothing to show into.
        }
    }

    // Everything written since the last look, for the user-interface thread.
    std::vector<Segment> Take() {
        const std::lock_guard hold(lock);
        pending = false;
        return std::exchange(segments, {});
    }
};

// The output pipe's side of letting lines go unread. Armed by the
// user-interface thread at the end of a turn with the state its reading
// stopped at, and disarmed before it reads again, so that whatever went
// unread lies right where that reading stopped. A writer skims under the
// pipe's lock and this one's; the user-interface thread only ever tries this
// lock, never waits for it.
class LiveOutput::OutSkip final : public PipedMemoryStream::UnreadSkip {
public:
    struct Skipped {
        std::uint64_t lines = 0;
        std::uint64_t bytes = 0;
        pane::EscapeSkim after;
    };

    Bound SkipBound() const noexcept override {
        if (!armed_.load(std::memory_order_acquire)) {
            return {};
        }
        return {kLiveMostUnread, keptLines_.load(std::memory_order_relaxed)};
    }

    bool Skip(std::span<const std::byte> bytes, std::int64_t lines) noexcept override {
        const std::lock_guard hold(lock_);
        if (!armed_.load(std::memory_order_relaxed)) {
            return false;
        }
        try {
            pane::EscapeSkim after = state_;
            after.Skim(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            state_ = std::move(after);
        } catch (const std::bad_alloc&) {
            return false;  // no memory to carry the state: these are read after all
        }
        lines_ += static_cast<std::uint64_t>(lines);
        bytes_ += bytes.size();
        return true;
    }

    // From the user-interface thread, which must not wait: false when a
    // writer holds it.
    bool TryArm(const pane::EscapeSkim& state, std::int64_t keptLines) {
        const std::unique_lock hold(lock_, std::try_to_lock);
        if (!hold.owns_lock()) {
            return false;
        }
        state_ = state;
        keptLines_.store(keptLines, std::memory_order_relaxed);
        armed_.store(true, std::memory_order_release);
        return true;
    }

    // Disarms and gives what went unread since arming; none while a writer
    // holds it (it is skimming: the pipe's unread bytes are not yet where
    // they will be).
    std::optional<Skipped> TryTake() {
        const std::unique_lock hold(lock_, std::try_to_lock);
        if (!hold.owns_lock()) {
            return std::nullopt;
        }
        armed_.store(false, std::memory_order_relaxed);
        Skipped skipped{std::exchange(lines_, 0), std::exchange(bytes_, 0), {}};
        if (skipped.lines > 0) {
            skipped.after = state_;
        }
        return skipped;
    }

private:
    std::mutex lock_;
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> keptLines_{0};
    pane::EscapeSkim state_;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

LiveOutput::LiveOutput(forms::Control& window, forms::RichTextBox& pane, StorePane& store,
                       Pipes pipes)
    : window_(window),
      pane_(pane),
      pipes_(std::move(pipes)),
      wakeUp_(std::make_shared<WakeUp>()),
      store_(store),
      out_(store.Store()) {
    goOn_ = std::make_unique<forms::Timer>([this] {
        goOn_->Stop();
        Turn();
    });
    goOn_->SetInterval(1);
    LiveScheduler::Join(*this);
    joined_ = true;
    // The user-interface thread never waits for a writer in the middle of a
    // Write, in either mode: it reads the rest at a later turn.
    for (const auto& [reader, pipe] :
         {std::pair{pipes_.outReader, pipes_.out}, std::pair{pipes_.errReader, pipes_.err}}) {
        reader->SetReadIfFree(
            [target = pipe.get()](std::span<std::byte> buffer, int offset, int count) {
                return target->tryRead(buffer, offset, count);
            });
    }
    wakeUp_->live = this;
    outSkip_ = std::make_shared<OutSkip>();
    pipes_.out->setUnreadSkip(outSkip_);
    for (const auto& [pipe, source] :
         {std::pair{pipes_.out, Source::Out}, std::pair{pipes_.err, Source::Err}}) {
        pipe->setWakeUp(std::make_shared<const PipedMemoryStream::WakeUp>(
            [target = wakeUp_, from = source](int added) { target->Wake(from, added); }));
    }
}

LiveOutput::~LiveOutput() {
    Close();
}

void LiveOutput::Close() {
    {
        const std::lock_guard hold(wakeUp_->lock);
        wakeUp_->live = nullptr;
    }
    pipes_.out->setWakeUp(nullptr);
    pipes_.err->setWakeUp(nullptr);
    pipes_.out->setUnreadSkip(nullptr);
    if (goOn_) {
        goOn_->Stop();
    }
    if (std::exchange(joined_, false)) {
        LiveScheduler::Leave(*this);
    }
}

void LiveOutput::SetEscapes(bool on) {
    FeedBehindTail();  // read as it was written, before the change
    escapes_ = on;
    out_.SetEscapes(on);
    if (enter_) {
        enter_->SetEscapes(on);
    }
    Wrote();
}

void LiveOutput::SetScreen(std::size_t rows, std::size_t columns) {
    rows_ = std::max<std::size_t>(rows, 1);
    out_.SetRows(rows_);
    out_.SetColumns(columns);
    if (enter_) {
        enter_->SetColumns(columns);
    }
}

void LiveOutput::ShowEnteredLine(std::string_view line) {
    if (!enter_) {
        // A line the Enter press shows is a line of its own: nothing moves
        // back up into the lines before it.
        enter_ = std::make_unique<pane::TerminalInterpreter>(store_.Store());
        enter_->SetRows(1);
        enter_->SetColumns(out_.Columns());
        enter_->SetEscapes(escapes_);
        out_.SetRows(rows_);  // the store keeps the output's screen open to rewrites
    }
    enter_->Feed(line);
    enter_->Feed("\n");
    Wrote();
}

void LiveOutput::SetOn(bool on) {
    if (on == on_) {
        return;
    }
    on_ = on;
    if (on) {
        // Output that waited for Enter comes first, wherever its writes were
        // noted; the store's last line, whatever put it there, is the line
        // in progress.
        journal_.push_front(Segment{Source::Out, UINT64_MAX});
        Turn();
        return;
    }
    FeedBehindTail();
    // What went unread comes first; nothing goes unread from now on, since
    // the Enter press reads the pipe itself.
    while (!TakeSkipped()) {
        std::this_thread::yield();  // a writer is skimming: a matter of microseconds
    }
    Wrote();
}

bool LiveOutput::OutputLineOpen() const {
    const auto written =
        static_cast<std::uint64_t>(pipes_.out->Length() + pipes_.out->releasedBytes());
    if (pipes_.outReader->BytesRead() < written || !Behind().empty()) {
        return true;
    }
    const pane::LineStore& store = store_.Store();
    return store.Count() > 0 && !store.Text(store.End() - 1).empty();
}

bool LiveOutput::AllShown() const {
    const auto unread = [](const PipedMemoryStream& pipe,
                           const platform::io::StreamReader& reader) {
        return reader.BytesRead() <
               static_cast<std::uint64_t>(pipe.Length() + pipe.releasedBytes());
    };
    if (unread(*pipes_.err, *pipes_.errReader) || out_.ErrorLineOpen()) {
        return false;
    }
    if (!on_) {
        return true;  // the Enter press shows the output
    }
    return !unread(*pipes_.out, *pipes_.outReader) && Behind().empty();
}

void LiveOutput::Turn() {
    for (const Segment& segment : wakeUp_->Take()) {
        if (!journal_.empty() && journal_.back().source == segment.source) {
            journal_.back().end = std::max(journal_.back().end, segment.end);
        } else {
            journal_.push_back(segment);
        }
    }
    if (window_.IsDisposed()) {
        return;
    }
    const auto start = Clock::now();
    const auto limit = static_cast<std::size_t>(pane_.MaximumLines());
    if (!TakeSkipped()) {
        // A writer is letting lines go unread: the pipe's front is not where
        // it will be. A millisecond is plenty.
        goOn_->Start();
        return;
    }
    std::size_t budget = kLiveReadAtMost;
    bool refused = false;
    bool moved = false;
    // Reading goes on for the whole budget or the slice, whichever ends
    // first: the store takes text for the cost of interpreting it, and the
    // limit trims what piles up before anything is laid out.
    while (!journal_.empty() && budget > 0 && !refused) {
        const Segment segment = journal_.front();
        if (segment.source == Source::Out && !on_) {
            journal_.pop_front();  // the Enter press reads it
            continue;
        }
        platform::io::StreamReader& reader =
            segment.source == Source::Out ? *pipes_.outReader : *pipes_.errReader;
        // Bytes that went unread count as read: the journal counts what was written.
        const std::uint64_t skipped = segment.source == Source::Out ? outSkipped_ : 0;
        const std::uint64_t before = reader.BytesRead() + skipped;
        const std::uint64_t owed = segment.end > before ? segment.end - before : 0;
        // Far behind, skimming costs less than reading line by line; a
        // little behind, the tail a catch-up feeds at its end would cost
        // more than the turn.
        const bool behind = segment.source == Source::Out && limit > 0 &&
                            (owed > kLiveCatchUpRead || !Behind().empty()) &&
                            budget == kLiveReadAtMost;
        const std::uint64_t ask = std::min<std::uint64_t>(
            owed, behind ? kLiveCatchUpRead : std::min(budget, kLiveReadStep));
        std::string text = reader.ReadAvailable(SIZE_MAX, ask);
        const std::uint64_t got = reader.BytesRead() + skipped - before;
        budget -= std::min<std::size_t>(budget, got);
        moved = moved || got > 0;
        if (reader.TakeRefusedRead()) {
            refused = true;
        } else if (got >= owed || got < ask) {
            journal_.pop_front();  // all of it, or someone else read the rest
        }
        if (behind) {
            if (Behind().empty()) {
                behindTail_ = std::move(text);  // a block's worth: no copy
                behindFed_ = 0;
            } else {
                behindTail_ += text;
            }
            // Rows to spare, so that nothing the newest lines redraw was skimmed.
            const std::size_t cut = NewestLinesStart(Behind(), limit + rows_);
            if (cut != std::string::npos) {
                out_.SkimLines(Behind().substr(0, cut));
                behindTail_.erase(0, behindFed_ + cut);
                behindFed_ = 0;
                feeding_ = false;  // newer lines came: what was fed went with the skim
            }
            const auto now = Clock::now();
            if (got >= owed || got < ask || now - behindShown_ >= kLiveBehindFrame) {
                // Shown a slice a turn: the rest waits for the next turns.
                feeding_ = true;
                behindShown_ = now;
            }
            break;  // a catch-up block is a turn's worth
        }
        FeedBehindTail();
        if (segment.source == Source::Out) {
            out_.Feed(text);
        } else {
            out_.FeedError(text);
        }
        if (Clock::now() - start >= kLiveSlice) {
            break;
        }
    }
    if (feeding_) {
        FeedBehindTail(start + kLiveSlice);
    }
    // Nothing reads the pipe until the next turn: lines may go unread from
    // here on, while the change is drawn.
    ArmSkip();
    Wrote();
    const bool more = std::any_of(journal_.begin(), journal_.end(), [this](const Segment& s) {
        return on_ || s.source == Source::Err;
    });
    if (more || refused || !Behind().empty()) {
        // The rest once timers, input and painting had their turn; a turn
        // that moved nothing (a writer held the pipe) waits a millisecond,
        // since turns that come straight back would keep every other timer
        // waiting as long as the writer holds on.
        if (moved) {
            LiveScheduler::Ask(*this);
        } else {
            goOn_->Start();
        }
    }
}

void LiveOutput::Wrote() {
    store_.Wrote();
}

void LiveOutput::FeedBehindTail() {
    if (!Behind().empty()) {
        out_.Feed(Behind());
    }
    DropBehindTail();
}

void LiveOutput::FeedBehindTail(Clock::time_point until) {
    while (!Behind().empty()) {
        const std::string_view rest = Behind();
        // Whole lines, a read step's worth at least, or all that is left.
        const std::size_t feed =
            rest.size() <= kLiveReadStep ? std::string_view::npos : rest.find('\n', kLiveReadStep);
        const std::size_t take = feed == std::string_view::npos ? rest.size() : feed + 1;
        out_.Feed(rest.substr(0, take));
        behindFed_ += take;
        if (Clock::now() >= until) {
            break;
        }
    }
    if (Behind().empty()) {
        DropBehindTail();
    }
}

void LiveOutput::DropBehindTail() noexcept {
    // Its room was a catch-up's: given back, not held while nothing is behind.
    std::string().swap(behindTail_);
    behindFed_ = 0;
    feeding_ = false;
}

bool LiveOutput::TakeSkipped() {
    const std::optional<OutSkip::Skipped> skipped = outSkip_->TryTake();
    if (!skipped) {
        return false;
    }
    if (skipped->lines == 0) {
        return true;
    }
    outSkipped_ += skipped->bytes;
    std::uint64_t lines = skipped->lines;
    if (!Behind().empty()) {
        // What a catch-up held back came before them, and is older still
        // than the lines the limit keeps: skimmed with them, and counted.
        const std::string_view behind = Behind();
        lines += static_cast<std::uint64_t>(std::count(behind.begin(), behind.end(), '\n'));
        out_.SkimLines(behind);
        DropBehindTail();
    }
    out_.SkippedLines(skipped->after, LinesNotShown(lines));
    return true;
}

void LiveOutput::ArmSkip() {
    const auto limit = static_cast<std::size_t>(pane_.MaximumLines());
    // A catch-up's held-back lines are older than the limit's newest ones
    // would be after a skip: skimmed then, so whatever they move is gone.
    if (!on_ || limit == 0 || (Behind().empty() && !out_.CursorOnLastLine())) {
        return;
    }
    // The note shows as the pane's first line, above the rest of the limit's
    // lines; whatever they redraw is within the screen, below it. A limit
    // hardly taller than the screen keeps a screenful more, and its note
    // goes with the lines the limit trims.
    const std::size_t lines = limit > rows_ + 1 ? limit - 1 : limit + rows_ + 2;
    const auto kept = static_cast<std::int64_t>(lines);
    pane::EscapeSkim state = out_.Carry();
    state.Skim(Behind());
    outSkip_->TryArm(state, kept);
}

}  // namespace IoPane
