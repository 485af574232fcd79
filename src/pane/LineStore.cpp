// SPDX-License-Identifier: MIT
#include "pane/LineStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>

#include "pane/LinkTable.h"
#include "pane/internal/Utf8Scan.h"
#include "platform/ArgumentException.h"
#include "platform/InvalidOperationException.h"

namespace IoPane::pane {

namespace {

using platform::ArgumentException;
using platform::ArgumentOutOfRangeException;

// A Style in 8 bytes: each colour a 2-bit kind and 24 bits of value, then the
// six attributes. Lines carry one inline, so a one-style line costs nothing more.
using PackedStyle = std::uint64_t;

std::uint64_t PackColor(const Color& c) noexcept {
    const std::uint64_t value =
        c.kind == Color::Kind::Indexed ? c.index
        : c.kind == Color::Kind::Rgb
            ? (std::uint64_t{c.red} << 16 | std::uint64_t{c.green} << 8 | c.blue)
            : 0;
    return static_cast<std::uint64_t>(c.kind) | value << 2;
}

Color UnpackColor(std::uint64_t bits) noexcept {
    const auto value = static_cast<std::uint32_t>(bits >> 2) & 0xFFFFFFu;
    switch (static_cast<Color::Kind>(bits & 3)) {
        case Color::Kind::Indexed:
            return Color::Indexed(static_cast<std::uint8_t>(value));
        case Color::Kind::Rgb:
            return Color::Rgb(static_cast<std::uint8_t>(value >> 16),
                              static_cast<std::uint8_t>(value >> 8),
                              static_cast<std::uint8_t>(value));
        case Color::Kind::Default:
            break;
    }
    return Color{};
}

PackedStyle Pack(const Style& s) noexcept {
    return PackColor(s.foreground) | PackColor(s.background) << 26 | std::uint64_t{s.bold} << 52 |
           std::uint64_t{s.faint} << 53 | std::uint64_t{s.italic} << 54 |
           std::uint64_t{s.underline} << 55 | std::uint64_t{s.reverse} << 56 |
           std::uint64_t{s.strike} << 57;
}

Style Unpack(PackedStyle p) noexcept {
    Style s;
    s.foreground = UnpackColor(p & 0x3FFFFFFu);
    s.background = UnpackColor(p >> 26 & 0x3FFFFFFu);
    s.bold = (p >> 52 & 1) != 0;
    s.faint = (p >> 53 & 1) != 0;
    s.italic = (p >> 54 & 1) != 0;
    s.underline = (p >> 55 & 1) != 0;
    s.reverse = (p >> 56 & 1) != 0;
    s.strike = (p >> 57 & 1) != 0;
    return s;
}

constexpr PackedStyle kPlain = 0;  // Pack(Style{}): default colours, no attributes

// One kept line. Its text (and, for a line of several runs or with links, the
// runs and spans after it) lies in a shared chunk, in a block of its own when
// long, or in a loose line while it may still change.
struct Record {
    std::uint32_t block = 0;   // chunk slot, or loose slot with kLoose
    std::uint16_t offset = 0;  // in a shared chunk
    std::uint8_t flags = 0;
    std::uint8_t bits = 0;
    std::uint32_t length = 0;  // bytes of text
    std::uint32_t utf16 = 0;   // UTF-16 units of text
    // kExtras: the run count (low half) and link count (high half) of what
    // follows the text; otherwise the line's one style.
    std::uint64_t style = kPlain;
};
// Lines are the store's bulk: a record larger than this costs memory for
// every kept line (1.5 bytes per text byte for 60-byte lines all told).
static_assert(sizeof(Record) == 24, "a line record is 24 bytes");

constexpr std::uint8_t kAscii = 1;
constexpr std::uint8_t kLoose = 2;
constexpr std::uint8_t kExtras = 4;

// Packed after the text of a line with extras, unaligned.
constexpr std::size_t kRunBytes = 12;   // start (4), style (8)
constexpr std::size_t kSpanBytes = 12;  // start, end, link (4 each)

constexpr std::size_t kChunkBytes =
    std::size_t{64} * 1024 - 1;  // every offset fits the record's 16 bits
// Longer payloads get a block of their own, so a chunk wastes at most this much at its end.
constexpr std::size_t kOwnBlockFrom = std::size_t{8} * 1024;
constexpr std::size_t kRecordsPerPage = 4096;
constexpr LineNumber kNoLine = UINT64_MAX;  // numbers never get this far
// Lines longer than this (and not ASCII) keep UTF-16 checkpoints while asked about.
constexpr std::size_t kCheckpointBytes = 1024;
constexpr std::size_t kCachedLines = 8;
// A loose line that grew past this gives its room back when packed.
constexpr std::size_t kKeptLooseRoom = std::size_t{16} * 1024;
// Loose lines kept for reuse once free.
constexpr std::size_t kKeptLooseLines = 32;

struct Chunk {
    char* data = nullptr;  // nullptr: free slot
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
    std::uint32_t uses = 0;  // lines whose payload lies here
};

struct Loose {
    std::string text;
    std::vector<StyleRun> runs;  // empty: all Style{}
    std::vector<LinkSpan> links;
    bool inUse = false;
};

struct Checkpoints {
    LineNumber line = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> marks;  // (byte, utf16), from (0, 0)
};

std::string NotKept(LineNumber line, LineNumber first, LineNumber end) {
    return "line " + std::to_string(line) + " is not kept (the store holds lines " +
           std::to_string(first) + " up to " + std::to_string(end) + ", that one excluded)";
}

}  // namespace

struct LineStore::State {
    // The ring: record i (from First()) is pages[(head + i) / kRecordsPerPage].
    // A vector, for indexing is what every read does; dropping the first page
    // moves a pointer per 4,096 kept lines.
    std::vector<std::unique_ptr<Record[]>> pages;
    std::size_t head = 0;
    std::size_t count = 0;
    LineNumber first = 0;

