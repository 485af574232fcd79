// SPDX-License-Identifier: MIT
#include "pane/EscapeParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace IoPane::pane {

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kC1Lead = 0xC2;  // U+0080 to U+00BF; U+0080 to U+009F are C1

constexpr std::uint8_t kCsi = 0x9B;
constexpr std::uint8_t kOsc = 0x9D;
constexpr std::uint8_t kDcs = 0x90;
constexpr std::uint8_t kSos = 0x98;
constexpr std::uint8_t kPm = 0x9E;
constexpr std::uint8_t kApc = 0x9F;
constexpr std::uint8_t kSt = 0x9C;

bool IsC1At(std::string_view text, std::size_t at) noexcept {
    return static_cast<unsigned char>(text[at]) == kC1Lead && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// The bytes a run of text stops at: C0 controls, DEL and the lead byte of
// U+0080 to U+00BF, which a C1 control starts with.
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        special[byte] = true;
    }
    special[kDelete] = true;
    special[kC1Lead] = true;
    return special;
}();

bool Special(unsigned char byte) noexcept {
    return kSpecial[byte];
}

// The length of the run at the front of `text` with no C0 control, DEL or C1
// control in it, and whether all of it is ASCII. Eight bytes at a time: the
// lowest byte a word's mask marks is the first that stops the run (the masks
// may mark bytes above it falsely, never below).
std::size_t PlainLength(std::string_view text, bool& ascii) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::uint64_t seen = 0;
    std::size_t at = 0;
    while (at + 8 <= size) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, 8);
        const std::uint64_t del = word ^ (kOnes * kDelete);
        const std::uint64_t lead = word ^ (kOnes * kC1Lead);
        const std::uint64_t stops =
            ((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del) | ((lead - kOnes) & ~lead);
        const std::uint64_t marked = stops & kHighs;
        if (marked == 0) {
            seen |= word;
            at += 8;
            continue;
        }
        const auto first = static_cast<unsigned>(std::countr_zero(marked)) / 8;
        seen |= word & ((std::uint64_t{1} << (8 * first)) - 1);
        at += first;
        if (static_cast<unsigned char>(data[at]) == kC1Lead && !IsC1At(text, at)) {
            seen |= kHighs;  // U+00A0 to U+00BF: text after all
            ++at;
            continue;
        }
        ascii = (seen & kHighs) == 0;
        return at;
    }
    for (; at < size; ++at) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (Special(byte) && (byte != kC1Lead || IsC1At(text, at))) {
            break;
        }
        seen |= byte;
    }
    ascii = (seen & kHighs) == 0;
    return at;
}

// What the C1 control written as ESC and `final` is, or 0 for a final byte
// that makes no C1 control a terminal acts on.
std::uint8_t C1OfEscape(unsigned char final) noexcept {
    switch (final) {
        case 'D':   // IND
        case 'E':   // NEL
        case 'H':   // HTS
        case 'M':   // RI
        case 'N':   // SS2
        case 'O':   // SS3
        case 'P':   // DCS
        case 'V':   // SPA
        case 'W':   // EPA
        case 'X':   // SOS
        case 'Z':   // DECID
        case '[':   // CSI
        case '\\':  // ST
        case ']':   // OSC
        case '^':   // PM
        case '_':   // APC
            return static_cast<std::uint8_t>(final + 0x40);
        default:
            return 0;
    }
}

// ESC and a byte that is a function of its own: DECBI, DECSC, DECRC, DECFI,
// DECKPAM, DECKPNM, RIS and the locking shifts.
bool EscapePair(unsigned char final) noexcept {
    return std::strchr("6789=>cno|}~", final) != nullptr && final != 0;
}

}  // namespace

void EscapeParser::Reset() noexcept {
    state_ = State::Ground;
    osc_.clear();
    oscGiven_ = false;
}

void EscapeParser::StartSequence(State state) noexcept {
    state_ = state;
    // ESC alone is one byte; every introducer after it, in either form, makes two.
    length_ = state == State::Escape ? 1 : 2;
    intermediate_ = 0;
    marker_ = 0;
    parameterCount_ = 0;
    parameterDropped_ = false;
    if (state == State::OscString) {
        osc_.clear();
        oscGiven_ = false;
    }
}

bool EscapeParser::Count(std::size_t bytes) noexcept {
    if (length_ + bytes > kSequenceBound) {
        state_ = State::Ground;
        osc_.clear();
        return false;
    }
    length_ += bytes;
    return true;
}

