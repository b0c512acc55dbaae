#include "JsonScanner.h"

#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first byte from `at` that a string cannot take as it is: a quote, a backslash, a control
// character or the start of a multi-byte sequence. Most of an event is such plain ASCII, so it
// is skipped sixteen bytes at a time where the processor allows.
const char* plainRunEnd(const char* at, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - at >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Compared as signed bytes, everything from 0x80 up is below the space too.
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
            _mm_cmplt_epi8(chunk, space));
        const int mask = _mm_movemask_epi8(stops);
        if (mask != 0)
            return at + __builtin_ctz(unsigned(mask));
        at += 16;
    }
#endif
    while (at < end) {
        const auto c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
            break;
        ++at;
    }
    return at;
}

} // namespace

bool JsonScanner::enter() {
    return ++m_depth <= maximumDepth;
}

bool JsonScanner::literal(QByteArrayView word) {
    if (m_end - m_at < word.size() || QByteArrayView(m_at, word.size()) != word)
        return false;
    m_at += word.size();
    return true;
}

bool JsonScanner::readNull() {
    return peek() == 'n' && literal("null");
}

// One multi-byte UTF-8 sequence at m_at: no overlong forms, no surrogates, nothing past U+10FFFF.
bool JsonScanner::scanUtf8Sequence() {
    const auto lead = static_cast<unsigned char>(*m_at);
    int length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return false;
    }
    if (m_end - m_at < length)
        return false;
    const auto second = static_cast<unsigned char>(m_at[1]);
    if (second < low || second > high)
        return false;
    for (int i = 2; i < length; ++i) {
        const auto next = static_cast<unsigned char>(m_at[i]);
        if (next < 0x80 || next > 0xBF)
            return false;
    }
    m_at += length;
    return true;
}

bool JsonScanner::scanString(QString* out, QByteArrayView* raw) {
    if (peek() != '"')
        return false;
    ++m_at;
    const char* run = m_at; // the bytes since the last escape, appended as they are
    bool escaped = false;
    auto flush = [&] {
        if (out && m_at > run)
            out->append(QString::fromUtf8(run, m_at - run));
    };
    for (;;) {
        m_at = plainRunEnd(m_at, m_end);
        if (m_at == m_end)
            return false;
        const auto c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            if (raw && !escaped)
                *raw = QByteArrayView(run, m_at - run);
            if (out && !escaped)
                *out = QString::fromUtf8(run, m_at - run);
            else
                flush();
            ++m_at;
            return true;
        }
        if (c >= 0x80) {
            if (!scanUtf8Sequence())
                return false;
            continue;
        }
        if (c < 0x20)
            return false;
        // A backslash.
        flush();
        escaped = true;
        if (m_end - m_at < 2)
            return false;
        const char kind = m_at[1];
        m_at += 2;
        char16_t unit;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            unit = char16_t(kind);
            break;
        case 'b':
            unit = u'\b';
            break;
        case 'f':
            unit = u'\f';
            break;
        case 'n':
            unit = u'\n';
            break;
        case 'r':
            unit = u'\r';
            break;
        case 't':
            unit = u'\t';
            break;
        case 'u': {
            if (m_end - m_at < 4)
                return false;
            int value = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexDigit(m_at[i]);
                if (digit < 0)
                    return false;
                value = value * 16 + digit;
            }
            m_at += 4;
            // UTF-16 units are kept as written, as the platform's reader does, so a surrogate
            // pair written as two escapes becomes its one character.
            unit = char16_t(value);
            break;
        }
        default:
            return false;
        }
        if (out)
            out->append(QChar(unit));
        run = m_at;
    }
}

std::optional<QString> JsonScanner::readString() {
    QString text;
    if (!scanString(&text))
        return std::nullopt;
    return text;
}

bool JsonScanner::readKey(QByteArray& scratch, QByteArrayView& key) {
    QByteArrayView raw;
    QString decoded;
    if (peek() != '"')
        return false;
    const char* start = m_at;
    if (!scanString(nullptr, &raw))
        return false;
    if (raw.data() != nullptr) {
        key = raw;
        return true;
    }
    // The key has escapes: read it again, decoded.
    m_at = start;
    if (!scanString(&decoded))
        return false;
    scratch = decoded.toUtf8();
    key = scratch;
    return true;
}

bool JsonScanner::scanNumber() {
    if (m_at < m_end && *m_at == '-')
        ++m_at;
    if (m_at == m_end)
        return false;
    if (*m_at == '0') {
        ++m_at;
    } else if (*m_at >= '1' && *m_at <= '9') {
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    } else {
        return false;
    }
    if (m_at < m_end && *m_at == '.') {
        ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
        ++m_at;
        if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    return true;
}

std::optional<double> JsonScanner::readNumber() {
    const char c = peek();
    if (c != '-' && !isDigit(c))
        return std::nullopt;
    const char* start = m_at;
    if (!scanNumber())
        return std::nullopt;
    // A whole number of up to 15 digits is exact in a double: read it without the general
    // conversion (indices and sequence numbers are all like this).
    const bool negative = *start == '-';
    const char* digits = start + (negative ? 1 : 0);
    if (m_at - digits <= 15) {
        qint64 whole = 0;
        const char* at = digits;
        while (at < m_at && isDigit(*at))
            whole = whole * 10 + (*at++ - '0');
        if (at == m_at)
            return negative ? -double(whole) : double(whole);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(start, m_at, value);
    // A number too large for a double is refused, as the platform's reader refuses it.
    if (error != std::errc() || end != m_at || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool JsonScanner::skipValue() {
    switch (peek()) {
    case '{':
        return readObject([this](QByteArrayView) { return skipValue(); });
    case '[':
        return readArray([this] { return skipValue(); });
    case '"':
        return scanString(nullptr);
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default:
        return readNumber().has_value();
    }
}