    std::vector<Chunk> chunks;
    std::vector<std::uint32_t> freeChunks;
    std::uint32_t current = UINT32_MAX;  // the chunk being filled
    std::size_t chunkBytes = 0;          // allocated in chunks

    std::vector<std::unique_ptr<Loose>> loose;
    std::vector<std::uint32_t> freeLoose;
    LineNumber looseFrom = 0;      // no line before this is loose
    std::size_t mutableTail = 64;  // the newest lines stay loose once written

    std::size_t maximum = 0;
    std::size_t textBytes = 0;
    std::uint64_t version = 0;
    Damage damage;
    LineNumber keptLine = kNoLine;  // the newest line at the last TakeDamage
    bool insertsLost = false;       // damage.inserted overflowed since the last TakeDamage
    LinkTable links{kMostLinks, kMostLinkBytes, kLongestLinkTarget};
    mutable std::deque<Checkpoints> checkpoints;  // newest asked first

    ~State() {
        for (Chunk& c : chunks) {
            std::free(c.data);
        }
    }

    LineNumber End() const noexcept { return first + count; }

    Record& Slot(std::size_t index) noexcept {
        const std::size_t at = head + index;
        return pages[at / kRecordsPerPage][at % kRecordsPerPage];
    }
    const Record& Slot(std::size_t index) const noexcept {
        const std::size_t at = head + index;
        return pages[at / kRecordsPerPage][at % kRecordsPerPage];
    }
    void Check(LineNumber line) const {
        if (line < first || line >= End()) {
            throw ArgumentOutOfRangeException("line", NotKept(line, first, End()));
        }
    }
    const Record& At(LineNumber line) const {
        Check(line);
        return Slot(line - first);
    }
    Record& At(LineNumber line) {
        Check(line);
        return Slot(line - first);
    }

