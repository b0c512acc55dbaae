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

    // A line where parsing can begin afresh, and how many blocks come before it.
    struct Restart {
        qsizetype offset = 0;
        qsizetype blocks = 0;
    };

    bool operator==(const TranscriptBlock&) const = default;
};

// The blocks of a text that grows at its end, as a streamed answer does. Every update gives what
// `TranscriptBlock::parse` gives; when the text only grew, the part before the last blank line
// at which nothing was open is not read again.
class TranscriptBlockStream {
public:
    const QList<TranscriptBlock>& update(const QString& text);
    const QList<TranscriptBlock>& blocks() const { return m_blocks; }

private:
    QString m_text;
    QList<TranscriptBlock> m_blocks;
    std::optional<TranscriptBlock::Restart> m_restart;
};
