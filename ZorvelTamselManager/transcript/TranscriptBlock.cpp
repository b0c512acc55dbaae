#include "TranscriptBlock.h"

#include <QChar>

namespace {

// Characters are what the reader sees as one (grapheme clusters). The markers this parser looks
// for are all ASCII, and an ASCII character is a whole character unless something that extends a
// cluster follows it: a combining mark, a joiner, an emoji modifier or a tag. "#️⃣" is
// therefore no heading marker and "|́" no cell border.
bool extendsCluster(QStringView text, qsizetype at) {
    if (at >= text.size())
        return false;
    char32_t code = text.at(at).unicode();
    // Nothing below the combining diacritical marks extends a cluster: the common case.
    if (code < 0x300)
        return false;
    if (QChar::isHighSurrogate(code) && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        code = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    if (code == 0x200C || code == 0x200D || (code >= 0x1F3FB && code <= 0x1F3FF) ||
        (code >= 0xE0020 && code <= 0xE007F))
        return true;
    switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// `text` holds the whole character `c` at `at`.
bool isCharacter(QStringView text, qsizetype at, QChar c) {
    return at < text.size() && text.at(at) == c && !extendsCluster(text, at + 1);
}

// Space separators and the tab: what a trim removes.
bool isBlank(QStringView text, qsizetype at) {
    const QChar c = text.at(at);
    const bool blank =
        c.unicode() < 0x80 ? c == u' ' || c == u'\t' : c.category() == QChar::Separator_Space;
    return blank && !extendsCluster(text, at + 1);
}

QStringView trimmed(QStringView text) {
    qsizetype start = 0;
    while (start < text.size() && isBlank(text, start))
        ++start;
    qsizetype end = text.size();
    while (end > start && isBlank(text, end - 1))
        --end;
    return text.sliced(start, end - start);
}

// How many whole characters `c` the text starts with.
qsizetype leadingRun(QStringView text, QChar c) {
    qsizetype count = 0;
    while (isCharacter(text, count, c))
        ++count;
    return count;
}

// An open code fence: its character and the length of its opening run.
struct Fence {
    QChar character;
    qsizetype length = 0;
};

std::optional<Fence> openingFence(QStringView trimmedLine) {
    for (const QChar c : {QChar(u'`'), QChar(u'~')}) {
        const qsizetype run = leadingRun(trimmedLine, c);
        if (run >= 3)
            return Fence{c, run};
    }
    return std::nullopt;
}

// A closing fence is made of the fence character only, at least as many as opened it.
bool closes(QStringView trimmedLine, const Fence& fence) {
    const qsizetype run = leadingRun(trimmedLine, fence.character);
    return run >= fence.length && run == trimmedLine.size();
}

// The separator cell of one column and its alignment: an optional colon, three or more hyphens,
// an optional colon.
std::optional<TranscriptTableData::Alignment> separatorAlignment(QStringView cell) {
    using Alignment = TranscriptTableData::Alignment;
    if (isCharacter(cell, 0, u':') && isCharacter(cell, 1, u':'))
        return std::nullopt;
    const qsizetype start = leadingRun(cell, u':');
    qsizetype end = cell.size();
    const bool closingColon = end > start && cell.at(end - 1) == u':';
    if (closingColon)
        --end;
    if (end - start < 3)
        return std::nullopt;
    for (qsizetype i = start; i < end; ++i) {
        if (cell.at(i) != u'-')
            return std::nullopt;
    }
    if (!closingColon)
        return Alignment::leading;
    return start > 0 ? Alignment::center : Alignment::trailing;
}

// The blocks of `text` from offset `from`, which starts a line and follows `before` blocks.
// `restart` receives the last line at which a new parse would give the same blocks.
QList<TranscriptBlock> parseLines(QStringView text, qsizetype from, qsizetype before,
                                  TranscriptBlock::Restart* restart) {
    // Lines are views into the text: a long answer is parsed again on every change.
    QList<QStringView> lines;
    for (qsizetype start = from;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            lines.append(text.sliced(start));
            break;
        }
        lines.append(text.sliced(start, end - start));
        start = end + 1;
    }
    const auto lineOffset = [&](QStringView line) { return qsizetype(line.data() - text.data()); };

    QList<TranscriptBlock> result;
    QString collected; // the lines of the paragraph or code block, joined
    bool collecting = false;
    const auto collect = [&](QStringView line) {
        if (collecting)
            collected.append(u'\n');
        collected.append(line);
        collecting = true;
    };
    std::optional<Fence> fence;
    QString language;
    // Ends the paragraph or code block being collected. Closing the fence is the caller's job.
    const auto flush = [&] {
        if (fence)
            result.append(TranscriptBlock::code(language, collected));
        else if (!collected.isEmpty())
            result.append(TranscriptBlock::prose(collected));
        collected.clear();
        collecting = false;
    };

    qsizetype index = 0;
    while (index < lines.size()) {
        const QStringView raw = lines.at(index);
        const QStringView line = trimmed(raw);
        if (fence) {
            // Inside a fence every line is code text until the closing fence.
            if (closes(line, *fence)) {
                flush();
                fence.reset();
            } else {
                collect(raw);
            }
            ++index;
            continue;
        }
        if (const std::optional<Fence> opening = openingFence(line)) {
            flush();
            fence = opening;
            language = trimmed(line.sliced(opening->length)).toString();
            ++index;
            continue;
        }
        if (const auto table = TranscriptTableData::parse(lines, index)) {
            flush();
            result.append(TranscriptBlock::tableOf(table->first));
            index = table->second;
            continue;
        }
        ++index;
        if (line.isEmpty()) {
            flush();
            // Nothing is open after a blank line that has ended: parsing may start again at the
            // next line, whatever is added to the text later.
            if (restart && index < lines.size())
                *restart = {lineOffset(lines.at(index)), before + result.size()};
            continue;
        }
        const qsizetype hashes = leadingRun(line, u'#');
        if (hashes >= 1 && hashes <= 6 && isCharacter(line, hashes, u' ')) {
            flush();
            result.append(
                TranscriptBlock::heading(int(hashes), line.sliced(hashes + 1).toString()));
            continue;
        }
        if ((isCharacter(line, 0, u'-') || isCharacter(line, 0, u'*')) &&
            isCharacter(line, 1, u' ')) {
            // A list item stays a line of its paragraph, with its indentation and a bullet.
            qsizetype indent = 0;
            while (indent < raw.size() && raw.at(indent).isSpace())
                ++indent;
            collect(raw.first(indent));
            collected.append(QStringLiteral("\u2022  "));
            collected.append(line.sliced(2));
            continue;
        }
        collect(raw);
    }
    flush();
    return result;
}

} // namespace

std::optional<QStringList> TranscriptTableData::cells(QStringView line) {
    // Without a pipe anywhere there is no border; most lines of an answer end here.
    if (!line.contains(u'|'))
        return std::nullopt;
    const QStringView text = trimmed(line);
    QStringList result;
    QString current;
    current.reserve(text.size());
    bool escaped = false;
    bool ended = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only the two markers need to be whole characters.
        const bool marker = (c == u'|' || c == u'\\') && !extendsCluster(text, i + 1);
        if (escaped) {
            if (c != u'|' || !marker)
                current.append(u'\\');
            current.append(c);
            escaped = false;
        } else if (c == u'\\' && marker) {
            escaped = true;
        } else if (c == u'|' && marker) {
            result.append(trimmed(current).toString());
            current.resize(0);
            ended = true;
        } else {
            current.append(c);
        }
    }
    if (!ended)
        return std::nullopt;
    if (escaped)
        current.append(u'\\');
    const QStringView last = trimmed(current);
    if (!(last.isEmpty() && text.endsWith(u'|')))
        result.append(last.toString());
    if (isCharacter(text, 0, u'|'))
        result.removeFirst();
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<std::pair<TranscriptTableData, qsizetype>>
TranscriptTableData::parse(const QList<QStringView>& lines, qsizetype headerIndex) {
    if (headerIndex < 0 || headerIndex + 1 >= lines.size())
        return std::nullopt;
    const std::optional<QStringList> header = cells(lines.at(headerIndex));
    if (!header)
        return std::nullopt;
    const std::optional<QStringList> separator = cells(lines.at(headerIndex + 1));
    if (!separator || separator->size() != header->size() || header->size() > maximumColumns)
        return std::nullopt;
    TranscriptTableData data;
    data.header = *header;
    for (const QString& cell : std::as_const(*separator)) {
        const std::optional<Alignment> alignment = separatorAlignment(cell);
        if (!alignment)
            return std::nullopt;
        data.alignments.append(*alignment);
    }
    qsizetype index = headerIndex + 2;
    for (; index < lines.size(); ++index) {
        std::optional<QStringList> row = cells(lines.at(index));
        if (!row)
            break;
        if (row->size() > header->size())
            row->resize(header->size());
        while (row->size() < header->size())
            row->append(QString());
        data.rows.append(*row);
    }
    return std::pair{data, index};
}

TranscriptBlock TranscriptBlock::prose(const QString& text) {
    TranscriptBlock block;
    block.kind = Kind::prose;
    block.text = text;
    return block;
}

TranscriptBlock TranscriptBlock::heading(int level, const QString& text) {
    TranscriptBlock block;
    block.kind = Kind::heading;
    block.level = level;
    block.text = text;
    return block;
}

TranscriptBlock TranscriptBlock::code(const QString& language, const QString& text) {
    TranscriptBlock block;
    block.kind = Kind::code;
    block.language = language;
    block.text = text;
    return block;
}

TranscriptBlock TranscriptBlock::tableOf(const TranscriptTableData& data) {
    TranscriptBlock block;
    block.kind = Kind::table;
    block.table = data;
    return block;
}

QList<TranscriptBlock> TranscriptBlock::parse(const QString& message) {
    if (!message.contains(u'\r'))
        return parseLines(message, 0, 0, nullptr);
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return parseLines(text, 0, 0, nullptr);
}

const QList<TranscriptBlock>& TranscriptBlockStream::update(const QString& text) {
    // Only a text that grew at its end, without carriage returns (whose normalising could join
    // lines across the old end), continues from the last restart.
    const bool grew = m_restart && text.size() >= m_text.size() && text.startsWith(m_text) &&
                      !QStringView(text).sliced(m_text.size()).contains(u'\r');
    m_text = text;
    if (grew) {
        const TranscriptBlock::Restart from = *m_restart;
        TranscriptBlock::Restart next = from;
        m_blocks.resize(from.blocks);
        m_blocks.append(parseLines(text, from.offset, from.blocks, &next));
        m_restart = next;
        return m_blocks;
    }
    m_restart.reset();
    if (text.contains(u'\r')) {
        m_blocks = TranscriptBlock::parse(text);
        return m_blocks;
    }
    TranscriptBlock::Restart next{0, 0};
    m_blocks = parseLines(text, 0, 0, &next);
    m_restart = next;
    return m_blocks;
}