bool EscapeParser::EnterC1(std::uint8_t code, Token& token) {
    switch (code) {
        case kCsi:
            StartSequence(State::CsiEntry);
            return false;
        case kOsc:
            StartSequence(State::OscString);
            return false;
        case kDcs:
        case kSos:
        case kPm:
        case kApc:
            StartSequence(State::IgnoredString);
            return false;
        case kSt:  // ends nothing here
            state_ = State::Ground;
            return false;
        default:
            state_ = State::Ground;
            token.kind = Kind::Control;
            token.code = code;
            return true;
    }
}

bool EscapeParser::ControlInSequence(unsigned char byte, Token& token) {
    if (byte == kEscape) {
        StartSequence(State::Escape);
        return false;
    }
    if (byte == kCancel || byte == kSubstitute) {
        state_ = State::Ground;
        return false;
    }
    token.kind = Kind::Control;
    token.code = byte;
    return true;
}

void EscapeParser::AddParameterByte(unsigned char byte) noexcept {
    if (parameterCount_ == 0) {
        parameters_[0] = {};
        parameterCount_ = 1;
    }
    if (byte == ';' || byte == ':') {
        if (parameterCount_ < kMostParameters) {
            parameters_[parameterCount_++] = {0, false, byte == ':'};
        } else {
            parameterDropped_ = true;
        }
        return;
    }
    if (parameterDropped_) {
        return;
    }
    Parameter& parameter = parameters_[parameterCount_ - 1];
    const unsigned value = parameter.value * 10U + (byte - '0');
    parameter.value = static_cast<std::uint16_t>(std::min<unsigned>(value, kLargestParameter));
    parameter.given = true;
}

void EscapeParser::FinishCsi(unsigned char final, Token& token) noexcept {
    state_ = State::Ground;
    token.kind = Kind::Csi;
    token.code = final;
    token.marker = marker_;
    token.intermediate = intermediate_;
    token.parameters = std::span<const Parameter>(parameters_.data(), parameterCount_);
}

bool EscapeParser::QuickCsi(std::string_view& text, Token& token) noexcept {
    if (text.size() < 3 || text[1] != '[') {
        return false;
    }
    StartSequence(State::CsiParameter);
    const std::size_t end = std::min(text.size(), kSequenceBound);
    for (std::size_t at = 2; at < end; ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= '0' && byte <= '9' && parameterCount_ > 0 && !parameterDropped_) {
            Parameter& parameter = parameters_[parameterCount_ - 1];
            parameter.value = static_cast<std::uint16_t>(
                std::min<unsigned>(parameter.value * 10U + (byte - '0'), kLargestParameter));
            parameter.given = true;
        } else if ((byte >= '0' && byte <= '9') || byte == ';' || byte == ':') {
            AddParameterByte(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
            text.remove_prefix(at + 1);
            FinishCsi(byte, token);
            return true;
        } else {
            break;
        }
    }
    state_ = State::Ground;  // the general path reads it again from its ESC
    return false;
}

void EscapeParser::StringRun(std::string_view& text, std::size_t length, bool keep) {
    std::size_t room = kSequenceBound - length_;
    if (length <= room) {
        if (keep) {
            osc_.append(text.data(), length);
        }
        length_ += length;
        text.remove_prefix(length);
        return;
    }
    // Given up at a character's start, so that what shows is whole characters.
    while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0U) == 0x80U) {
        --room;
    }
    text.remove_prefix(room);
    state_ = State::Ground;
    osc_.clear();
}

EscapeParser::Token EscapeParser::Next(std::string_view& text) {
    if (oscGiven_) {
        osc_.clear();
        oscGiven_ = false;
    }
    Token token;
    while (!text.empty()) {
        bool ready = false;
        switch (state_) {
            case State::Ground:
                ready = Ground(text, token);
                break;
            case State::Escape:
            case State::EscapeIntermediate:
                ready = InEscape(text, token);
                break;
            case State::CsiEntry:
            case State::CsiParameter:
            case State::CsiIntermediate:
            case State::CsiIgnore:
                ready = InCsi(text, token);
                break;
            case State::OscString:
            case State::IgnoredString:
                ready = InString(text, token);
                break;
        }
        if (ready) {
            return token;
        }
    }
    return token;
}

bool EscapeParser::Ground(std::string_view& text, Token& token) {
    const auto byte = static_cast<unsigned char>(text.front());
    // The fast path: a run of printable text, eight bytes at a time.
    bool ascii = false;
    const bool stops = Special(byte) && (byte != kC1Lead || IsC1At(text, 0));
    const std::size_t length = stops ? 0 : PlainLength(text, ascii);
    if (length > 0) {
        token.kind = Kind::Text;
        token.text = text.substr(0, length);
        token.ascii = ascii;
        text.remove_prefix(length);
        return true;
    }
    if (byte == kC1Lead) {
        const auto code = static_cast<std::uint8_t>(text[1]);
        text.remove_prefix(2);
        return EnterC1(code, token);
    }
    if (byte == kEscape && QuickCsi(text, token)) {
        return true;
    }
    text.remove_prefix(1);
    if (byte == kEscape) {
        StartSequence(State::Escape);
        return false;
    }
    if (byte == kDelete) {
        return false;
    }
    token.kind = Kind::Control;
    token.code = byte;
    return true;
}

