// SPDX-License-Identifier: MIT
// Text as a program writes it for a terminal, split into printable text,
// control characters and the control sequences of ECMA-48, as terminals share
// them. Pure and incremental: a sequence split across any number of pieces is
// one sequence. The text must be well-formed UTF-8, each piece whole
// characters.
//
// What comes out (Next gives one token at a time):
// - Text: printable characters only, never a C0 or C1 control, DEL or ESC.
// - Control: a C0 control (0x00 to 0x1F but ESC), or a C1 control that
//   introduces nothing (0x80 to 0x9F, such as NEL 0x85, IND 0x84, RI 0x8D):
//   whoever reads the tokens decides what each does. As in the terminals'
//   own parsers, a C0 control inside a control sequence acts at once and the
//   sequence goes on around it, but for CAN and SUB, which cancel it.
// - Csi: a control sequence, CSI P..P I..I F, with its numeric parameters
//   (';' apart, ':' for sub-parameters), a private marker ('<', '=', '>' or
//   '?' first) and its first intermediate byte. A malformed one is consumed
//   and not given.
// - Osc: an operating system command's string, ended by ST or BEL.
// - Escape: ESC and one final byte, for the pairs terminals act on (ESC 6,
//   7, 8, 9, =, >, c, n, o, |, }, ~), and ESC, intermediates (0x20 to 0x2F)
//   and any final byte, such as the charset designations ESC ( B and ESC ) 0.
// DCS, SOS, PM and APC strings are consumed whole and give nothing; so does a
// stray ST.
//
// Both forms of the C1 controls are read: ESC [ and U+009B are CSI, ESC ] and
// U+009D OSC, ESC P and U+0090 DCS, ESC \ and U+009C ST, and so on, since a
// program may write either and the text is UTF-8 (a C1 control cannot arrive
// as a single byte). CAN and SUB cancel a sequence; ESC inside one starts
// another (ending a string first, which is how ESC \ ends it). DEL is dropped
// everywhere.
//
// A stray ESC loses only itself: ESC followed by anything but a byte that
// makes one of the sequences above (those finals, an intermediate, or one of
// D E H M N O P V W X Z [ \ ] ^ _, the 7-bit forms of C1 controls) leaves
// that byte to be read as usual ("\x1b" "hello" is the text "hello").
//
// No sequence holds the parser for more than kSequenceBound bytes: past them
// it is dropped, unfinished, and what follows is read afresh as text, so an
// unterminated string cannot swallow everything after it (a longer string,
// such as a large image in a DCS, shows from there on as text). The parser keeps at most that many
// bytes of any sequence (an OSC string; the parameters are numbers), and a number of parameters:
// those beyond kMostParameters are read and dropped, and each value stops at kLargestParameter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace IoPane::pane {

class EscapeParser {
public:
    static constexpr std::size_t kSequenceBound = 4096;
    static constexpr std::size_t kMostParameters = 32;
    static constexpr std::uint16_t kLargestParameter = 65535;

    struct Parameter {
        std::uint16_t value = 0;
        bool given = false;  // digits were there; otherwise the default applies
        bool sub = false;    // after ':', a sub-parameter of the one before
    };

    enum class Kind : std::uint8_t { End, Text, Control, Csi, Osc, Escape };

    struct Token {
        Kind kind = Kind::End;
        // Text: the characters, a view of the text given to Next. Osc: the
        // command string, valid until the next call.
        std::string_view text;
        bool ascii = false;     // Text: no byte above 0x7F
        std::uint8_t code = 0;  // Control: the control; Csi and Escape: the final byte
        char marker = 0;        // Csi: the private marker, or 0
        char intermediate = 0;  // Csi and Escape: the first intermediate byte, or 0
        std::span<const Parameter> parameters;  // Csi
    };

    // Takes the next token from the front of `text`, advancing it; End once
    // `text` is used up (a sequence may then be waiting for its rest).
    Token Next(std::string_view& text);

    // Forgets an unfinished sequence.
    void Reset() noexcept;
    // Inside a sequence that has not ended yet.
    bool Pending() const noexcept { return state_ != State::Ground; }
    // Bytes of an unfinished sequence the parser holds.
    std::size_t Held() const noexcept { return osc_.size(); }

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParameter,
        CsiIntermediate,
        CsiIgnore,
        OscString,
        IgnoredString,
    };

    // Starts the sequence that C1 control `code` introduces; a Control token
    // for one that introduces nothing.
    bool EnterC1(std::uint8_t code, Token& token);
    void StartSequence(State state) noexcept;
    // A C0 control inside a sequence: true with a Control token for one that
    // acts, false for one that steers the parser (ESC, CAN, SUB).
    bool ControlInSequence(unsigned char byte, Token& token);
    // Counts `bytes` more of the current sequence; false, having given it up,
    // once that would take it past the bound.
    bool Count(std::size_t bytes) noexcept;
    // A string's printable run at the front of `text`, up to the bound; the
    // string is given up if the run goes past it.
    void StringRun(std::string_view& text, std::size_t length, bool keep);
    void AddParameterByte(unsigned char byte) noexcept;
    void FinishCsi(unsigned char final, Token& token) noexcept;
    // A whole control sequence of digits and separators at the front of
    // `text` (ESC first), read in one go: the way nearly all of them come.
    bool QuickCsi(std::string_view& text, Token& token) noexcept;

    // One state each (the escape, CSI and string states in groups that share
    // their handling): each reads from the front of `text` and gives true
    // once `token` is ready to hand out.
    bool Ground(std::string_view& text, Token& token);
    bool InEscape(std::string_view& text, Token& token);
    bool InCsi(std::string_view& text, Token& token);
    bool InString(std::string_view& text, Token& token);
    // The string just ended (osc_ for an OSC one): its token, if it gives one.
    bool EndString(bool osc, Token& token) noexcept;

    State state_ = State::Ground;
    std::size_t length_ = 0;  // bytes of the current sequence so far
    char intermediate_ = 0;
    char marker_ = 0;
    std::array<Parameter, kMostParameters> parameters_{};
    std::size_t parameterCount_ = 0;
    bool parameterDropped_ = false;  // the one being read is past kMostParameters
    std::string osc_;
    bool oscGiven_ = false;  // osc_ is a finished string a token views
};

}  // namespace IoPane::pane
