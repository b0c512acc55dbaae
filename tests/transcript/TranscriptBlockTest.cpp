/*
 * Checks how an answer's text is split into paragraphs, headings, code and tables, both in one go
 * and while it grows. edgeCases() states by hand what TranscriptBlock::parse must give. The stream
 * tests then take parse as their reference, so they prove agreement and lean on the first test for
 * correctness. A stream carries state from one update() to the next, which makes the order of the
 * prefixes part of what is tested.
 */
#include "QtPrinters.h"
#include "TranscriptBlock.h"

#include <gtest/gtest.h>

namespace {

using Align = TranscriptTableData::Alignment;

// These short builders keep an expected list readable on one line. describe() prints blocks with
// the same letters, so a failure can be held against the table of cases.
TranscriptBlock P(const QString& text) {
    return TranscriptBlock::prose(text);
}
TranscriptBlock H(int level, const QString& text) {
    return TranscriptBlock::heading(level, text);
}
TranscriptBlock C(const QString& language, const QString& text) {
    return TranscriptBlock::code(language, text);
}
// Takes one alignment per column, also for a table without body rows. A plain "---" is expected as
// leading, just like ":---".
TranscriptBlock T(const QStringList& header, const QList<Align>& alignments,
                  const QList<QStringList>& rows) {
    return TranscriptBlock::tableOf({header, alignments, rows});
}

// Text for failure messages, for example "H1[Title] " for a level 1 heading. A table is cut down
// to its header and row count, so two tables that differ only in a body cell or an alignment print
// alike.
std::string describe(const QList<TranscriptBlock>& blocks) {
    std::string out;
    for (const TranscriptBlock& b : blocks) {
        // A kind without a case here would add nothing to the message, so extend this switch
        // together with the enum.
        switch (b.kind) {
        case TranscriptBlock::Kind::prose:
            out += "P[" + b.text.toStdString() + "] ";
            break;
        case TranscriptBlock::Kind::heading:
            out += "H" + std::to_string(b.level) + "[" + b.text.toStdString() + "] ";
            break;
        case TranscriptBlock::Kind::code:
            out += "C(" + b.language.toStdString() + ")[" + b.text.toStdString() + "] ";
            break;
        case TranscriptBlock::Kind::table:
            out += "T[" + b.table.header.join(u',').toStdString() + " / " +
                   std::to_string(b.table.rows.size()) + " rows] ";
            break;
        }
    }
    return out;
}

// The cell "c" is numbered and any other cell is repeated as it is: columns(2, "c") gives
// "|c0|c1|" and columns(2, "---") gives "|---|---|".
QString columns(int count, const QString& cell) {
    QStringList cells;
    for (int i = 0; i < count; ++i)
        cells.append(cell == u"c" ? QStringLiteral("c%1").arg(i) : cell);
    return u'|' + cells.join(u'|') + u'|';
}

// The name goes only into failure messages. A plain pointer is enough because the names are string
// literals, which outlive every copy of the list.
struct Case {
    const char* name;
    QString input;
    QList<TranscriptBlock> expected;
};

// Feeds two tests: one compares a whole parse with the expected blocks, the other uses just the
// input and grows it piece by piece. A case added here is covered by both.
QList<Case> edgeCases() {
    // Must hold the same names, c0 to c23, that columns(24, "c") writes into the input.
    QStringList header24;
    for (int i = 0; i < 24; ++i)
        header24.append(QStringLiteral("c%1").arg(i));
    // Many cases sit on either side of a limit: six hashes make a heading and seven do not, three
    // hyphens make a separator cell and two do not, 24 columns make a table and 25 stay a
    // paragraph. Rows are fitted to the header, so under two columns "| 1 | 2 | 3 |" loses its 3
    // and "| 4 |" gains an empty cell.
    const QList<Case> cases = {
        {"empty text", u""_qs, {}},
        {"only blank and whitespace lines", u"  \n\t\n\u3000\n"_qs, {}},
        {"CR LF and CR are line breaks", u"Hello\r\nworld\rnext"_qs, {P(u"Hello\nworld\nnext"_qs)}},
        {"blank line ends a paragraph", u"a\n\nb"_qs, {P(u"a"_qs), P(u"b"_qs)}},
        {"single break stays inside", u"a\nb"_qs, {P(u"a\nb"_qs)}},
        {"indentation kept", u"  indented  "_qs, {P(u"  indented  "_qs)}},
        {"heading level 1", u"# Title"_qs, {H(1, u"Title"_qs)}},
        {"heading level 6", u"###### Six"_qs, {H(6, u"Six"_qs)}},
        {"seven hashes are text", u"####### Seven"_qs, {P(u"####### Seven"_qs)}},
        {"no space after hash", u"#Title"_qs, {P(u"#Title"_qs)}},
        {"lone hash", u"#"_qs, {P(u"#"_qs)}},
        {"second space stays in the heading", u"#  Two"_qs, {H(1, u" Two"_qs)}},
        {"heading between paragraphs",
         u"intro\n# Head\nafter"_qs,
         {P(u"intro"_qs), H(1, u"Head"_qs), P(u"after"_qs)}},
        {"keycap emoji is no heading marker",
         u"#\uFE0F\u20E3 标签"_qs,
         {P(u"#\uFE0F\u20E3 标签"_qs)}},
        {"list items are bulleted lines of the paragraph",
         u"- one\n  * two\nplain"_qs,
         {P(u"\u2022  one\n  \u2022  two\nplain"_qs)}},
        {"hyphen without space", u"-no space"_qs, {P(u"-no space"_qs)}},
        {"plus is no bullet", u"+ item"_qs, {P(u"+ item"_qs)}},
        {"tilde fence with language",
         u"~~~sh\nlet a = 1\n\n  b()\n~~~"_qs,
         {C(u"sh"_qs, u"let a = 1\n\n  b()"_qs)}},
        {"backtick fence with language",
         u"```sh\nlet a = 1\n\n  b()\n```"_qs,
         {C(u"sh"_qs, u"let a = 1\n\n  b()"_qs)}},
        {"shorter run does not close a longer fence",
         u"````\n```\n````"_qs,
         {C(u""_qs, u"```"_qs)}},
        {"longer run closes, language trimmed", u"~~~ js \nx\n~~~~~"_qs, {C(u"js"_qs, u"x"_qs)}},
        {"backticks do not close tildes", u"~~~\nx\n```"_qs, {C(u""_qs, u"x\n```"_qs)}},
        {"closing line with text is code; unclosed fence emitted",
         u"~~~\nx\n~~~ end"_qs,
         {C(u""_qs, u"x\n~~~ end"_qs)}},
        {"empty code block", u"~~~\n~~~"_qs, {C(u""_qs, u""_qs)}},
        {"fence ends a paragraph", u"text\n~~~\ncode"_qs, {P(u"text"_qs), C(u""_qs, u"code"_qs)}},
        {"table with alignments, short and long rows",
         u"| a | b |\n|:---|---:|\n| 1 | 2 | 3 |\n| 4 |\nafter"_qs,
         {T({u"a"_qs, u"b"_qs}, {Align::leading, Align::trailing},
            {{u"1"_qs, u"2"_qs}, {u"4"_qs, u""_qs}}),
          P(u"after"_qs)}},
        {"table without outer pipes or rows",
         u"a | b\n--- | :---:"_qs,
         {T({u"a"_qs, u"b"_qs}, {Align::leading, Align::center}, {})}},
        {"leading colon only is leading",
         u"| a |\n|:---|"_qs,
         {T({u"a"_qs}, {Align::leading}, {})}},
        {"two hyphens are no separator", u"| a |\n| :-: |"_qs, {P(u"| a |\n| :-: |"_qs)}},
        {"double leading colon", u"| a |\n| ::--- |"_qs, {P(u"| a |\n| ::--- |"_qs)}},
        {"double trailing colon", u"| a |\n| ---:: |"_qs, {P(u"| a |\n| ---:: |"_qs)}},
        {"spaced hyphens", u"| a |\n| - - - |"_qs, {P(u"| a |\n| - - - |"_qs)}},
        {"column counts differ", u"| a | b |\n|---|"_qs, {P(u"| a | b |\n|---|"_qs)}},
        {"24 columns are a table",
         columns(24, u"c"_qs) + u'\n' + columns(24, u"---"_qs),
         {T(header24, QList<Align>(24, Align::leading), {})}},
        {"25 columns are text",
         columns(25, u"c"_qs) + u'\n' + columns(25, u"---"_qs),
         {P(columns(25, u"c"_qs) + u'\n' + columns(25, u"---"_qs))}},
        {"no blank line needed before a table",
         u"intro\n| x |\n|---|\n| 1 |"_qs,
         {P(u"intro"_qs), T({u"x"_qs}, {Align::leading}, {{u"1"_qs}})}},
        {"tables come before headings",
         u"# a | b\n---|---"_qs,
         {T({u"# a"_qs, u"b"_qs}, {Align::leading, Align::leading}, {})}},
        {"a piped line after a table is a row",
         u"| x | y |\n|---|---|\n- x | y"_qs,
         {T({u"x"_qs, u"y"_qs}, {Align::leading, Align::leading}, {{u"- x"_qs, u"y"_qs}})}},
        {"table ends at the first line that is no row",
         u"| x |\n|---|\n| 1 |\n\n# h"_qs,
         {T({u"x"_qs}, {Align::leading}, {{u"1"_qs}}), H(1, u"h"_qs)}},
        {"inside a fence tables and headings are code",
         u"```\n| a |\n|---|\n# x\n```"_qs,
         {C(u""_qs, u"| a |\n|---|\n# x"_qs)}},
        {"trailing line break adds nothing", u"a\n"_qs, {P(u"a"_qs)}},
    };
    return cases;
}

} // namespace