bool EscapeParser::InEscape(std::string_view& text, Token& token) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x20) {
        text.remove_prefix(1);
        return ControlInSequence(byte, token);
    }
    if (byte == kDelete) {
        text.remove_prefix(1);
        return false;
    }
    if (byte >= 0x80) {
        // Not part of a sequence: the ESC alone goes.
        state_ = State::Ground;
        return false;
    }
    if (byte < 0x30) {
        if (!Count(1)) {
            return false;
        }
        text.remove_prefix(1);
        if (intermediate_ == 0) {
            intermediate_ = static_cast<char>(byte);
        }
        state_ = State::EscapeIntermediate;
        return false;
    }
    if (state_ == State::EscapeIntermediate) {
        text.remove_prefix(1);
        state_ = State::Ground;
        token.kind = Kind::Escape;
        token.code = byte;
        token.intermediate = intermediate_;
        return true;
    }
    if (const std::uint8_t code = C1OfEscape(byte); code != 0) {
        text.remove_prefix(1);
        return EnterC1(code, token);
    }
    state_ = State::Ground;
    if (EscapePair(byte)) {
        text.remove_prefix(1);
        token.kind = Kind::Escape;
        token.code = byte;
        return true;
    }
    return false;  // a stray ESC: the byte after it is read as usual
}

bool EscapeParser::InCsi(std::string_view& text, Token& token) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x20) {
        text.remove_prefix(1);
        return ControlInSequence(byte, token);
    }
    if (byte >= 0x80) {
        // A character a sequence cannot hold ends it unfinished; a C1
        // control then does what it does anywhere.
        state_ = State::Ground;
        return false;
    }
    if (byte == kDelete) {
        text.remove_prefix(1);
        return false;
    }
    if (!Count(1)) {
        return false;
    }
    text.remove_prefix(1);
    if (byte >= 0x40) {
        if (state_ == State::CsiIgnore) {
            state_ = State::Ground;
            return false;
        }
        FinishCsi(byte, token);
        return true;
    }
    if (state_ == State::CsiIgnore) {
        return false;
    }
    if (byte < 0x30) {
        if (intermediate_ == 0) {
            intermediate_ = static_cast<char>(byte);
        }
        state_ = State::CsiIntermediate;
    } else if (state_ == State::CsiIntermediate) {
        state_ = State::CsiIgnore;  // a parameter after an intermediate
    } else if (byte >= 0x3C) {
        if (state_ == State::CsiEntry) {
            marker_ = static_cast<char>(byte);
            state_ = State::CsiParameter;
        } else {
            state_ = State::CsiIgnore;  // a marker anywhere but first
        }
    } else {
        AddParameterByte(byte);
        state_ = State::CsiParameter;
    }
    return false;
}

bool EscapeParser::EndString(bool osc, Token& token) noexcept {
    if (!osc) {
        return false;
    }
    token.kind = Kind::Osc;
    token.text = osc_;
    oscGiven_ = true;
    return true;
}

bool EscapeParser::InString(std::string_view& text, Token& token) {
    const bool osc = state_ == State::OscString;
    const auto byte = static_cast<unsigned char>(text.front());
    bool ascii = false;
    const std::size_t length = PlainLength(text, ascii);
    if (length > 0) {
        StringRun(text, length, osc);
        return false;
    }
    if (byte == kC1Lead) {
        const auto code = static_cast<std::uint8_t>(text[1]);
        if (code == kSt) {
            text.remove_prefix(2);
            state_ = State::Ground;
            return EndString(osc, token);
        }
        if (Count(2)) {
            text.remove_prefix(2);  // a C1 control inside a string is dropped
        }
        return false;
    }
    text.remove_prefix(1);
    if ((byte == kBell && osc) || byte == kEscape) {
        // ESC ends a string too, and then starts what it starts: ESC \ is ST.
        if (byte == kEscape) {
            StartSequence(State::Escape);
        } else {
            state_ = State::Ground;
        }
        return EndString(osc, token);
    }
    if (byte == kCancel || byte == kSubstitute) {
        state_ = State::Ground;
        osc_.clear();
        return false;
    }
    Count(1);  // any other control inside a string is dropped
    return false;
}

}  // namespace IoPane::pane