    // --- reading a record's payload
    const char* Data(const Record& r) const noexcept {
        if ((r.bits & kLoose) != 0) {
            return loose[r.block]->text.data();
        }
        return chunks[r.block].data + r.offset;
    }
    std::string_view TextOf(const Record& r) const noexcept { return {Data(r), r.length}; }
    std::uint32_t RunCount(const Record& r) const noexcept {
        return static_cast<std::uint32_t>(r.style);
    }
    std::uint32_t SpanCount(const Record& r) const noexcept {
        return static_cast<std::uint32_t>(r.style >> 32);
    }
    StyleRun RunAt(const Record& r, std::size_t i) const noexcept {
        const char* p = Data(r) + r.length + i * kRunBytes;
        std::uint32_t start;
        PackedStyle style;
        std::memcpy(&start, p, 4);
        std::memcpy(&style, p + 4, 8);
        return {start, Unpack(style)};
    }
    LinkSpan SpanAt(const Record& r, std::size_t i) const noexcept {
        const char* p = Data(r) + r.length + RunCount(r) * kRunBytes + i * kSpanBytes;
        std::uint32_t v[3];
        std::memcpy(v, p, 12);
        return {v[0], v[1], v[2]};
    }
    std::vector<StyleRun> Runs(const Record& r) const {
        if ((r.bits & kLoose) != 0) {
            const Loose& l = *loose[r.block];
            return l.runs.empty() ? std::vector<StyleRun>{StyleRun{}} : l.runs;
        }
        if ((r.bits & kExtras) == 0) {
            return {StyleRun{0, Unpack(r.style)}};
        }
        std::vector<StyleRun> out(RunCount(r));
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = RunAt(r, i);
        }
        if (out.empty()) {
            out.push_back(StyleRun{});
        }
        return out;
    }
    std::vector<LinkSpan> Spans(const Record& r) const {
        if ((r.bits & kLoose) != 0) {
            return loose[r.block]->links;
        }
        if ((r.bits & kExtras) == 0) {
            return {};
        }
        std::vector<LinkSpan> out(SpanCount(r));
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = SpanAt(r, i);
        }
        return out;
    }

    // --- checking what a writer gives
    void CheckLine(std::string_view text, std::span<const StyleRun> runs,
                   std::span<const LinkSpan> spans, std::size_t base = 0) const {
        if (text.size() + base > 0xFFFFFFFFu) {
            throw ArgumentException("text", "a line holds at most 4 GiB of text");
        }
        if (std::memchr(text.data(), '\n', text.size()) != nullptr) {
            throw ArgumentException("text", "the text of a line holds no line feed");
        }
        if (!internal::IsAscii(text) && !internal::IsWellFormed(text)) {
            throw ArgumentException("text", "the text is not well-formed UTF-8");
        }
        auto atCharacter = [&](std::size_t at) {
            return at >= text.size() || !internal::IsContinuation(text[at]);
        };
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t start = runs[i].start;
            if (i == 0 && start != 0) {
                throw ArgumentException("runs", "the first style run starts at byte 0");
            }
            if (i > 0 && start <= runs[i - 1].start) {
                throw ArgumentException("runs",
                                        "style runs are in order, each after the one before");
            }
            if (i > 0 && start >= text.size()) {
                throw ArgumentException("runs", "a style run starts inside the text");
            }
            if (!atCharacter(start)) {
                throw ArgumentException("runs", "a style run starts at a character's start");
            }
        }
        std::size_t end = 0;
        for (const LinkSpan& span : spans) {
            if (span.start >= span.end || span.end > text.size()) {
                throw ArgumentException("links", "a link span is a non-empty stretch of the text");
            }
            if (span.start < end) {
                throw ArgumentException("links", "link spans are in order and apart");
            }
            if (!atCharacter(span.start) || !atCharacter(span.end)) {
                throw ArgumentException("links",
                                        "a link span starts and ends at characters' starts");
            }
            if (!links.Holds(span.link)) {
                throw ArgumentException("links",
                                        "a link span names a target the store does not hold");
            }
            end = span.end;
        }
    }

    // --- payload storage
    std::uint32_t NewChunk(std::size_t capacity) {
        char* data = static_cast<char*>(std::malloc(std::max<std::size_t>(capacity, 1)));
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        std::uint32_t slot;
        if (!freeChunks.empty()) {
            slot = freeChunks.back();
            freeChunks.pop_back();
        } else {
            chunks.emplace_back();
            slot = static_cast<std::uint32_t>(chunks.size() - 1);
        }
        chunks[slot] = Chunk{data, 0, static_cast<std::uint32_t>(capacity), 0};
        chunkBytes += capacity;
        return slot;
    }
    void DropChunkUse(std::uint32_t slot) noexcept {
        Chunk& c = chunks[slot];
        if (--c.uses > 0) {
            return;
        }
        if (slot == current) {
            c.used = 0;  // empty again: fill it afresh
            return;
        }
        std::free(c.data);
        chunkBytes -= c.capacity;
        c = Chunk{};
        freeChunks.push_back(slot);
    }
    // Room for `bytes` of payload: the slot and the offset.
    std::pair<std::uint32_t, std::uint16_t> Reserve(std::size_t bytes) {
        if (bytes >= kOwnBlockFrom) {
            const std::uint32_t slot = NewChunk(bytes);
            chunks[slot].used = static_cast<std::uint32_t>(bytes);
            chunks[slot].uses = 1;
            return {slot, 0};
        }
        if (current == UINT32_MAX || chunks[current].capacity - chunks[current].used < bytes) {
            if (current != UINT32_MAX && chunks[current].uses == 0) {
                chunks[current].used = 0;
            } else {
                // The full one stays while lines use it; the last to go frees it.
                current = NewChunk(kChunkBytes);
            }
        }
        Chunk& c = chunks[current];
        const auto offset = static_cast<std::uint16_t>(c.used);
        c.used += static_cast<std::uint32_t>(bytes);
        ++c.uses;
        return {current, offset};
    }
    // Writes a line's payload into chunk storage and fills the record but its flags.
    void PackLine(Record& r, std::string_view text, std::span<const StyleRun> runs,
                  std::span<const LinkSpan> spans) {
        // Runs as stored: neighbours of one style merged, none when all is plain.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            kept += i == 0 || !(runs[i].style == runs[i - 1].style);
        }
        const bool one = kept <= 1 && spans.empty();
        const std::size_t bytes =
            text.size() + (one ? 0 : kept * kRunBytes + spans.size() * kSpanBytes);
        const auto [slot, offset] = Reserve(bytes);
        char* p = chunks[slot].data + offset;
        if (!text.empty()) {
            std::memcpy(p, text.data(), text.size());
        }
        r.block = slot;
        r.offset = offset;
        r.length = static_cast<std::uint32_t>(text.size());
        const bool ascii = internal::IsAscii(text);
        r.bits = ascii ? kAscii : 0;
        r.utf16 = ascii ? r.length : static_cast<std::uint32_t>(internal::Utf16Units(text));
        if (one) {
            r.style = runs.empty() ? kPlain : Pack(runs[0].style);
            return;
        }
        r.bits |= kExtras;
        r.style = kept | std::uint64_t{spans.size()} << 32;
        p += text.size();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (i > 0 && runs[i].style == runs[i - 1].style) {
                continue;
            }
            const auto start = static_cast<std::uint32_t>(runs[i].start);
            const PackedStyle style = Pack(runs[i].style);
            std::memcpy(p, &start, 4);
            std::memcpy(p + 4, &style, 8);
            p += kRunBytes;
        }
        for (const LinkSpan& span : spans) {
            const std::uint32_t v[3] = {static_cast<std::uint32_t>(span.start),
                                        static_cast<std::uint32_t>(span.end), span.link};
            std::memcpy(p, v, 12);
            p += kSpanBytes;
            links.AddUse(span.link);
        }
    }
    // Frees what a record holds (payload and link uses); the record itself stays.
    void Release(const Record& r) noexcept {
        if ((r.bits & kLoose) != 0) {
            Loose& l = *loose[r.block];
            for (const LinkSpan& span : l.links) {
                links.DropUse(span.link);
            }
            l.inUse = false;
            l.runs.clear();
            l.links.clear();
            if (l.text.capacity() > kKeptLooseRoom) {
                std::string().swap(l.text);
            }
            if (freeLoose.size() >= kKeptLooseLines) {
                loose[r.block].reset();  // a burst of rewrites is over: give the room back
            }
            freeLoose.push_back(r.block);
            return;
        }
        if ((r.bits & kExtras) != 0) {
            for (std::size_t i = 0; i < SpanCount(r); ++i) {
                links.DropUse(SpanAt(r, i).link);
            }
        }
        DropChunkUse(r.block);
    }
    Loose& TakeLoose(std::uint32_t& slot) {
        if (!freeLoose.empty()) {
            slot = freeLoose.back();
            freeLoose.pop_back();
            if (!loose[slot]) {
                loose[slot] = std::make_unique<Loose>();
            }
        } else {
            loose.push_back(std::make_unique<Loose>());
            slot = static_cast<std::uint32_t>(loose.size() - 1);
        }
        Loose& l = *loose[slot];
        l.inUse = true;
        return l;
    }
    // Makes line `line` (record r) loose, keeping its content; copies it once.
    Loose& Loosen(LineNumber line, Record& r) {
        if ((r.bits & kLoose) != 0) {
            return *loose[r.block];
        }
        std::uint32_t slot;
        Loose& l = TakeLoose(slot);
        l.text.assign(TextOf(r));
        if ((r.bits & kExtras) != 0) {
            l.runs = Runs(r);
            l.links = Spans(r);
            for (const LinkSpan& span : l.links) {
                links.AddUse(span.link);  // Release below drops the packed copy's
            }
            if (l.runs.size() == 1 && l.runs[0].style == Style{}) {
                l.runs.clear();
            }
        } else if (r.style != kPlain) {
            l.runs.assign(1, StyleRun{0, Unpack(r.style)});
        }
        Release(r);
        r.block = slot;
        r.offset = 0;
        r.bits = static_cast<std::uint8_t>((r.bits & kAscii) | kLoose);
        r.style = kPlain;
        looseFrom = std::min(looseFrom, line);
        return l;
    }
    // Loose lines that left the mutable tail go into chunk storage.
    void PackSettled() {
        const LineNumber settled = End() > mutableTail ? End() - mutableTail : 0;
        looseFrom = std::max(looseFrom, first);
        for (; looseFrom < settled; ++looseFrom) {
            Record& r = Slot(looseFrom - first);
            if ((r.bits & kLoose) == 0) {
                continue;
            }
            const Loose& l = *loose[r.block];
            Record packed;
            PackLine(packed, l.text, l.runs, l.links);
            packed.flags = r.flags;
            Release(r);  // drops the loose copy's link uses; PackLine added the packed copy's
            r = packed;
        }
    }

    // --- the ring
    void PushRecord(const Record& r) {
        const std::size_t at = head + count;
        if (at / kRecordsPerPage >= pages.size()) {
            pages.push_back(std::make_unique<Record[]>(kRecordsPerPage));
        }
        pages[at / kRecordsPerPage][at % kRecordsPerPage] = r;
        ++count;
    }
    void PopFront() noexcept {
        Release(Slot(0));
        textBytes -= Slot(0).length;
        ++head;
        ++first;
        --count;
        if (head == kRecordsPerPage) {
            pages.erase(pages.begin());
            head = 0;
        }
    }
    void PopBack() noexcept {
        Record& r = Slot(count - 1);
        Release(r);
        textBytes -= r.length;
        --count;
        const std::size_t pagesNeeded = (head + count + kRecordsPerPage - 1) / kRecordsPerPage;
        while (pages.size() > std::max<std::size_t>(pagesNeeded, 1)) {
            pages.pop_back();
        }
    }

    // Line `line` may differ from byte `byte` on.
    void ChangedAt(LineNumber line, std::size_t byte) noexcept {
        if (line == keptLine) {
            damage.newestFrom = std::min(damage.newestFrom, byte);
        }
    }
    void Changed(LineNumber from) noexcept {
        damage.changedFrom = std::min(damage.changedFrom, from);
        ++version;
    }
    void Forget(LineNumber line) const noexcept {
        for (auto i = checkpoints.begin(); i != checkpoints.end(); ++i) {
            if (i->line == line) {
                checkpoints.erase(i);
                return;
            }
        }
    }
    void TrimToMaximum() noexcept {
        if (maximum == 0 || count <= maximum) {
            return;
        }
        while (count > maximum) {
            PopFront();
        }
        damage.trimmedTo = first;
        if (keptLine < first) {
            damage.newestFrom = 0;
        }
        damage.changedFrom = std::max(damage.changedFrom, first);
        damage.appendedFrom = std::max(damage.appendedFrom, first);
        ++version;
    }

    const Checkpoints& MarksOf(LineNumber line, std::string_view text) const {
        for (auto i = checkpoints.begin(); i != checkpoints.end(); ++i) {
            if (i->line == line) {
                if (i != checkpoints.begin()) {
                    std::rotate(checkpoints.begin(), i, i + 1);
                }
                return checkpoints.front();
            }
        }
        Checkpoints made;
        made.line = line;
        std::size_t units = 0;
        std::size_t at = 0;
        made.marks.emplace_back(0, 0);
        while (at < text.size()) {
            std::size_t next = std::min(at + kCheckpointBytes, text.size());
            while (next < text.size() && internal::IsContinuation(text[next])) {
                ++next;
            }
            units += internal::Utf16Units(text.substr(at, next - at));
            at = next;
            made.marks.emplace_back(static_cast<std::uint32_t>(at),
                                    static_cast<std::uint32_t>(units));
        }
        checkpoints.push_front(std::move(made));
        if (checkpoints.size() > kCachedLines) {
            checkpoints.pop_back();
        }
        return checkpoints.front();
    }
};