TEST(TranscriptBlock, ParsesEveryEdgeCase) {
    for (const Case& c : edgeCases()) {
        const QList<TranscriptBlock> blocks = TranscriptBlock::parse(c.input);
        EXPECT_EQ(blocks, c.expected)
            << c.name << ": got " << describe(blocks) << "expected " << describe(c.expected);
    }
}

TEST(TranscriptTableData, SplitsRowsIntoCells) {
    // The optional tells a line that is no row from a row with an empty cell: "|" gives no value,
    // while "||" gives one empty cell.
    struct Row {
        QString line;
        std::optional<QStringList> cells;
    };
    // A single backslash before a pipe keeps the pipe in the cell and is itself dropped, so "x \|
    // y" becomes "x | y". Two backslashes stay as written and the pipe after them splits. A
    // backslash before another character is kept.
    const QList<Row> rows = {
        {u"| a | b |"_qs, QStringList{u"a"_qs, u"b"_qs}},
        {u"a | b"_qs, QStringList{u"a"_qs, u"b"_qs}},
        {u"a|"_qs, QStringList{u"a"_qs}},
        {u"||"_qs, QStringList{u""_qs}},
        {u"|"_qs, std::nullopt},
        {u"a \\| b"_qs, std::nullopt},
        {u"| x \\| y | z |"_qs, QStringList{u"x | y"_qs, u"z"_qs}},
        {u"| a\\b |"_qs, QStringList{u"a\\b"_qs}},
        {u"  | a |  "_qs, QStringList{u"a"_qs}},
        {u"a | b\\"_qs, QStringList{u"a"_qs, u"b\\"_qs}},
        {u"a | \\\\| b"_qs, QStringList{u"a"_qs, u"\\\\"_qs, u"b"_qs}},
        // A pipe carrying a combining mark is one character, and no border.
        {u"a |\u0301 b"_qs, std::nullopt},
        {u"plain text"_qs, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TranscriptTableData::cells(row.line), row.cells) << row.line.toStdString();
}

TEST(TranscriptTableData, ReportsTheLineAfterTheTable) {
    const QStringList text = {u"x"_qs, u"| a |"_qs, u"|---|"_qs, u"| 1 |"_qs, u"after"_qs};
    // The views point into the strings of text and own nothing, so text has to stay alive and
    // unchanged while lines is used.
    const QList<QStringView> lines(text.begin(), text.end());
    EXPECT_FALSE(TranscriptTableData::parse(lines, 0));
    const auto table = TranscriptTableData::parse(lines, 1);
    ASSERT_TRUE(table);
    // The second value is the index of the first line not taken: header 1, separator 2, row 3, so
    // 4.
    EXPECT_EQ(table->second, 4);
    const auto toEnd = TranscriptTableData::parse(lines.mid(0, 4), 1);
    ASSERT_TRUE(toEnd);
    // With only four lines the same 4 equals the line count, so a caller must check it before
    // reading a line there.
    EXPECT_EQ(toEnd->second, 4);
    // A header on the last line has no separator.
    EXPECT_FALSE(TranscriptTableData::parse(lines, 4));
}

TEST(TranscriptBlockStream, GivesWhatAWholeParseGivesAtEveryLength) {
    // Contains lines whose reading depends on what came before: "- y | z" right after a table is a
    // row and not a bullet, and the table inside the backtick fence is code.
    const QString answer =
        u"# 汇总\n\n第一段 **粗体**。\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\n"
        u"- one\n  * two\n\n~~~sh\nls\n\n  pwd\n~~~\n\n```\n| x |\n|---|\n```\n\n"
        u"intro\n| x |\n|---|\n| 1 |\n- y | z\n\n####### no\n\nend"_qs;
    // One stream serves all lengths, so each update adds a single character to the state left by
    // the one before.
    TranscriptBlockStream stream;
    for (qsizetype length = 0; length <= answer.size(); ++length) {
        const QString prefix = answer.left(length);
        // Stops at the first difference, since later updates would build on a state already known
        // to be wrong.
        ASSERT_EQ(stream.update(prefix), TranscriptBlock::parse(prefix))
            << "at " << length << ": " << describe(stream.blocks());
    }
    // Text that did not grow, or grew with carriage returns, is parsed afresh.
    for (const QString& text : {u"other\n\ntext"_qs, u"other\n\ntext\r\nmore\r"_qs,
                                u"other\n\ntext\r\nmore\r\n# h"_qs, u"# h"_qs})
        EXPECT_EQ(stream.update(text), TranscriptBlock::parse(text)) << text.toStdString();
}

// Every edge case grown from every point to every later one, then to its end: each update gives
// what a whole parse of that text gives.
TEST(TranscriptBlockStream, AgreesWithAWholeParseOnEveryEdgeCaseGrownAnyWay) {
    // The number of updates grows with the square of the input's length. The 25 column case has
    // 193 characters, which makes 18915 pairs of points and 56745 updates, so keep new edge cases
    // short.
    for (const Case& c : edgeCases()) {
        const QString& text = c.input;
        for (qsizetype first = 0; first <= text.size(); ++first) {
            // Starting at first and not after it also covers an update with unchanged text.
            for (qsizetype second = first; second <= text.size(); ++second) {
                // A new stream for each pair, so its state comes from these three lengths alone.
                TranscriptBlockStream stream;
                for (const qsizetype length : {first, second, text.size()}) {
                    const QString prefix = text.left(length);
                    ASSERT_EQ(stream.update(prefix), TranscriptBlock::parse(prefix))
                        << c.name << " at " << first << ", " << second << ", " << length << ": "
                        << describe(stream.blocks());
                }
            }
        }
    }
}

// A long answer of every kind of block, with CR LF and lone CR breaks, grown by pieces of random
// sizes, so that breaks (a CR LF pair among them) are split between updates.
TEST(TranscriptBlockStream, AgreesWithAWholeParseWhileALongAnswerGrowsInRandomPieces) {
    QString answer;
    for (int i = 0; i < 40; ++i) {
        answer += u"## 第 %1 节\r\n\r\n段落 **粗体** 与 `代码`。\n- 一\r  * 二\n\n"_qs.arg(i);
        answer += u"| 门店 | 销售额 |\n|:---|---:|\r\n"_qs;
        for (int row = 0; row < i % 7; ++row)
            answer += u"| 店 %1 | %2 \\| 元 |\n"_qs.arg(row).arg(row * 31);
        answer += i % 3 ? u"\n~~~python\nx = 1\r\n\n| a |\r|---|\n~~~\n"_qs
                        : u"````\n```\n# 不是标题\n"_qs; // a fence left open until the next one
        answer += u"| 表头 |\n"_qs; // a row that the next line may or may not make a header
    }
    quint32 seed = 7;
    // The unsigned arithmetic wraps, so seed 7 gives the same pieces on each run. The first step
    // yields 1025555898; shifted right by 16 that is 15648, which leaves 8 modulo 23, so the first
    // piece has 9 characters. The added 1 keeps the loop below moving.
    const auto nextPiece = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return qsizetype(1 + (seed >> 16) % 23);
    };
    TranscriptBlockStream stream;
    for (qsizetype length = 0; length < answer.size(); length += nextPiece()) {
        const QString prefix = answer.left(length);
        ASSERT_EQ(stream.update(prefix), TranscriptBlock::parse(prefix)) << "at " << length;
    }
    // The loop ends before it tests the full length, so the finished answer is checked here.
    EXPECT_EQ(stream.update(answer), TranscriptBlock::parse(answer));
}

