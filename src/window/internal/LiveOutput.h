// SPDX-License-Identifier: MIT
// What arrives in the window's output and error pipes, moved into its pane
// between the user's input and painting.
//
// Error lines show as they arrive, in the error colour, above the line in
// progress. Output shows the same way while live output is on; while it is
// off the Enter press takes it, one line a press (HandOverLine covers the
// lines live output read but never showed).
//
// Writers never wait for the window: a write wakes the user-interface thread
// at most once until it has looked, and the pipes note the order of their
// writes, so that the pane shows output and error text in the order they were
// written. The window never waits for a writer either: a pipe another thread
// holds is read at a later turn. Each turn of the event loop reads what waits
// for about a millisecond straight into the pane's line store (a terminal's
// interpreter writes it; nothing is laid out until the view paints, at most
// once a frame); the turns of all the process's windows wait in one queue
// (LiveScheduler.h), so that many flooding hold input up no longer than one.
//
// A pane with a line limit more than kLiveCatchUpRead behind reads that
// much a turn and makes lines only of the newest ones the limit keeps,
// skimming the rest for the styles they leave behind (pane/EscapeSkim.h); the
// newest lines wait, unread by the interpreter, until it has caught up or a
// frame has passed. With shown output let go of as well (setKeepShownOutput(false)),
// a writer that outruns even that lets go of the oldest unread whole lines in
// the output pipe itself once more than kLiveMostUnread wait, as long as the
// limit's worth of lines follow them: they are skimmed on the writing thread,
// from the state the pane's reading stopped at, and one line in the pane says
// how many went unread. Lines go unread only while the pane reads nothing
// (between the end of one turn's reading and the start of the next) and while
// the cursor is on the line in progress (nothing later can move above it). So
// a pipe holds at most kLiveMostUnread unread bytes and a write, plus what
// arrives during one turn's reading (or the newest lines the pane keeps, if
// those are longer), and read bytes not yet let go of (PipedMemoryStream.h).
//
// Everything but the wake-up and the skim runs on the user-interface thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "pane/TerminalInterpreter.h"

namespace IoPane {

class PipedMemoryStream;
class StorePane;

namespace platform::forms {
class Control;
class RichTextBox;
class Timer;
}  // namespace platform::forms

namespace platform::io {
class StreamReader;
}

// How long one turn reads output before timers, input and painting get
// theirs: a key press may wait for a whole turn.
inline constexpr std::chrono::microseconds kLiveSlice{500};
// Bytes read at once within a turn, between looks at the clock.
inline constexpr std::size_t kLiveReadStep = std::size_t{32} * 1024;
// Bytes taken from the pipes at one turn: enough to keep ahead of the pane,
// few enough to decode well within the slice (a mebibyte took up to one).
inline constexpr std::size_t kLiveReadAtMost = std::size_t{128} * 1024;
// Bytes taken at one turn from a pipe the pane is more than kLiveReadAtMost
// behind on, with a line limit: most of them are skimmed, which costs little
// more than finding their line feeds.
inline constexpr std::size_t kLiveCatchUpRead = std::size_t{2} << 20;
// Unread bytes past which a pipe lets lines go unread (see above).
inline constexpr std::int64_t kLiveMostUnread = std::int64_t{2} << 20;
// How often a pane far behind shows the newest lines it has read, at least.
inline constexpr std::chrono::milliseconds kLiveBehindFrame{16};

// The line that stands for `lines` lines that went unread: "… 1,234,567
// lines not shown …".
std::string LinesNotShown(std::uint64_t lines);

class LiveOutput {
public:
    struct Pipes {
        std::shared_ptr<PipedMemoryStream> out;
        std::shared_ptr<PipedMemoryStream> err;
        // The window's readers on them, which the Enter press shares.
        std::shared_ptr<platform::io::StreamReader> outReader;
        std::shared_ptr<platform::io::StreamReader> errReader;
    };

    // Wakes `window`'s user-interface thread when the pipes get bytes; writes
    // into `store`, the surface `pane` draws with.
    LiveOutput(platform::forms::Control& window, platform::forms::RichTextBox& pane,
               StorePane& store, Pipes pipes);
    ~LiveOutput();
    LiveOutput(const LiveOutput&) = delete;
    LiveOutput& operator=(const LiveOutput&) = delete;

