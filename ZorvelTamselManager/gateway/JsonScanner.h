#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A strict, single-pass reader of JSON text (RFC 8259) for decoders that know the shape they
// expect: the caller walks objects and arrays and reads the values it wants; every other value is
// checked and skipped. Strings must be valid UTF-8 without raw control characters; escapes are
// only the eight of the standard and \u with four hex digits; numbers follow the JSON grammar.
// Every call returns false (or nullopt) on the first fault, and the document is refused.
class JsonScanner {
public:
    explicit JsonScanner(QByteArrayView text)
        : m_at(text.data()), m_end(text.data() + text.size()) {}

    // The next significant character, or 0 at the end of the text.
    char peek() {
        skipSpace();
        return m_at < m_end ? *m_at : 0;
    }
    bool atEnd() { return peek() == 0 && m_at == m_end; }
    // Where reading stands: right after the last value read, or, after peek(), at the first byte
    // of the next one. Callers that keep a value's own bytes take it before and after the value.
    const char* position() const { return m_at; }

    // Each reads the value that comes next, which must be of its kind.
    bool readNull();
    std::optional<QString> readString();
    // Reads a string as readString does; when it has no escapes, `known(QByteArrayView)` may give
    // the text of its bytes (a std::optional<QString>), so a text seen before is not decoded and
    // stored again.
    template <typename Known> std::optional<QString> readString(Known&& known);
    std::optional<double> readNumber();
    bool skipValue();

    // Walks the object that comes next: `member(QByteArrayView key)` is called for each member,
    // with the key's UTF-8 bytes, and must read or skip the member's value.
    template <typename Member> bool readObject(Member&& member);
    // Walks the array that comes next: `element()` must read or skip each element.
    template <typename Element> bool readArray(Element&& element);

private:
    static constexpr int maximumDepth = 512;

    void skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    bool enter();
    // Reads a string; `out` may be null to check it only. `raw` receives the bytes between the
    // quotes when the string has no escapes.
    bool scanString(QString* out, QByteArrayView* raw = nullptr);
    bool scanUtf8Sequence();
    bool scanNumber();
    bool literal(QByteArrayView word);
    bool readKey(QByteArray& scratch, QByteArrayView& key);

    const char* m_at;
    const char* m_end;
    int m_depth = 0;
};

template <typename Member> bool JsonScanner::readObject(Member&& member) {
    if (peek() != '{' || !enter())
        return false;
    ++m_at;
    if (peek() == '}') {
        ++m_at;
        --m_depth;
        return true;
    }
    QByteArray scratch; // used only for a key with escapes
    for (;;) {
        QByteArrayView key;
        if (!readKey(scratch, key) || peek() != ':')
            return false;
        ++m_at;
        if (!member(key))
            return false;
        const char next = peek();
        ++m_at;
        if (next == '}') {
            --m_depth;
            return true;
        }
        if (next != ',')
            return false;
    }
}

template <typename Element> bool JsonScanner::readArray(Element&& element) {
    if (peek() != '[' || !enter())
        return false;
    ++m_at;
    if (peek() == ']') {
        ++m_at;
        --m_depth;
        return true;
    }
    for (;;) {
        if (!element())
            return false;
        const char next = peek();
        ++m_at;
        if (next == ']') {
            --m_depth;
            return true;
        }
        if (next != ',')
            return false;
    }
}

template <typename Known> std::optional<QString> JsonScanner::readString(Known&& known) {
    if (peek() != '"')
        return std::nullopt;
    const char* start = m_at;
    QByteArrayView raw;
    if (!scanString(nullptr, &raw))
        return std::nullopt;
    if (raw.data() == nullptr) {
        // Escapes: decode it after all.
        m_at = start;
        return readString();
    }
    if (std::optional<QString> text = known(raw))
        return text;
    return QString::fromUtf8(raw);
}
