#include "TerminalStreamReader.h"

#include <QChar>

namespace {

constexpr unsigned char escape = 0x1b;
constexpr long bracketedPaste = 2004;
// Past this a parameter can no longer be 2004; capping keeps a long digit string from overflowing.
constexpr long argumentCap = 100000;
// libvterm 0.1.4 holds 16 parameters, sub-parameters after ':' among them.
constexpr int separatorLimit = 15;

bool isIntermediate(unsigned char c) {
    return c >= 0x20 && c <= 0x2f;
}

// Whether the character surely takes up one cell in libvterm: below the first wide characters, a
// repeated wide character can be put half outside the row, and libvterm writes past it.
// Combining marks and format characters take none.
bool narrow(char32_t c) {
    if (c < 0xa0 || c >= 0x1100)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return false;
    default:
        return true;
    }
}

// A final byte libvterm 0.1.4 has no meaning for, given in place of a repeat it must not see.
constexpr unsigned char ignoredFinal = '~';
// The lead byte of the UTF-8 form of U+0080 to U+00BF, among them the C1 controls.
constexpr unsigned char c1Lead = 0xc2;

} // namespace

void TerminalStreamReader::feed(const char* bytes, std::size_t length, std::string* kept) {
    if (kept)
        kept->reserve(kept->size() + length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // libvterm decodes the text between sequences and controls as one stream: a held lead
        // byte waits for the next byte of text, however much comes between.
        const bool textByte = m_state == State::ground && c >= 0x20 && c != 0x7f;
        // libvterm answers 0xfe and 0xff with an invalid character and goes on waiting for the
        // held sequence's next byte: they pass on ahead of the lead, which stays held.
        if (m_heldLead && textByte && c >= 0xfe) {
            const int passedOn = step(c);
            if (kept && passedOn >= 0)
                kept->push_back(static_cast<char>(passedOn));
            continue;
        }
        if (m_heldLead && textByte) {
            m_heldLead = false;
            if (c >= 0x80 && c < 0xa0) { // the C1 control it began: neither byte goes on
                m_continuations = 0;
                m_afterCharacter = false;
                continue;
            }
            // A lead cut short by another lead is what libvterm shows as U+FFFD; given as the
            // lead itself it would leave libvterm waiting while the new one is held.
            if (kept && c == c1Lead)
                kept->append("\xef\xbf\xbd");
            else if (kept)
                kept->push_back(static_cast<char>(c1Lead));
        }
        const int passedOn = step(c);
        if (kept && passedOn >= 0)
            kept->push_back(static_cast<char>(passedOn));
    }
}

int TerminalStreamReader::step(unsigned char c) {
    if (c == 0x00 || c == 0x7f)
        return c;
    if (c == 0x18 || c == 0x1a) { // CAN, SUB
        m_state = State::ground;
        m_continuations = 0;
        m_afterCharacter = false;
        return c;
    }
    if (c == escape) {
        m_state = State::escape;
        m_escapeIntermediate = false;
        m_repeatable = m_afterCharacter;
        m_continuations = 0;
        m_afterCharacter = false;
        return c;
    }
    if (c < 0x20) { // other C0 controls act without ending a sequence
        if (c == 0x07 && m_state == State::string)
            m_state = State::ground;
        m_continuations = 0;
        m_afterCharacter = false;
        return c;
    }

    switch (m_state) {
    case State::ground:
        text(c);
        if (c == c1Lead) { // held until the next byte says whether it begins a C1 control
            m_heldLead = true;
            return -1;
        }
        break;
    case State::escape:
        if (isIntermediate(c)) {
            m_escapeIntermediate = true;
        } else if (c >= 0x80) {
            // libvterm leaves a byte it cannot place in an escape sequence unread.
        } else if (c == '[') { // libvterm begins a sequence even after intermediates
            m_state = State::leader;
            m_leader = 0;
            m_leaderCount = 0;
            m_has2004 = false;
            m_argument = -1;
            m_intermediateCount = 0;
            m_separatorCount = 0;
        } else if (c == ']' || c == 'P') { // OSC, DCS; also after intermediates, as '['
            m_state = State::string;
        } else {
            if (!m_escapeIntermediate && c == 'c') // RIS
                m_on = false;
            m_state = State::ground;
        }
        break;
    case State::string:
        break;
    case State::leader:
        if (c >= 0x3c && c <= 0x3f) {
            if (m_leaderCount++ == 0)
                m_leader = c;
            break;
        }
        m_state = State::arguments;
        [[fallthrough]];
    case State::arguments:
        if (m_separatorCount > separatorLimit && ((c >= '0' && c <= '9') || c == ';' || c == ':'))
            return -1;
        if (c >= '0' && c <= '9') {
            const long digit = c - '0';
            m_argument = m_argument < 0 ? digit : m_argument * 10 + digit;
            if (m_argument > argumentCap)
                m_argument = argumentCap;
            break;
        }
        if (m_argument == bracketedPaste)
            m_has2004 = true;
        m_argument = -1;
        if (c == ';' || c == ':') {
            if (++m_separatorCount > separatorLimit)
                return -1;
            break;
        }
        m_state = State::intermediates;
        [[fallthrough]];
    case State::intermediates:
        if (isIntermediate(c)) {
            ++m_intermediateCount;
            break;
        }
        m_state = State::ground;
        if (c >= 0x40 && c <= 0x7e) {
            csiFinal(c);
            if (c == 'b' && m_leaderCount == 0 && m_intermediateCount == 0 && !m_repeatable)
                return ignoredFinal;
        }
        break;
    }
    return c;
}

void TerminalStreamReader::text(unsigned char c) {
    if (c < 0x80) {
        m_continuations = 0;
        m_afterCharacter = true;
        return;
    }
    if (c < 0xc0) {
        if (m_continuations == 0) { // a stray continuation byte
            m_afterCharacter = false;
            return;
        }
        m_codepoint = (m_codepoint << 6) | (c & 0x3f);
        if (--m_continuations == 0)
            m_afterCharacter = narrow(m_codepoint);
        return;
    }
    // A lead byte; an unfinished sequence before it is taken as not a character, to be safe.
    m_afterCharacter = false;
    if (c < 0xe0) {
        m_codepoint = c & 0x1f;
        m_continuations = 1;
    } else if (c < 0xf0) {
        m_codepoint = c & 0x0f;
        m_continuations = 2;
    } else if (c < 0xf8) {
        m_codepoint = c & 0x07;
        m_continuations = 3;
    } else {
        m_continuations = 0;
    }
}

void TerminalStreamReader::csiFinal(unsigned char final) {
    if (m_leaderCount == 1 && m_leader == '?' && m_intermediateCount == 0 && m_has2004) {
        if (final == 'h')
            m_on = true;
        else if (final == 'l')
            m_on = false;
    }
}
