#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

// A pipe table of an answer: the column titles, one alignment per column and the body rows, each
// with exactly as many cells as there are titles. Cell texts keep their inline Markdown.
struct TranscriptTableData {
    enum class Alignment { leading, center, trailing };

    QStringList header;
    QList<Alignment> alignments;
    QList<QStringList> rows;

    // Columns beyond this make the lines ordinary text.
    static constexpr int maximumColumns = 24;

    // The table whose header is `lines[headerIndex]` and the index of the first line after it
    // (the line count when it runs to the end); none when no table starts there.
    static std::optional<std::pair<TranscriptTableData, qsizetype>>
    parse(const QList<QStringView>& lines, qsizetype headerIndex);

    // The trimmed cell texts of one table row, or none when the line is not a row. A backslash
    // keeps a pipe inside a cell; a leading pipe and a trailing pipe add no cell.
    static std::optional<QStringList> cells(QStringView line);

    // A table without rows yet, when `separatorLine` is a separator row matching `header`.
    static std::optional<TranscriptTableData> start(const QStringList& header,
                                                    QStringView separatorLine);
    // Adds a body row, cut or filled with empty cells to the header's width.
    void appendRow(QStringList row);

    bool operator==(const TranscriptTableData&) const = default;
};

// One display block of an answer. Splitting is all that happens here: inline Markdown stays in
// the texts of paragraphs, headings and cells for the renderer.
struct TranscriptBlock {
    enum class Kind { prose, heading, code, table };

    Kind kind = Kind::prose;
    int level = 0;    // heading: 1 to 6
    QString text;     // prose and heading text, code lines
    QString language; // code: the label after the opening fence, possibly empty
    TranscriptTableData table;

    static TranscriptBlock prose(const QString& text);
    static TranscriptBlock heading(int level, const QString& text);
    static TranscriptBlock code(const QString& language, const QString& text);
    static TranscriptBlock tableOf(const TranscriptTableData& data);

    // The blocks of a message in reading order. Never fails: any text, the empty one included,
    // gives a list (blank text gives an empty one). An unclosed fence runs to the end.
    static QList<TranscriptBlock> parse(const QString& message);

    bool operator==(const TranscriptBlock&) const = default;
};

// Both are made of implicitly shared Qt values, so a list of them may move its items in memory.
Q_DECLARE_TYPEINFO(TranscriptTableData, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TranscriptBlock, Q_RELOCATABLE_TYPE);

// The running state of a parse, fed one line at a time (lines already split, without their
// breaks). Feeding every line of a text and then finishing gives what `TranscriptBlock::parse`
// gives. The state is a plain value: a copy can be fed a tentative end and thrown away.
class TranscriptBlockReader {
public:
    // Reads one more line; blocks that it completes are appended to `out`.
    void feed(QStringView raw, QList<TranscriptBlock>& out);
    // The text ended: appends what is still open (paragraph, code block, table).
    void finish(QList<TranscriptBlock>& out);

private:
    struct Fence {
        QChar character;
        qsizetype length = 0;
    };

    // Lines outside a fence and outside a table that are not a table's header.
    void plainLine(QStringView raw, QStringView line, QList<TranscriptBlock>& out);
    void collect(QStringView line);
    void flush(QList<TranscriptBlock>& out);

    QString m_collected; // the lines of the paragraph or code block, joined
    bool m_collecting = false;
    std::optional<Fence> m_fence;
    QString m_language;
    std::optional<TranscriptTableData> m_table; // a table whose rows are still coming
    // A row that may be a table's header: the next line decides.
    std::optional<std::pair<QString, QStringList>> m_header;
};

// The blocks of a text that grows at its end, as a streamed answer does. Every update gives what
// `TranscriptBlock::parse` gives; when the text only grew, the lines read before are not read
// again: an open paragraph, code block or table is extended, and only the unfinished last line
// is read on each update.
class TranscriptBlockStream {
public:
    const QList<TranscriptBlock>& update(const QString& text);
    const QList<TranscriptBlock>& blocks() const { return m_blocks; }

private:
    void reset();

    QString m_text;            // the text of the last update
    qsizetype m_lineStart = 0; // where the first line not yet given to m_reader starts
    TranscriptBlockReader m_reader;
    qsizetype m_settled = 0; // blocks of m_blocks that later text cannot change
    QList<TranscriptBlock> m_blocks;
    bool m_started = false;
};
