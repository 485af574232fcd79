// SPDX-License-Identifier: MIT
#include "window/internal/LiveOutput.h"

#include <algorithm>
#include <array>
#include <atomic>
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
#include "window/internal/PaneEdit.h"

namespace IoPane {

namespace forms = platform::forms;
using Clock = std::chrono::steady_clock;
using forms::TextStyle;

std::size_t NextBatchLines(std::size_t current, std::size_t lines,
                           std::chrono::duration<double> took,
                           std::chrono::duration<double> slice) {
    if (lines == 0 || took.count() <= 0) {
        return current;
    }
    const double fit = slice / took * static_cast<double>(lines);
    const auto target = static_cast<std::size_t>(std::clamp(
        fit, static_cast<double>(kFewestBatchLines), static_cast<double>(kMostBatchLines)));
    return lines < current && took < slice ? std::max(current, target) : target;
}

std::string LinesNotShown(std::uint64_t lines) {
    std::string digits = std::to_string(lines);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return "\u2026 " + digits + (lines == 1 ? " line" : " lines") + " not shown \u2026";
}

namespace {

// The text after the last line feed: the pane's line in progress.
std::string OpenLineOf(const std::string& text) {
    const std::size_t feed = text.rfind('\n');
    return feed == std::string::npos ? text : text.substr(feed + 1);
}

// Adds what a change of a line model says to an edit, in its styles; the
// error pipe's text is the error pipe's whatever its own styles.
void AddChange(PaneEdit& edit, const TerminalLines::Change& change, bool error = false) {
    edit.Remove(change.erase);
    if (change.spans.empty()) {
        edit.Add(change.text, error ? TextStyle::Error : TextStyle::Normal);
        return;
    }
    std::size_t at = 0;
    for (const TerminalLines::Span& span : change.spans) {
        TextStyle style = span.style;
        style.error = style.error || error;
        edit.Add(std::string_view(change.text).substr(at, span.length), style, change.Link(span));
        at += span.length;
    }
}

}  // namespace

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
        EscapeSkim after;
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
            EscapeSkim after = state_;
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
    bool TryArm(const EscapeSkim& state, std::int64_t keptLines) {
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
    EscapeSkim state_;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

LiveOutput::LiveOutput(forms::Control& window, forms::RichTextBox& pane, Pipes pipes)
    : window_(window), pane_(pane), pipes_(std::move(pipes)), wakeUp_(std::make_shared<WakeUp>()) {
    goOn_ = std::make_unique<forms::Timer>([this] {
        goOn_->Stop();
        Turn();
    });
    goOn_->SetInterval(1);
    LiveScheduler::Join(*this);
    joined_ = true;
    // The error pipe's lines go above the output's line in progress and must
    // stay as they were taken.
    errLines_.SetRows(1);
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
    if (outLines_) {
        FeedBehindTail();  // read as it was written, before the change
    }
    escapes_ = on;
    errLines_.SetEscapes(on);
    for (TerminalLines* model : {outLines_.get(), enterLines_.get()}) {
        if (model != nullptr) {
            model->SetEscapes(on);
        }
    }
}

void LiveOutput::SetRows(std::size_t rows) {
    rows_ = std::max<std::size_t>(rows, 1);
    if (outLines_) {
        outLines_->SetRows(rows_);
    }
}

void LiveOutput::Configure(TerminalLines& model) const {
    model.SetEscapes(escapes_);
    model.SetRows(rows_);
    model.SetKeptLines(static_cast<std::size_t>(pane_.MaximumLines()));
}

void LiveOutput::ShowEnteredLine(std::string_view line) {
    if (!enterLines_) {
        // A line the Enter press shows is a line of its own: nothing moves
        // back up into the lines before it.
        enterLines_ = std::make_unique<TerminalLines>();
        enterLines_->SetEscapes(escapes_);
        enterLines_->SetRows(1);
    }
    enterLines_->Feed(line);
    enterLines_->Feed("\n");
    PaneEdit edit;
    AddChange(edit, enterLines_->Take(SIZE_MAX));
    Apply(edit);
}

void LiveOutput::PaneCleared() {
    // The lines above the line in progress went with the pane: nothing
    // redraws them back.
    for (TerminalLines* model : {outLines_.get(), &errLines_, enterLines_.get()}) {
        if (model != nullptr) {
            model->InsertedAboveLastLine();
            model->PaneCleared();
        }
    }
}

void LiveOutput::SetOn(bool on) {
    if (on == on_) {
        return;
    }
    on_ = on;
    if (on) {
        // Lines read and not shown yet stay first in line; otherwise the
        // pane's last line, whatever put it there, is the line in progress.
        std::string open = OpenLineOf(pane_.Text());
        if (!outLines_ || (outLines_->WaitingLines() == 0 && outLines_->OpenLine() != open)) {
            outLines_ = std::make_unique<TerminalLines>(std::move(open));
            Configure(*outLines_);
        }
        // Output that waited for Enter comes first, wherever its writes were noted.
        journal_.push_front(Segment{Source::Out, UINT64_MAX});
        Turn();
        return;
    }
    FeedBehindTail();
    // What went unread comes first; nothing goes unread from now on, since
    // the Enter press reads the pipe itself.
    while (!TakeSkipped(nullptr)) {
        std::this_thread::yield();  // a writer is skimming: a matter of microseconds
    }
    // Waiting lines go to the Enter press, one each; a line in progress whose
    // latest text is not shown yet shows now, as Enter would continue it.
    if (outLines_ && outLines_->WaitingLines() == 0 && outLines_->HasChanges()) {
        PaneEdit edit;
        AddChange(edit, outLines_->Take(0));
        Apply(edit);
    }
}

bool LiveOutput::HandOverLine() {
    if (!outLines_ || outLines_->WaitingLines() == 0) {
        return false;
    }
    PaneEdit edit;
    AddChange(edit, outLines_->Take(1, TerminalLines::InProgress::Leave));
    if (outLines_->WaitingLines() == 0) {
        // The line in progress started after this one; Enter goes on from it.
        AddChange(edit, outLines_->Take(0));
    }
    Apply(edit);
    return true;
}

bool LiveOutput::OutputLineOpen() const {
    const auto written =
        static_cast<std::uint64_t>(pipes_.out->Length() + pipes_.out->releasedBytes());
    if (pipes_.outReader->BytesRead() < written) {
        return true;
    }
    return outLines_ && !outLines_->OpenLine().empty();
}

bool LiveOutput::AllShown() const {
    const auto unread = [](const PipedMemoryStream& pipe,
                           const platform::io::StreamReader& reader) {
        return reader.BytesRead() <
               static_cast<std::uint64_t>(pipe.Length() + pipe.releasedBytes());
    };
    if (unread(*pipes_.err, *pipes_.errReader) || errLines_.WaitingLines() > 0 ||
        errLines_.HasChanges()) {
        return false;
    }
    if (!on_) {
        return true;  // the Enter press shows the output
    }
    return !unread(*pipes_.out, *pipes_.outReader) &&
           (!outLines_ || (outLines_->WaitingLines() == 0 && !outLines_->HasChanges()));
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
    if (outLines_) {
        outLines_->SetKeptLines(limit);
    }
    PaneEdit edit;
    if (!TakeSkipped(&edit)) {
        // A writer is letting lines go unread: the pipe's front is not where
        // it will be. A millisecond is plenty.
        goOn_->Start();
        return;
    }
    pane_.BeginChanges(forms::RichTextBox::Pace::Frames);
    std::size_t lines = 0;
    std::size_t budget = kLiveReadAtMost;
    bool refused = false;
    // What a full batch left waiting goes first: it was written first.
    lines += Emit(Source::Out, batchLines_, edit);
    lines += Emit(Source::Err, batchLines_ - std::min(lines, batchLines_), edit);
    // Reading goes on for the whole budget, however many lines the change
    // may take: lines that pile up beyond the pane's limit are dropped
    // before they cost a change, which keeps a flood of any size cheap.
    while (!journal_.empty() && budget > 0) {
        const Segment segment = journal_.front();
        if (segment.source == Source::Out && !on_) {
            journal_.pop_front();  // the Enter press reads it
            continue;
        }
        // Lines of the other pipe still waiting were written first.
        const bool otherWaits = segment.source == Source::Out
                                    ? errLines_.WaitingLines() > 0
                                    : on_ && outLines_->WaitingLines() > 0;
        if (otherWaits) {
            break;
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
                            (owed > kLiveCatchUpRead || !behindTail_.empty()) &&
                            budget == kLiveReadAtMost;
        const std::uint64_t ask = std::min<std::uint64_t>(owed, behind ? kLiveCatchUpRead : budget);
        const std::string text = reader.ReadAvailable(SIZE_MAX, ask);
        const std::uint64_t got = reader.BytesRead() + skipped - before;
        budget -= std::min<std::size_t>(budget, got);
        if (reader.TakeRefusedRead()) {
            refused = true;
        } else if (got >= owed || got < ask) {
            journal_.pop_front();  // all of it, or someone else read the rest
        }
        TerminalLines& model = segment.source == Source::Out ? *outLines_ : errLines_;
        if (behind) {
            behindTail_ += text;
            // Rows to spare, so that nothing the newest lines redraw was skimmed.
            const std::size_t cut = TerminalLines::NewestLinesStart(behindTail_, limit + rows_);
            if (cut != std::string::npos) {
                outLines_->SkimLines(std::string_view(behindTail_).substr(0, cut));
                behindTail_.erase(0, cut);
                edit.ClearPane();
                outLines_->PaneCleared();
            }
            const auto now = Clock::now();
            if (got >= owed || got < ask || now - behindShown_ >= kLiveBehindFrame) {
                FeedBehindTail();
                behindShown_ = now;
            }
        } else {
            FeedBehindTail();
            model.Feed(text);
        }
        if (limit > 0) {
            // A full pane of newer lines waits: everything shown would be
            // trimmed line by line on the way, which costs far more than
            // starting the pane afresh.
            if (model.DropOldest(limit) && segment.source == Source::Out) {
                edit.ClearPane();
                outLines_->PaneCleared();
            }
        }
        lines += Emit(segment.source, batchLines_ - std::min(lines, batchLines_), edit);
        if (refused) {
            break;
        }
    }
    // Nothing reads the pipe until the next turn: lines may go unread from
    // here on, while the change is laid out and drawn.
    ArmSkip();
    Apply(edit);
    pane_.EndChanges();
    batchLines_ = NextBatchLines(batchLines_, lines, Clock::now() - start);
    const bool waiting =
        errLines_.WaitingLines() > 0 || (on_ && outLines_->HasChanges()) || !behindTail_.empty();
    const bool more = std::any_of(journal_.begin(), journal_.end(), [this](const Segment& s) {
        return on_ || s.source == Source::Err;
    });
    if (more || refused || waiting) {
        // The rest once timers, input and painting had their turn; a turn
        // that moved nothing (a writer held the pipe) waits a millisecond,
        // since turns that come straight back would keep every other timer
        // waiting as long as the writer holds on.
        const bool moved = lines > 0 || budget < kLiveReadAtMost || !edit.Empty();
        if (moved) {
            LiveScheduler::Ask(*this);
        } else {
            goOn_->Start();
        }
    }
}

void LiveOutput::FeedBehindTail() {
    if (!behindTail_.empty()) {
        outLines_->Feed(behindTail_);
        // Its room was a catch-up's: given back, not held while nothing is behind.
        std::string().swap(behindTail_);
    }
}

bool LiveOutput::TakeSkipped(PaneEdit* edit) {
    const std::optional<OutSkip::Skipped> skipped = outSkip_->TryTake();
    if (!skipped) {
        return false;
    }
    if (skipped->lines == 0 || !outLines_) {
        return true;
    }
    outSkipped_ += skipped->bytes;
    std::uint64_t lines = skipped->lines;
    if (!behindTail_.empty() && edit != nullptr) {
        // What a catch-up held back came before them, and is older still
        // than the lines the limit keeps: skimmed with them, and counted
        // with what the model held and the pane never showed.
        lines += outLines_->WaitingLines() + static_cast<std::uint64_t>(std::count(
                                                 behindTail_.begin(), behindTail_.end(), '\n'));
        outLines_->SkimLines(behindTail_);
        std::string().swap(behindTail_);
        edit->ClearPane();
        outLines_->PaneCleared();
    }
    outLines_->SkippedLines(skipped->after, LinesNotShown(lines));
    return true;
}

void LiveOutput::ArmSkip() {
    const auto limit = static_cast<std::size_t>(pane_.MaximumLines());
    // A catch-up's held-back lines are older than the limit's newest ones
    // would be after a skip: skimmed then, so whatever they move is gone.
    if (!on_ || limit == 0 || !outLines_ ||
        (behindTail_.empty() && !outLines_->CursorOnLastLine())) {
        return;
    }
    // The note shows as the pane's first line, above the rest of the limit's
    // lines; whatever they redraw is within the screen, below it. A limit
    // hardly taller than the screen keeps a screenful more, and its note
    // goes with the lines the limit trims.
    const std::size_t lines = limit > rows_ + 1 ? limit - 1 : limit + rows_ + 2;
    const auto kept = static_cast<std::int64_t>(lines);
    EscapeSkim state = outLines_->Carry();
    state.Skim(behindTail_);
    outSkip_->TryArm(state, kept);
}

std::size_t LiveOutput::Emit(Source source, std::size_t lines, PaneEdit& edit) {
    if (source == Source::Out) {
        if (!on_ || !outLines_->HasChanges()) {
            return 0;
        }
        const TerminalLines::Change change = outLines_->Take(lines);
        AddChange(edit, change);
        return change.lines;
    }
    if (errLines_.WaitingLines() == 0 || lines == 0) {
        return 0;
    }
    // Above the line in progress, whatever put it there, which stays as it
    // is below them; the output gathered so far goes first.
    const TerminalLines::Change change = errLines_.Take(lines, TerminalLines::InProgress::Leave);
    Apply(edit);
    edit = PaneEdit();
    PaneEdit errors;
    AddChange(errors, change, true);
    std::vector<forms::RichTextBox::TextRun> runs;
    for (const PaneEdit::Run& run : errors.Runs()) {
        runs.push_back(forms::RichTextBox::TextRun{run.text, run.style, run.link});
    }
    pane_.InsertAboveLastLine(runs);
    if (outLines_) {
        // The lines above the line in progress are the pane's now.
        outLines_->InsertedAboveLastLine();
    }
    return change.lines;
}

void LiveOutput::Apply(const PaneEdit& edit) {
    if (edit.Empty()) {
        return;
    }
    if (edit.ClearsPane()) {
        pane_.SetText("");
    }
    std::vector<forms::RichTextBox::TextRun> runs;
    runs.reserve(edit.Runs().size());
    for (const PaneEdit::Run& run : edit.Runs()) {
        runs.push_back(forms::RichTextBox::TextRun{run.text, run.style, run.link});
    }
    pane_.ReplaceEnd(edit.Erase(), runs);
}

}  // namespace IoPane
