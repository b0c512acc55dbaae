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

// The run that opens a code fence: three or more backticks or tildes. Its character and length.
std::optional<std::pair<QChar, qsizetype>> openingFence(QStringView trimmedLine) {
    for (const QChar c : {QChar(u'`'), QChar(u'~')}) {
        const qsizetype run = leadingRun(trimmedLine, c);
        if (run >= 3)
            return std::pair{c, run};
    }
    return std::nullopt;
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

std::optional<TranscriptTableData> TranscriptTableData::start(const QStringList& header,
                                                              QStringView separatorLine) {
    const std::optional<QStringList> separator = cells(separatorLine);
    if (!separator || separator->size() != header.size() || header.size() > maximumColumns)
        return std::nullopt;
    TranscriptTableData data;
    data.header = header;
    for (const QString& cell : std::as_const(*separator)) {
        const std::optional<Alignment> alignment = separatorAlignment(cell);
        if (!alignment)
            return std::nullopt;
        data.alignments.append(*alignment);
    }
    return data;
}

void TranscriptTableData::appendRow(QStringList row) {
    if (row.size() > header.size())
        row.resize(header.size());
    while (row.size() < header.size())
        row.append(QString());
    rows.append(std::move(row));
}

std::optional<std::pair<TranscriptTableData, qsizetype>>
TranscriptTableData::parse(const QList<QStringView>& lines, qsizetype headerIndex) {
    if (headerIndex < 0 || headerIndex + 1 >= lines.size())
        return std::nullopt;
    const std::optional<QStringList> header = cells(lines.at(headerIndex));
    if (!header)
        return std::nullopt;
    std::optional<TranscriptTableData> data = start(*header, lines.at(headerIndex + 1));
    if (!data)
        return std::nullopt;
    qsizetype index = headerIndex + 2;
    for (; index < lines.size(); ++index) {
        std::optional<QStringList> row = cells(lines.at(index));
        if (!row)
            break;
        data->appendRow(std::move(*row));
    }
    return std::pair{std::move(*data), index};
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

void TranscriptBlockReader::collect(QStringView line) {
    if (m_collecting)
        m_collected.append(u'\n');
    m_collected.append(line);
    m_collecting = true;
}

// Ends the paragraph or code block being collected. Closing the fence is the caller's job.
void TranscriptBlockReader::flush(QList<TranscriptBlock>& out) {
    if (m_fence)
        out.append(TranscriptBlock::code(m_language, m_collected));
    else if (!m_collected.isEmpty())
        out.append(TranscriptBlock::prose(m_collected));
    m_collected.clear();
    m_collecting = false;
}

void TranscriptBlockReader::feed(QStringView raw, QList<TranscriptBlock>& out) {
    const QStringView line = trimmed(raw);
    if (m_fence) {
        // Inside a fence every line is code text until the closing fence: a run of the fence
        // character alone, at least as long as the opening one.
        const qsizetype run = leadingRun(line, m_fence->character);
        if (run >= m_fence->length && run == line.size()) {
            flush(out);
            m_fence.reset();
        } else {
            collect(raw);
        }
        return;
    }
    if (m_table) {
        if (std::optional<QStringList> row = TranscriptTableData::cells(raw)) {
            m_table->appendRow(std::move(*row));
            return;
        }
        // The first line that is no row ends the table and is read like any other.
        out.append(TranscriptBlock::tableOf(*std::exchange(m_table, std::nullopt)));
    }
    if (m_header) {
        // The line after a row decides whether that row was a table's header.
        auto [header, cells] = *std::exchange(m_header, std::nullopt);
        if (std::optional<TranscriptTableData> table = TranscriptTableData::start(cells, raw)) {
            flush(out);
            m_table = std::move(table);
            return;
        }
        plainLine(header, trimmed(header), out);
    }
    if (const auto opening = openingFence(line)) {
        flush(out);
        m_fence = Fence{opening->first, opening->second};
        m_language = trimmed(line.sliced(opening->second)).toString();
        return;
    }
    if (std::optional<QStringList> cells = TranscriptTableData::cells(raw)) {
        m_header = std::pair{raw.toString(), std::move(*cells)};
        return;
    }
    plainLine(raw, line, out);
}

void TranscriptBlockReader::plainLine(QStringView raw, QStringView line,
                                      QList<TranscriptBlock>& out) {
    if (line.isEmpty()) {
        flush(out);
        return;
    }
    const qsizetype hashes = leadingRun(line, u'#');
    if (hashes >= 1 && hashes <= 6 && isCharacter(line, hashes, u' ')) {
        flush(out);
        out.append(TranscriptBlock::heading(int(hashes), line.sliced(hashes + 1).toString()));
        return;
    }
    if ((isCharacter(line, 0, u'-') || isCharacter(line, 0, u'*')) && isCharacter(line, 1, u' ')) {
        // A list item stays a line of its paragraph, with its indentation and a bullet.
        qsizetype indent = 0;
        while (indent < raw.size() && raw.at(indent).isSpace())
            ++indent;
        collect(raw.first(indent));
        m_collected.append(QStringLiteral("\u2022  "));
        m_collected.append(line.sliced(2));
        return;
    }
    collect(raw);
}

void TranscriptBlockReader::finish(QList<TranscriptBlock>& out) {
    if (m_table)
        out.append(TranscriptBlock::tableOf(*std::exchange(m_table, std::nullopt)));
    if (m_header) {
        // A row on the last line has no separator after it: no table.
        const QString header = std::exchange(m_header, std::nullopt)->first;
        plainLine(header, trimmed(header), out);
    }
    flush(out);
}

QList<TranscriptBlock> TranscriptBlock::parse(const QString& message) {
    QString normalised = message;
    if (message.contains(u'\r')) {
        normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalised.replace(u'\r', u'\n');
    }
    TranscriptBlockReader reader;
    QList<TranscriptBlock> blocks;
    const QStringView text = normalised;
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            reader.feed(text.sliced(start), blocks);
            break;
        }
        reader.feed(text.sliced(start, end - start), blocks);
        start = end + 1;
    }
    reader.finish(blocks);
    return blocks;
}
