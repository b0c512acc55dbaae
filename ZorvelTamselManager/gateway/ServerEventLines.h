#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <optional>
#include <utility>

// Splits the body of a server-sent event stream into lines, at LF, CR or CRLF, as its pieces
// arrive, and hands on the payload of every "data:" line. Each "data:" line stands alone:
// consecutive ones are never joined, and every other line (event names, identifiers, comments,
// blank lines) is skipped. An unfinished line waits for the next piece.
class ServerEventLines {
public:
    // The longest line read. A longer one stops the reading (feed returns false and overlong()
    // tells why): a line without an end would otherwise be held in memory without limit.
    static constexpr qsizetype maxLineBytes = qsizetype(16) << 20;

    // Calls `payload(QByteArrayView)` for each "data:" line that `bytes` completes, in order.
    // When it returns false the reading stops: false is returned and the rest is dropped.
    template <typename Payload> bool feed(QByteArrayView bytes, Payload&& payload);

    // The body ended: a last line without a break is a line too.
    template <typename Payload> bool finish(Payload&& payload);

    // The payload of a "data:" line (case-sensitive prefix), without the blanks and tabs at both
    // ends; nullopt for any other line.
    static std::optional<QByteArrayView> dataPayload(QByteArrayView line);

    bool overlong() const { return m_overlong; }

private:
    bool tooLong(qsizetype more) {
        if (m_partial.size() + more <= maxLineBytes)
            return false;
        m_overlong = true;
        m_partial = QByteArray();
        return true;
    }

    // The next LF or CR of one piece. Each kind is searched for with memchr and its place kept
    // until the lines pass it, so a piece is scanned about once whichever breaks it uses.
    class BreakFinder {
    public:
        explicit BreakFinder(const char* end) : m_end(end) {}
        const char* next(const char* from) {
            if (!m_lf || m_lf < from)
                m_lf = find(from, '\n');
            if (!m_cr || m_cr < from)
                m_cr = find(from, '\r');
            return m_lf < m_cr ? m_lf : m_cr;
        }

    private:
        const char* find(const char* from, char c) const {
            const void* at = std::memchr(from, c, std::size_t(m_end - from));
            return at ? static_cast<const char*>(at) : m_end;
        }
        const char* m_end;
        const char* m_lf = nullptr;
        const char* m_cr = nullptr;
    };

    // Bytes of a line whose break has not arrived yet.
    QByteArray m_partial;
    bool m_overlong = false;
};

template <typename Payload> bool ServerEventLines::feed(QByteArrayView bytes, Payload&& payload) {
    if (m_overlong)
        return false;
    const char* next = bytes.data();
    const char* const end = next + bytes.size();
    BreakFinder breaks(end);
    while (next != end) {
        const char* lineEnd = breaks.next(next);
        if (tooLong(lineEnd - next))
            return false;
        if (lineEnd == end) {
            m_partial.append(next, lineEnd - next);
            return true;
        }
        // A CRLF ends the line at the CR and leaves an empty line before the LF, which is skipped
        // like any blank line: the pair may be split between two pieces without harm.
        QByteArrayView line(next, lineEnd - next);
        if (!m_partial.isEmpty()) {
            m_partial.append(line.data(), line.size());
            line = m_partial;
        }
        const std::optional<QByteArrayView> data = dataPayload(line);
        const bool more = !data || payload(*data);
        m_partial.truncate(0);
        if (!more)
            return false;
        next = lineEnd + 1;
    }
    return true;
}

template <typename Payload> bool ServerEventLines::finish(Payload&& payload) {
    if (m_partial.isEmpty())
        return true;
    const QByteArray last = std::exchange(m_partial, QByteArray());
    const std::optional<QByteArrayView> data = dataPayload(last);
    return !data || payload(*data);
}

inline std::optional<QByteArrayView> ServerEventLines::dataPayload(QByteArrayView line) {
    if (!line.startsWith("data:"))
        return std::nullopt;
    qsizetype begin = 5;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.sliced(begin, end - begin);
}