LineStore::LineStore() : state_(std::make_unique<State>()) {
    state_->damage = Damage{0, 0, 0, false, false};
}
LineStore::~LineStore() = default;

void LineStore::SetMaximumLines(std::size_t lines) {
    state_->maximum = lines;
    state_->TrimToMaximum();
}
std::size_t LineStore::MaximumLines() const noexcept {
    return state_->maximum;
}

void LineStore::SetMutableTail(std::size_t lines) {
    state_->mutableTail = std::max<std::size_t>(lines, 1);
    state_->PackSettled();
}
std::size_t LineStore::MutableTail() const noexcept {
    return state_->mutableTail;
}

LineNumber LineStore::First() const noexcept {
    return state_->first;
}
LineNumber LineStore::End() const noexcept {
    return state_->End();
}
std::size_t LineStore::Count() const noexcept {
    return state_->count;
}

std::string_view LineStore::Text(LineNumber line) const {
    return state_->TextOf(state_->At(line));
}
std::uint8_t LineStore::Flags(LineNumber line) const {
    return state_->At(line).flags;
}

std::vector<StyleRun> LineStore::StylesIn(LineNumber line, std::size_t from, std::size_t to) const {
    const State& s = *state_;
    const Record& r = s.At(line);
    to = std::min<std::size_t>(to, r.length);
    if ((r.bits & kLoose) == 0 && (r.bits & kExtras) == 0) {
        return {StyleRun{0, Unpack(r.style)}};
    }
    if ((r.bits & kLoose) == 0) {
        // Packed runs: a binary search for the first, then those up to `to`.
        std::size_t low = 0;
        std::size_t high = s.RunCount(r);
        if (high == 0) {
            return {StyleRun{}};
        }
        while (high - low > 1) {
            const std::size_t mid = (low + high) / 2;
            if (s.RunAt(r, mid).start <= from) {
                low = mid;
            } else {
                high = mid;
            }
        }
        std::vector<StyleRun> out{s.RunAt(r, low)};
        for (std::size_t i = low + 1; i < s.RunCount(r); ++i) {
            StyleRun run = s.RunAt(r, i);
            if (run.start >= to) {
                break;
            }
            out.push_back(run);
        }
        return out;
    }
    const std::vector<StyleRun>& runs = s.loose[r.block]->runs;
    if (runs.empty()) {
        return {StyleRun{}};
    }
    auto i = std::upper_bound(runs.begin(), runs.end(), from,
                              [](std::size_t at, const StyleRun& run) { return at < run.start; });
    --i;  // the first run starts at 0, so one starts at or before `from`
    std::vector<StyleRun> out{*i};
    for (++i; i != runs.end() && i->start < to; ++i) {
        out.push_back(*i);
    }
    return out;
}

