#pragma once

#include <cstddef>
#include <cstdint>

// Follows whether the program in the terminal has turned bracketed paste on, from the bytes it
// writes: DECSET 2004 (CSI ? 2004 h, also among other modes: CSI ? 1049 ; 2004 h) turns it on,
// DECRST 2004 and a full reset (ESC c) turn it off; a soft reset (CSI ! p) leaves it as it is.
// libvterm 0.1.4 keeps the mode too, but offers no way to read it and heeds only the first mode of
// a list, so the bytes are read a second time here, split the way libvterm's parser splits them:
// a sequence may arrive over any number of writes, C0 controls inside it act without ending it,
// CAN and SUB abandon it, and an escape starts over. Strings (OSC, DCS) need no state of their
// own: an escape inside one ends it just as an escape anywhere begins a sequence.
class PasteModeTracker {
public:
    void feed(const char* bytes, std::size_t length);
    bool on() const { return m_on; }

private:
    enum class State : std::uint8_t { ground, escape, leader, arguments, intermediates };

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
};
