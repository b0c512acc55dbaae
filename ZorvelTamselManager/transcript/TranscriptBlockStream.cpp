#include "TranscriptBlock.h"

void TranscriptBlockStream::reset() {
    m_lineStart = 0;
    m_reader = TranscriptBlockReader();
    m_settled = 0;
    m_blocks.clear();
}

const QList<TranscriptBlock>& TranscriptBlockStream::update(const QString& text) {
    const bool grew = m_started && text.size() >= m_text.size() &&
                      QStringView(text).first(m_text.size()) == QStringView(m_text);
    if (!grew)
        reset();
    m_started = true;
    // The stream keeps its own copy of the text and extends it: sharing the caller's string
    // would make the caller copy the whole answer when it appends the next piece.
    if (grew)
        m_text.append(QStringView(text).sliced(m_text.size()));
    else
        m_text = QString(text.constData(), text.size());
    // What the unfinished end made last time is made again below.
    m_blocks.resize(m_settled);

    // Every line whose break has arrived is read once, into the lasting state. A carriage
    // return at the very end may still be the first half of CR LF, so its line waits.
    const QStringView view = text;
    const qsizetype size = view.size();
    for (qsizetype at = m_lineStart; at < size; ++at) {
        const QChar c = view.at(at);
        if (c != u'\n' && c != u'\r')
            continue;
        qsizetype next = at + 1;
        if (c == u'\r') {
            if (next == size)
                break;
            if (view.at(next) == u'\n')
                ++next;
        }
        m_reader.feed(view.sliced(m_lineStart, at - m_lineStart), m_blocks);
        m_lineStart = next;
        at = next - 1;
    }
    m_settled = m_blocks.size();

    // The unfinished end is read by a copy of the state, as if the text ended here; the copy is
    // dropped, so the next update reads the end again with what has arrived by then.
    TranscriptBlockReader end = m_reader;
    const QStringView rest = view.sliced(m_lineStart);
    if (rest.endsWith(u'\r')) {
        end.feed(rest.chopped(1), m_blocks);
        end.feed(QStringView(), m_blocks);
    } else {
        end.feed(rest, m_blocks);
    }
    end.finish(m_blocks);
    return m_blocks;
}