std::vector<LinkSpan> LineStore::LinksIn(LineNumber line, std::size_t from, std::size_t to) const {
    const State& s = *state_;
    const Record& r = s.At(line);
    std::vector<LinkSpan> out;
    if ((r.bits & kLoose) != 0) {
        for (const LinkSpan& span : s.loose[r.block]->links) {
            if (span.end > from && span.start < to) {
                out.push_back(span);
            }
        }
        return out;
    }
    if ((r.bits & kExtras) == 0) {
        return out;
    }
    for (std::size_t i = 0; i < s.SpanCount(r); ++i) {
        const LinkSpan span = s.SpanAt(r, i);
        if (span.start >= to) {
            break;
        }
        if (span.end > from) {
            out.push_back(span);
        }
    }
    return out;
}

std::string_view LineStore::LinkTarget(LinkId link) const {
    return state_->links.Target(link);
}

LineNumber LineStore::Append(std::string_view text, std::span<const StyleRun> runs,
                             std::span<const LinkSpan> links, std::uint8_t flags) {
    State& s = *state_;
    s.CheckLine(text, runs, links);
    Record r;
    s.PackLine(r, text, runs, links);
    r.flags = flags;
    try {
        s.PushRecord(r);
    } catch (...) {
        s.Release(r);
        throw;
    }
    s.textBytes += text.size();
    const LineNumber line = s.End() - 1;
    s.damage.appendedFrom = std::min(s.damage.appendedFrom, line);
    s.Changed(line);
    s.TrimToMaximum();
    s.PackSettled();
    return line;
}

void LineStore::Replace(LineNumber line, std::string_view text, std::span<const StyleRun> runs,
                        std::span<const LinkSpan> links) {
    State& s = *state_;
    Record& r = s.At(line);
    s.CheckLine(text, runs, links);
    for (const LinkSpan& span : links) {
        s.links.AddUse(span.link);  // before dropping the old ones: a target may be in both
    }
    Loose* fresh;
    if ((r.bits & kLoose) != 0) {
        fresh = s.loose[r.block].get();
        for (const LinkSpan& span : fresh->links) {
            s.links.DropUse(span.link);
        }
    } else {
        s.Release(r);  // not copied: the new text replaces it whole
        std::uint32_t slot;
        fresh = &s.TakeLoose(slot);
        r.block = slot;
        r.offset = 0;
        r.style = kPlain;
        s.looseFrom = std::min(s.looseFrom, line);
    }
    Loose& l = *fresh;
    s.textBytes = s.textBytes - r.length + text.size();
    l.text.assign(text);
    l.runs.assign(runs.begin(), runs.end());
    // Stored runs: neighbours of one style merged, none when all is plain.
    l.runs.erase(
        std::unique(l.runs.begin(), l.runs.end(),
                    [](const StyleRun& a, const StyleRun& b) { return a.style == b.style; }),
        l.runs.end());
    if (l.runs.size() == 1 && l.runs[0].style == Style{}) {
        l.runs.clear();
    }
    l.links.assign(links.begin(), links.end());
    r.length = static_cast<std::uint32_t>(text.size());
    const bool ascii = internal::IsAscii(text);
    r.bits = static_cast<std::uint8_t>((ascii ? kAscii : 0) | kLoose);
    r.utf16 = ascii ? r.length : static_cast<std::uint32_t>(internal::Utf16Units(text));
    s.Forget(line);
    s.ChangedAt(line, 0);
    s.Changed(line);
}

