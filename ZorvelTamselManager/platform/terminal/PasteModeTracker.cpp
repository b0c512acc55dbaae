/*
 * Walks terminal output byte by byte through a state machine that keeps one flag. Control bytes
 * are dealt with before the state is consulted; the rest lead from escape through leader,
 * arguments and intermediates to a final byte, where csiFinal decides whether the flag changes. A
 * state that meets a byte meant for a later one falls through, so that byte is examined again and
 * not lost.
 */
#include "PasteModeTracker.h"

namespace {

constexpr unsigned char escape = 0x1b;
constexpr long bracketedPaste = 2004;
// Past this a parameter can no longer be 2004; capping keeps a long digit string from overflowing.
constexpr long argumentCap = 100000;

bool isIntermediate(unsigned char c) {
    return c >= 0x20 && c <= 0x2f;
}

} // namespace

void PasteModeTracker::feed(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // NUL and DEL are dropped in every state, so one between two digits does not split the
        // number.
        if (c == 0x00 || c == 0x7f)
            continue;
        if (c == 0x18 || c == 0x1a) { // CAN, SUB
            m_state = State::ground;
            continue;
        }
        if (c == escape) {
            m_state = State::escape;
            m_escapeIntermediate = false;
            continue;
        }
        if (c < 0x20) // other C0 controls act without ending a sequence
            continue;

        switch (m_state) {
        case State::ground:
            break;
        case State::escape:
            if (isIntermediate(c)) {
                // From here '[' and 'c' lose their special meaning: ESC ( c ends the sequence and
                // leaves the flag alone.
                m_escapeIntermediate = true;
            } else if (c >= 0x80) {
                // libvterm leaves a byte it cannot place in an escape sequence unread.
            } else if (!m_escapeIntermediate && c == '[') {
                m_state = State::leader;
                m_leader = 0;
                m_leaderCount = 0;
                m_has2004 = false;
                // -1 means no digit yet, which keeps an empty parameter apart from 0.
                m_argument = -1;
                m_intermediateCount = 0;
            } else {
                if (!m_escapeIntermediate && c == 'c') // RIS
                    m_on = false;
                m_state = State::ground;
            }
            break;
        case State::leader:
            if (c >= 0x3c && c <= 0x3f) {
                // Only the first leader is kept, but all are counted: csiFinal wants exactly one,
                // so CSI ? ? 2004 h is ignored.
                if (m_leaderCount++ == 0)
                    m_leader = c;
                break;
            }
            m_state = State::arguments;
            [[fallthrough]];
        case State::arguments:
            if (c >= '0' && c <= '9') {
                const long digit = c - '0';
                m_argument = m_argument < 0 ? digit : m_argument * 10 + digit;
                if (m_argument > argumentCap)
                    m_argument = argumentCap;
                break;
            }
            // Any byte that is not a digit closes the parameter. In CSI ? 1049 ; 2004 h the ';'
            // closes 1049 and the 'h' closes 2004, setting m_has2004 just before the same 'h'
            // reaches csiFinal.
            if (m_argument == bracketedPaste)
                m_has2004 = true;
            m_argument = -1;
            if (c == ';' || c == ':')
                break;
            m_state = State::intermediates;
            [[fallthrough]];
        case State::intermediates:
            if (isIntermediate(c)) {
                ++m_intermediateCount;
                break;
            }
            // Anything else here, such as a digit after an intermediate, drops the sequence
            // without effect.
            if (c >= 0x40 && c <= 0x7e)
                csiFinal(c);
            m_state = State::ground;
            break;
        }
    }
}

void PasteModeTracker::csiFinal(unsigned char final) {
    if (m_leaderCount == 1 && m_leader == '?' && m_intermediateCount == 0 && m_has2004) {
        if (final == 'h')
            m_on = true;
        else if (final == 'l')
            m_on = false;
    }
}