// A streamed table is extended: the rows read before are kept as they were, not split again.
TEST(TranscriptBlockStream, KeepsTheRowsOfAGrowingTable) {
    QString text = u"| n | 平方 |\n|---|---:|\n"_qs;
    TranscriptBlockStream stream;
    for (int row = 0; row < 3; ++row)
        text += u"| %1 | %2 |\n"_qs.arg(row).arg(row * row);
    // This copy shares its characters with the stream's strings and keeps them allocated. Their
    // address therefore cannot be reused for a new string, which is what lets the pointer
    // comparison below prove that the row was kept.
    const QStringList firstRow = stream.update(text).at(0).table.rows.at(0);
    for (int row = 3; row < 200; ++row) {
        // The new row starts with the same "| " that ended the previous update, so each text
        // continues the last one. A text that did not would be parsed afresh and its rows made
        // anew.
        text += u"| %1 | %2 |\n"_qs.arg(row).arg(row * row);
        // The next row has begun: "|" alone is no row yet, so it reads as a paragraph for now.
        const QList<TranscriptBlock>& blocks = stream.update(text + u"| "_qs);
        ASSERT_EQ(blocks.size(), 2);
        // Rows count from 0 and the header is not among them: at row 3 the table holds rows 0 to
        // 3, four in all.
        ASSERT_EQ(blocks.at(0).table.rows.size(), row + 1);
        // The same strings: the row was not made again from its line.
        EXPECT_EQ(blocks.at(0).table.rows.at(0).at(1).constData(), firstRow.at(1).constData());
    }
    // The shared pointer speaks for the first row only; this compares the content of all 200.
    EXPECT_EQ(stream.blocks(), TranscriptBlock::parse(text + u"| "_qs));
}