void LineStore::Extend(std::string_view text, std::span<const StyleRun> runs,
                       std::span<const LinkSpan> links) {
    State& s = *state_;
    if (s.count == 0) {
        throw platform::InvalidOperationException("there is no line to extend: the store is empty");
    }
    const LineNumber line = s.End() - 1;
    Record& r = s.Slot(s.count - 1);
    s.CheckLine(text, runs, links, r.length);
    if (text.empty() && links.empty()) {
        return;
    }
    s.ChangedAt(line, r.length);
    // The newest line still ends the chunk being filled, in one style: it
    // grows where it lies, and a line written a piece at a time, as output
    // arrives, is never copied.
    if ((r.bits & (kLoose | kExtras)) == 0 && r.block == s.current && links.empty() &&
        runs.size() <= 1) {
        Chunk& c = s.chunks[s.current];
        const PackedStyle added = runs.empty() ? kPlain : Pack(runs[0].style);
        if (r.offset + r.length == c.used && c.capacity - c.used >= text.size() &&
            (r.length == 0 || added == r.style)) {
            std::memcpy(c.data + c.used, text.data(), text.size());
            c.used += static_cast<std::uint32_t>(text.size());
            r.style = added;
            r.length += static_cast<std::uint32_t>(text.size());
            if (internal::IsAscii(text)) {
                r.utf16 += static_cast<std::uint32_t>(text.size());
            } else {
                r.bits = static_cast<std::uint8_t>(r.bits & ~kAscii);
                r.utf16 += static_cast<std::uint32_t>(internal::Utf16Units(text));
            }
            s.textBytes += text.size();
            s.Forget(line);
            s.Changed(line);
            return;
        }
    }
    Loose& l = s.Loosen(line, r);
    const std::size_t base = l.text.size();
    auto add = [&](std::size_t start, const Style& style) {
        if (l.runs.empty()) {
            if (style == Style{}) {
                return;
            }
            l.runs.push_back(StyleRun{});
        }
        if (l.runs.back().style == style) {
            return;
        }
        if (l.runs.back().start == start) {
            l.runs.back().style = style;  // the run before covered nothing
            if (l.runs.size() > 1 && l.runs[l.runs.size() - 2].style == style) {
                l.runs.pop_back();
            }
            return;
        }
        l.runs.push_back(StyleRun{start, style});
    };
    if (runs.empty()) {
        add(base, Style{});
    } else {
        for (const StyleRun& run : runs) {
            add(base + run.start, run.style);
        }
    }
    if (l.runs.size() == 1 && l.runs[0].style == Style{}) {
        l.runs.clear();
    }
    for (const LinkSpan& span : links) {
        if (!l.links.empty() && l.links.back().end == base + span.start &&
            l.links.back().link == span.link) {
            l.links.back().end = base + span.end;  // one link written in pieces is one span
            continue;
        }
        l.links.push_back(LinkSpan{base + span.start, base + span.end, span.link});
        s.links.AddUse(span.link);
    }
    l.text.append(text);
    r.length = static_cast<std::uint32_t>(l.text.size());
    if (!internal::IsAscii(text)) {
        r.bits = static_cast<std::uint8_t>(r.bits & ~kAscii);
        r.utf16 += static_cast<std::uint32_t>(internal::Utf16Units(text));
    } else {
        r.utf16 += static_cast<std::uint32_t>(text.size());
    }
    s.textBytes += text.size();
    s.Forget(line);
    s.Changed(line);
}

