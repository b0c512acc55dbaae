#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads what a program writes to the terminal before libvterm does, for four things libvterm
// 0.1.4 gets wrong. It follows whether the program in the terminal has turned bracketed paste on,
// from the bytes it writes: DECSET 2004 (CSI ? 2004 h, also among other modes: CSI ? 1049 ; 2004 h)
// turns it on, DECRST 2004 and a full reset (ESC c) turn it off; a soft reset (CSI ! p) leaves it
// as it is. libvterm 0.1.4 keeps the mode too, but offers no way to read it and heeds only the
// first mode of a list, so the bytes are read a second time here, split the way libvterm's parser
// splits them: a sequence may arrive over any number of writes, C0 controls inside it act without
// ending it, CAN and SUB abandon it, and an escape starts over; like a control sequence, a string
// (OSC, DCS) begins even after escape intermediates. An escape inside a string ends it just as an
// escape anywhere begins a sequence, and so does BEL; what a string holds is not printed, so it is
// never the character a repeat repeats. And it
// keeps every control sequence within the 16 parameters libvterm 0.1.4 can hold: one with more (CSI
// 1;1;…;1 m, seventeen or more) makes it write past its parameter array and crash, so the
// parameters after the sixteenth are left out of what it is given, as a terminal ignores them.
// And a repeat (CSI n b) reaches libvterm only right after a character of one cell: after nothing,
// or after a zero-width character printed anywhere but right after its base, libvterm 0.1.4
// repeats a zero-width glyph and loops for ever; a wide character repeated to the row's end can
// be put half outside it, and libvterm writes past the row. Any other repeat is turned into a
// sequence libvterm ignores (ncurses, the one common writer of repeats, repeats plain characters
// and always prints the character just before). Last, a C1 control written in UTF-8 as text
// (U+0080 to U+009F) is left out: libvterm 0.1.4 prints it as a character of width -1, which
// moves the cursor back, in insert mode to before the row's start, where the next character makes
// it move memory from outside the row and crash. libvterm decodes all text as one stream, so its
// two bytes may have controls, sequences and strings between them. A control is never a
// character to show, so the screen loses nothing.
class TerminalStreamReader {
public:
    // Reads the bytes and, when `kept` is given, appends to it what libvterm may be fed.
    void feed(const char* bytes, std::size_t length, std::string* kept = nullptr);
    bool on() const { return m_on; }

private:
    enum class State : std::uint8_t { ground, escape, leader, arguments, intermediates, string };

    // Reads one byte; what libvterm is given in its place, or -1 for nothing.
    int step(unsigned char c);
    void text(unsigned char c);
    void csiFinal(unsigned char final);

    State m_state = State::ground;
    bool m_on = false;
    bool m_escapeIntermediate = false; // an intermediate byte after ESC
    // The control sequence being read: its leader bytes, whether one of its parameters was 2004,
    // the parameter being read (capped, so no digit string can overflow it) and how many
    // intermediate bytes it has.
    unsigned char m_leader = 0;
    int m_leaderCount = 0;
    bool m_has2004 = false;
    long m_argument = -1;
    int m_intermediateCount = 0;
    int m_separatorCount = 0; // ';' and ':' of the sequence, each starting a parameter
    // Text: the UTF-8 sequence being read, whether the last thing read was a character that
    // takes up cells, and whether it was so when the current escape began.
    char32_t m_codepoint = 0;
    int m_continuations = 0;
    bool m_afterCharacter = false;
    bool m_repeatable = false;
    // A lead byte read as text and not yet passed on: it goes on with the next byte of text,
    // unless that makes a C1 control.
    bool m_heldLead = false;
};