namespace {

// A small generator of answers: paragraphs (CJK among them), headings, lists, pipe tables (some
// wide, some with escaped pipes, some whose separator never comes), fenced code with either
// fence and sometimes left open, blank lines and CR LF breaks, in an order a seed decides.
class AnswerMaker {
public:
    explicit AnswerMaker(quint32 seed) : m_seed(seed) {}

    // Goes on from the current state of the seed, so a second call on the same object would give a
    // different text.
    QString answer(int pieces) {
        QString text;
        for (int i = 0; i < pieces; ++i)
            text += piece();
        return text;
    }

private:
    // Returns a value from 0 to bound - 1, and bound must not be 0. Each call moves the seed on,
    // so adding or removing a call changes everything generated after it. The low 8 bits are
    // dropped because they repeat soonest in a generator of this kind.
    quint32 next(quint32 bound) {
        m_seed = m_seed * 1664525u + 1013904223u;
        return (m_seed >> 8) % bound;
    }
    QString breakLine() { return next(6) == 0 ? u"\r\n"_qs : u"\n"_qs; }

    QString piece() {
        // Some words are block syntax. Since line() puts a space after each word, a line that
        // starts with "#", "- " or "~~~" can become a heading, a bullet or a fence by chance.
        static const QStringList words = {u"汇总"_qs,        u"sales"_qs, u"**粗体**"_qs,
                                          u"`代码`"_qs,      u"门店"_qs,  u"[链接](a.md)"_qs,
                                          u"金额 \\| 元"_qs, u"x"_qs,     u"  "_qs,
                                          u"#"_qs,           u"- "_qs,    u"~~~"_qs};
        const auto line = [&] {
            QString text;
            // The count is drawn once, in the initializer; in the condition it would be drawn
            // again on each pass.
            for (quint32 i = 0, n = 1 + next(6); i < n; ++i)
                text += words.at(qsizetype(next(quint32(words.size())))) + u' ';
            return text;
        };
        switch (next(7)) {
        case 0:
            return line() + breakLine() + line() + breakLine() + breakLine();
        case 1:
            // One to seven hashes, and seven are too many for a heading.
            return QString(int(1 + next(7)), u'#') + u' ' + line() + breakLine();
        case 2:
            return u"- "_qs + line() + breakLine() + u"  * "_qs + line() + breakLine();
        case 3: {
            // Usually 1 to 5 columns, but one time in eight 1 to 26, which can pass the limit of
            // 24 that a table may have.
            const int columns = 1 + int(next(next(8) == 0 ? 26 : 5));
            QStringList header, separator;
            for (int c = 0; c < columns; ++c) {
                header.append(u"列%1"_qs.arg(c));
                separator.append(QStringList{u"---"_qs, u":---"_qs, u"---:"_qs, u":---:"_qs}.at(
                    qsizetype(next(4))));
            }
            QString text = u"| "_qs + header.join(u" | "_qs) + u" |"_qs + breakLine();
            if (next(5) != 0)
                text += u'|' + separator.join(u'|') + u'|' + breakLine();
            // Rows have two unescaped inner cells whatever the column count, so they often have to
            // be padded or cut to the header's width.
            for (quint32 row = 0, rows = next(9); row < rows; ++row)
                text += u"| "_qs + line() + u" | "_qs + line() + breakLine();
            // Without the blank line the table stays open, and a following piece that contains a
            // pipe can add rows to it.
            return text + (next(2) ? breakLine() : QString());
        }
        case 4: {
            // The tilde fence is four long so that the word "~~~" alone on a line is too short to
            // close it.
            const QString fence = next(2) ? u"```"_qs : u"~~~~"_qs;
            QString text = fence + (next(2) ? u"python"_qs : QString()) + breakLine();
            for (quint32 row = 0, rows = next(8); row < rows; ++row)
                text += (next(4) == 0 ? u"| a |"_qs : line()) + breakLine();
            // One time in six the fence stays open and the pieces after it become code until some
            // line closes it.
            return next(6) == 0 ? text : text + fence + breakLine();
        }
        case 5:
            return breakLine();
        default:
            return line() + breakLine();
        }
    }

    quint32 m_seed;
};

} // namespace

// Differential check of the streamed parse: answers of every kind of block, cut at random points
// into pieces of 1 to 300 characters, give after every piece exactly what a whole parse of the
// text so far gives.
TEST(TranscriptBlockStream, AgreesWithAWholeParseAtRandomSplitPointsOfMixedAnswers) {
    for (quint32 seed = 1; seed <= 40; ++seed) {
        const QString answer = AnswerMaker(seed).answer(60);
        // The cuts have a generator of their own, so changing how they are drawn leaves the
        // answers for a seed as they were.
        quint32 cut = seed * 2654435761u;
        TranscriptBlockStream stream;
        for (qsizetype length = 0; length < answer.size();) {
            cut = cut * 1664525u + 1013904223u;
            // Grows by at least one character and is clamped to the end, so the last pass checks
            // the complete answer and the loop then stops.
            length = std::min(answer.size(), length + 1 + qsizetype((cut >> 8) % 300));
            const QString prefix = answer.left(length);
            ASSERT_EQ(stream.update(prefix), TranscriptBlock::parse(prefix))
                << "seed " << seed << " at " << length << ": " << describe(stream.blocks());
        }
    }
}