void LineStore::Splice(LineNumber line, std::size_t from, std::size_t to, std::string_view text,
                       std::span<const StyleRun> runs, std::span<const LinkSpan> links) {
    State& s = *state_;
    Record& r = s.At(line);
    if (from > to || to > r.length) {
        throw ArgumentOutOfRangeException(
            "to", "bytes " + std::to_string(from) + " to " + std::to_string(to) +
                      " are not a stretch of line " + std::to_string(line) + " (" +
                      std::to_string(r.length) + " bytes)");
    }
    {
        const std::string_view old = s.TextOf(r);
        if ((from < old.size() && internal::IsContinuation(old[from])) ||
            (to < old.size() && internal::IsContinuation(old[to]))) {
            throw ArgumentException("from", "a splice starts and ends at characters' starts");
        }
    }
    s.CheckLine(text, runs, links, r.length - (to - from));
    if (from == to && text.empty()) {
        return;
    }
    Loose& l = s.Loosen(line, r);
    const std::size_t oldLength = l.text.size();
    const std::size_t added = text.size();
    const std::size_t removed = to - from;
    auto shift = [&](std::size_t at) { return at - removed + added; };

    // Runs: those before `from`, the new ones, the style that covered `to` again
    // after them, then the rest moved. Only the runs from the splice on are touched.
    if (!l.runs.empty() || !runs.empty()) {
        if (l.runs.empty()) {
            l.runs.push_back(StyleRun{});
        }
        auto& all = l.runs;
        const auto byStart = [](const StyleRun& run, std::size_t at) { return run.start < at; };
        const auto first = static_cast<std::size_t>(
            std::lower_bound(all.begin(), all.end(), from, byStart) - all.begin());
        auto last = static_cast<std::size_t>(
            std::upper_bound(all.begin(), all.end(), to,
                             [](std::size_t at, const StyleRun& run) { return at < run.start; }) -
            all.begin());
        const Style atTo = all[last - 1].style;  // the run holding byte `to`
        std::vector<StyleRun> middle;
        if (added > 0) {
            if (runs.empty()) {
                middle.push_back(StyleRun{from, Style{}});
            }
            for (const StyleRun& run : runs) {
                middle.push_back(StyleRun{from + run.start, run.style});
            }
        }
        if (to < oldLength) {
            middle.push_back(StyleRun{from + added, atTo});
        }
        for (std::size_t i = last; i < all.size(); ++i) {
            all[i].start = shift(all[i].start);
        }
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(first),
                  all.begin() + static_cast<std::ptrdiff_t>(last));
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(first), middle.begin(), middle.end());
        // Merged where the splice meets what was there: neighbours of one style
        // become one, and a run covering nothing goes.
        std::size_t end = std::min(all.size(), first + middle.size() + 1);
        std::size_t at = first > 0 ? first - 1 : 0;
        const std::size_t low = at;
        while (at + 1 < end) {
            if (all[at + 1].start == all[at].start) {
                all.erase(all.begin() + static_cast<std::ptrdiff_t>(at));
                --end;
                at -= at > low ? 1 : 0;
            } else if (all[at + 1].style == all[at].style) {
                all.erase(all.begin() + static_cast<std::ptrdiff_t>(at + 1));
                --end;
            } else {
                ++at;
            }
        }
        const std::size_t length = oldLength - removed + added;
        while (all.size() > 1 && all.back().start >= length) {
            all.pop_back();
        }
        if (!all.empty()) {
            all.front().start = 0;
        }
        if (all.size() == 1 && all[0].style == Style{}) {
            all.clear();
        }
    }

    // Links: cut where the splice meets them, the new ones in, the rest moved.
    if (!l.links.empty() || !links.empty()) {
        std::vector<LinkSpan> kept;
        kept.reserve(l.links.size() + links.size() + 1);
        std::vector<LinkSpan> after;  // the part of a span the splice cut, past it
        for (const LinkSpan& fresh : links) {
            s.links.AddUse(fresh.link);  // before the old go: a target may be in both
        }
        std::size_t i = 0;
        for (; i < l.links.size() && l.links[i].start < to; ++i) {
            const LinkSpan& span = l.links[i];
            if (span.end <= from) {
                kept.push_back(span);
                continue;
            }
            const bool before = span.start < from;
            const bool past = span.end > to;
            if (before) {
                kept.push_back(LinkSpan{span.start, from, span.link});
            }
            if (past) {
                after.push_back(LinkSpan{shift(to), shift(span.end), span.link});
            }
            if (before && past) {
                s.links.AddUse(span.link);  // two spans use it now
            } else if (!before && !past) {
                s.links.DropUse(span.link);  // all of it went
            }
        }
        for (const LinkSpan& fresh : links) {
            kept.push_back(LinkSpan{from + fresh.start, from + fresh.end, fresh.link});
        }
        kept.insert(kept.end(), after.begin(), after.end());
        for (; i < l.links.size(); ++i) {
            kept.push_back(
                LinkSpan{shift(l.links[i].start), shift(l.links[i].end), l.links[i].link});
        }
        // Neighbours of one link are one span, as if it had been written whole.
        for (std::size_t k = 1; k < kept.size();) {
            if (kept[k - 1].end == kept[k].start && kept[k - 1].link == kept[k].link) {
                kept[k - 1].end = kept[k].end;
                s.links.DropUse(kept[k].link);
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        l.links = std::move(kept);
    }

    const std::string_view old = std::string_view(l.text).substr(from, removed);
    const std::size_t oldUnits = (r.bits & kAscii) != 0 ? removed : internal::Utf16Units(old);
    const bool ascii = internal::IsAscii(text);
    r.utf16 = static_cast<std::uint32_t>(r.utf16 - oldUnits +
                                         (ascii ? added : internal::Utf16Units(text)));
    if (!ascii) {
        r.bits = static_cast<std::uint8_t>(r.bits & ~kAscii);
    }
    l.text.replace(from, removed, text);
    r.length = static_cast<std::uint32_t>(l.text.size());
    s.textBytes = s.textBytes - removed + added;
    s.Forget(line);
    s.ChangedAt(line, from);
    s.Changed(line);
}

LineNumber LineStore::InsertAbove(LineNumber line, std::string_view text,
                                  std::span<const StyleRun> runs, std::span<const LinkSpan> links,
                                  std::uint8_t flags) {
    State& s = *state_;
    if (line == s.End()) {
        return Append(text, runs, links, flags);
    }
    if (line < s.first || line > s.End()) {
        throw ArgumentOutOfRangeException("line", "a line goes above a kept line or at the end: " +
                                                      NotKept(line, s.first, s.End()));
    }
    s.CheckLine(text, runs, links);
    Record fresh;
    s.PackLine(fresh, text, runs, links);
    fresh.flags = flags;
    try {
        s.PushRecord(s.Slot(s.count - 1));
    } catch (...) {
        s.Release(fresh);
        throw;
    }
    for (std::size_t i = s.count - 2; i > line - s.first; --i) {
        s.Slot(i) = s.Slot(i - 1);
    }
    s.Slot(line - s.first) = fresh;
    s.textBytes += text.size();
    s.checkpoints.clear();
    s.damage.appendedFrom = std::min(s.damage.appendedFrom, s.End() - 1);
    s.damage.renumbered = true;
    if (line <= s.keptLine) {
        s.damage.newestFrom = 0;
    }
    if (s.insertsLost || s.damage.inserted.size() >= Damage::kMostInsertsTold) {
        s.insertsLost = true;
        s.damage.inserted.clear();
    } else {
        s.damage.inserted.push_back(line);
    }
    s.Changed(line);
    s.TrimToMaximum();
    s.PackSettled();
    return std::max(line, s.first);
}

void LineStore::RemoveFrom(LineNumber line) {
    State& s = *state_;
    if (line < s.first || line > s.End()) {
        throw ArgumentOutOfRangeException("line", NotKept(line, s.first, s.End()));
    }
    if (line == s.End()) {
        return;
    }
    while (s.End() > line) {
        s.PopBack();
    }
    s.checkpoints.clear();
    s.looseFrom = std::min(s.looseFrom, s.End());
    s.damage.appendedFrom = std::min(s.damage.appendedFrom, line);
    if (line <= s.keptLine) {
        s.damage.newestFrom = 0;
    }
    s.Changed(line);
}

void LineStore::SetFlags(LineNumber line, std::uint8_t flags) {
    Record& r = state_->At(line);
    if (r.flags != flags) {
        r.flags = flags;
        state_->Changed(line);
    }
}

void LineStore::Clear() {
    State& s = *state_;
    const LineNumber end = s.End();
    while (s.count > 0) {
        s.PopBack();
    }
    s.pages.clear();
    s.head = 0;
    s.first = end;
    s.looseFrom = end;
    s.checkpoints.clear();
    s.links.Clear();
    // Every chunk is empty now; the one being filled is kept for what comes next.
    for (std::uint32_t slot = 0; slot < s.chunks.size(); ++slot) {
        if (s.chunks[slot].data != nullptr && slot != s.current) {
            std::free(s.chunks[slot].data);
            s.chunkBytes -= s.chunks[slot].capacity;
            s.chunks[slot] = Chunk{};
            s.freeChunks.push_back(slot);
        }
    }
    s.loose.clear();
    s.freeLoose.clear();
    s.damage.cleared = true;
    s.damage.newestFrom = 0;
    s.damage.trimmedTo = s.first;
    s.damage.changedFrom = s.first;
    s.damage.appendedFrom = s.first;
    ++s.version;
}

LinkId LineStore::InternLink(std::string_view target) {
    return state_->links.Intern(target);
}
std::size_t LineStore::LinkCount() const noexcept {
    return state_->links.Count();
}

LineStore::Damage LineStore::TakeDamage() {
    State& s = *state_;
    Damage taken = std::move(s.damage);
    if (taken.newestFrom == SIZE_MAX) {
        taken.newestFrom = 0;
    }
    taken.trimmedTo = s.first;
    taken.changedFrom = std::clamp(taken.changedFrom, s.first, s.End());
    taken.appendedFrom = std::clamp(taken.appendedFrom, s.first, s.End());
    s.damage = Damage{s.first, s.End(), s.End(), false, false};
    s.keptLine = s.count > 0 ? s.End() - 1 : kNoLine;
    s.damage.newestFrom = SIZE_MAX;  // untouched so far
    s.insertsLost = false;
    return taken;
}

LineNumber LineStore::ChangedFrom() const noexcept {
    const State& s = *state_;
    return std::clamp(s.damage.changedFrom, s.first, s.End());
}

std::uint64_t LineStore::Version() const noexcept {
    return state_->version;
}

std::size_t LineStore::Utf16Length(LineNumber line) const {
    return state_->At(line).utf16;
}

std::size_t LineStore::Utf16Offset(LineNumber line, std::size_t byte) const {
    const State& s = *state_;
    const Record& r = s.At(line);
    byte = std::min<std::size_t>(byte, r.length);
    if ((r.bits & kAscii) != 0) {
        return byte;
    }
    const std::string_view text = s.TextOf(r);
    while (byte > 0 && byte < text.size() && internal::IsContinuation(text[byte])) {
        --byte;
    }
    std::size_t fromByte = 0;
    std::size_t fromUnit = 0;
    if (text.size() > kCheckpointBytes) {
        const auto& marks = s.MarksOf(line, text).marks;
        auto i = std::upper_bound(marks.begin(), marks.end(), byte,
                                  [](std::size_t b, const auto& mark) { return b < mark.first; });
        --i;
        fromByte = i->first;
        fromUnit = i->second;
    }
    return fromUnit + internal::Utf16Units(text.substr(fromByte, byte - fromByte));
}

std::size_t LineStore::ByteOffset(LineNumber line, std::size_t utf16) const {
    const State& s = *state_;
    const Record& r = s.At(line);
    if ((r.bits & kAscii) != 0) {
        return std::min<std::size_t>(utf16, r.length);
    }
    const std::string_view text = s.TextOf(r);
    std::size_t at = 0;
    std::size_t units = 0;
    if (text.size() > kCheckpointBytes) {
        const auto& marks = s.MarksOf(line, text).marks;
        auto i = std::upper_bound(marks.begin(), marks.end(), utf16,
                                  [](std::size_t u, const auto& mark) { return u < mark.second; });
        --i;
        at = i->first;
        units = i->second;
    }
    while (at < text.size()) {
        const auto b = static_cast<unsigned char>(text[at]);
        const std::size_t width = b >= 0xF0 ? 2 : 1;
        if (units + width > utf16) {
            break;
        }
        units += width;
        at += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return at;
}

std::string LineStore::Text() const {
    const State& s = *state_;
    std::string out;
    out.reserve(s.textBytes + s.count);
    for (std::size_t i = 0; i < s.count; ++i) {
        if (i > 0) {
            out.push_back('\n');
        }
        out.append(s.TextOf(s.Slot(i)));
    }
    return out;
}

std::string LineStore::TextBetween(Position from, Position to) const {
    const State& s = *state_;
    auto check = [&](Position p, const char* name) {
        if (p.line == s.End() && p.byte == 0) {
            return;
        }
        if (p.line < s.first || p.line >= s.End()) {
            throw ArgumentOutOfRangeException(name, NotKept(p.line, s.first, s.End()));
        }
        if (p.byte > s.Slot(p.line - s.first).length) {
            throw ArgumentOutOfRangeException(name, "the position lies past its line's end");
        }
    };
    check(from, "from");
    check(to, "to");
    if (to < from) {
        throw ArgumentException("to", "the end of a stretch of text comes after its start");
    }
    std::string out;
    for (LineNumber line = from.line; line <= to.line && line < s.End(); ++line) {
        const std::string_view text = s.TextOf(s.Slot(line - s.first));
        const std::size_t begin = line == from.line ? from.byte : 0;
        const std::size_t end = line == to.line ? to.byte : text.size();
        out.append(text.substr(begin, end - begin));
        if (line != to.line && line + 1 < s.End()) {
            out.push_back('\n');
        }
    }
    return out;
}

std::size_t LineStore::TextBytes() const noexcept {
    return state_->textBytes;
}

std::size_t LineStore::MemoryBytes() const noexcept {
    const State& s = *state_;
    std::size_t bytes = sizeof(State) + s.links.MemoryBytes() + s.chunkBytes +
                        s.pages.size() * kRecordsPerPage * sizeof(Record) +
                        s.chunks.capacity() * sizeof(Chunk) + s.loose.capacity() * sizeof(void*);
    for (const auto& l : s.loose) {
        if (!l) {
            continue;
        }
        bytes += sizeof(Loose) + l->text.capacity() + l->runs.capacity() * sizeof(StyleRun) +
                 l->links.capacity() * sizeof(LinkSpan);
    }
    for (const Checkpoints& c : s.checkpoints) {
        bytes += c.marks.capacity() * sizeof(c.marks[0]);
    }
    return bytes;
}

}  // namespace IoPane::pane