    // Turning it on shows at once what already waits; turning it off hands
    // output back to the Enter press exactly where it stopped.
    void SetOn(bool on);
    bool On() const noexcept { return on_; }

    // Terminal escapes in what arrives (pane/TerminalInterpreter.h); off, an
    // ESC is text like any other.
    void SetEscapes(bool on);
    bool Escapes() const noexcept { return escapes_; }
    // Shows a line the Enter press read, its escapes read as a terminal
    // would, as a line of its own.
    void ShowEnteredLine(std::string_view line);
    // The pane's height in rows, the screen a program may redraw, and the
    // columns it reports to programs.
    void SetScreen(std::size_t rows, std::size_t columns);

    // Whether the output shown so far ends inside a line: everything written
    // into the output pipe has been read and a line is in progress, or some
    // of it is still unread (and may leave one open).
    bool OutputLineOpen() const;

    // Whether the pane shows everything written into both pipes so far.
    bool AllShown() const;

    // No more wake-ups or turns: the window is going.
    void Close();

    // The pipes it shows, by their own type (a capture delivers into them).
    const Pipes& GetPipes() const noexcept { return pipes_; }

private:
    friend class LiveScheduler;

    enum class Source : std::uint8_t { Out, Err };
    // Bytes of one pipe up to a total written, in the order written.
    struct Segment {
        Source source;
        std::uint64_t end;
    };
    struct WakeUp;
    class OutSkip;

    // Feeds the interpreter what a turn far behind held back: all of it, or
    // whole lines of it until `until` has passed.
    void FeedBehindTail();
    void FeedBehindTail(std::chrono::steady_clock::time_point until);
    void DropBehindTail() noexcept;
    // Takes what went unread since the last turn into the store; false while
    // a writer is skimming, when the pipe must wait.
    bool TakeSkipped();
    // Lets lines go unread from where the output's reading stopped, if it
    // may; the bound follows the pane's limit.
    void ArmSkip();

    void Turn();
    // Reads what `segment` owes within `budget` bytes; gives the bytes read.
    std::size_t Read(const Segment& segment, std::size_t limit, std::size_t budget, bool& refused);
    // The store changed: the limit trims it and the view takes the change.
    void Wrote();

    platform::forms::Control& window_;
    platform::forms::RichTextBox& pane_;
    Pipes pipes_;
    std::shared_ptr<WakeUp> wakeUp_;
    std::shared_ptr<OutSkip> outSkip_;
    std::uint64_t outSkipped_ = 0;  // bytes of the output pipe that went unread
    // Far behind, the newest lines read and not fed yet: the next turn's
    // block may well push them past the limit, and feeding them would cost
    // more than skimming them. Fed once caught up, and a frame at least.
    // Bytes [behindFed_, size) of behindTail_ are still to feed; once
    // `feeding_`, they are fed whole lines at a time, a turn's slice each.
    std::string behindTail_;
    std::size_t behindFed_ = 0;
    bool feeding_ = false;
    std::chrono::steady_clock::time_point behindShown_;
    // What a catch-up holds back and has not fed yet.
    std::string_view Behind() const noexcept {
        return std::string_view(behindTail_).substr(behindFed_);
    }
    // A turn after a millisecond, for a turn that could move nothing.
    std::unique_ptr<platform::forms::Timer> goOn_;
    bool joined_ = false;          // of the scheduler (LiveScheduler.h)
    bool asked_ = false;           // for a turn there; the scheduler's
    std::deque<Segment> journal_;  // taken from the wake-up, not read yet
    StorePane& store_;
    // Output and error text; the Enter press's lines, with escapes on, each
    // a line of its own (a screen one line high).
    pane::TerminalInterpreter out_;
    std::unique_ptr<pane::TerminalInterpreter> enter_;
    bool on_ = false;
    bool escapes_ = false;
    std::size_t rows_ = pane::TerminalInterpreter::kDefaultRows;
};

}  // namespace IoPane
