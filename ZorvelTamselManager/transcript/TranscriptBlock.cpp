#include "TranscriptBlock.h"

#include <QChar>

namespace {

// Characters are what the reader sees as one (grapheme clusters). The markers this parser looks
// for are all ASCII, and an ASCII character is a whole character unless something that extends a
// cluster follows it: a combining mark, a joiner, an emoji modifier or a tag. "#️⃣" is
// therefore no heading marker and "|́" no cell border.
bool extendsCluster(const QString& text, qsizetype at) {
    if (at >= text.size())
        return false;
    char32_t code = text.at(at).unicode();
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
bool isCharacter(const QString& text, qsizetype at, QChar c) {
    return at < text.size() && text.at(at) == c && !extendsCluster(text, at + 1);
}

// Space separators and the tab: what a trim removes.
bool isBlank(const QString& text, qsizetype at) {
    const QChar c = text.at(at);
    return (c == u'\t' || c.category() == QChar::Separator_Space) && !extendsCluster(text, at + 1);
}

QString trimmed(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && isBlank(text, start))
        ++start;
    qsizetype end = text.size();
    while (end > start && isBlank(text, end - 1))
        --end;
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

// How many whole characters `c` the text starts with.
qsizetype leadingRun(const QString& text, QChar c) {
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

std::optional<Fence> openingFence(const QString& trimmedLine) {
    for (const QChar c : {QChar(u'`'), QChar(u'~')}) {
        const qsizetype run = leadingRun(trimmedLine, c);
        if (run >= 3)
            return Fence{c, run};
    }
    return std::nullopt;
}

// A closing fence is made of the fence character only, at least as many as opened it.
bool closes(const QString& trimmedLine, const Fence& fence) {
    const qsizetype run = leadingRun(trimmedLine, fence.character);
    return run >= fence.length && run == trimmedLine.size();
}

// The separator cell of one column and its alignment: an optional colon, three or more hyphens,
// an optional colon.
std::optional<TranscriptTableData::Alignment> separatorAlignment(const QString& cell) {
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

std::optional<QStringList> TranscriptTableData::cells(const QString& line) {
    // Without a pipe anywhere there is no border; most lines of an answer end here.
    if (!line.contains(u'|'))
        return std::nullopt;
    const QString text = trimmed(line);
    QStringList result;
    QString current;
    bool escaped = false;
    bool ended = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool whole = !extendsCluster(text, i + 1);
        if (escaped) {
            if (c != u'|' || !whole)
                current.append(u'\\');
            current.append(c);
            escaped = false;
        } else if (c == u'\\' && whole) {
            escaped = true;
        } else if (c == u'|' && whole) {
            result.append(trimmed(current));
            current.clear();
            ended = true;
        } else {
            current.append(c);
        }
    }
    if (!ended)
        return std::nullopt;
    if (escaped)
        current.append(u'\\');
    const QString last = trimmed(current);
    if (!(last.isEmpty() && text.endsWith(u'|')))
        result.append(last);
    if (isCharacter(text, 0, u'|'))
        result.removeFirst();
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<std::pair<TranscriptTableData, qsizetype>>
TranscriptTableData::parse(const QStringList& lines, qsizetype headerIndex) {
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
    for (const QString& cell : *separator) {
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
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');

    QList<TranscriptBlock> result;
    QStringList collected;
    std::optional<Fence> fence;
    QString language;
    // Ends the paragraph or code block being collected. Closing the fence is the caller's job.
    const auto flush = [&] {
        const QString joined = collected.join(u'\n');
        if (fence)
            result.append(code(language, joined));
        else if (!joined.isEmpty())
            result.append(prose(joined));
        collected.clear();
    };

    qsizetype index = 0;
    while (index < lines.size()) {
        const QString& raw = lines.at(index);
        const QString line = trimmed(raw);
        if (fence) {
            // Inside a fence every line is code text until the closing fence.
            if (closes(line, *fence)) {
                flush();
                fence.reset();
            } else {
                collected.append(raw);
            }
            ++index;
            continue;
        }
        if (const std::optional<Fence> opening = openingFence(line)) {
            flush();
            fence = opening;
            language = trimmed(line.mid(opening->length));
            ++index;
            continue;
        }
        if (const auto table = TranscriptTableData::parse(lines, index)) {
            flush();
            result.append(tableOf(table->first));
            index = table->second;
            continue;
        }
        ++index;
        if (line.isEmpty()) {
            flush();
            continue;
        }
        const qsizetype hashes = leadingRun(line, u'#');
        if (hashes >= 1 && hashes <= 6 && isCharacter(line, hashes, u' ')) {
            flush();
            result.append(heading(int(hashes), line.mid(hashes + 1)));
            continue;
        }
        if ((isCharacter(line, 0, u'-') || isCharacter(line, 0, u'*')) &&
            isCharacter(line, 1, u' ')) {
            // A list item stays a line of its paragraph, with its indentation and a bullet.
            qsizetype indent = 0;
            while (indent < raw.size() && raw.at(indent).isSpace())
                ++indent;
            collected.append(raw.left(indent) + QStringLiteral("\u2022  ") + line.mid(2));
            continue;
        }
        collected.append(raw);
    }
    flush();
    return result;
}
