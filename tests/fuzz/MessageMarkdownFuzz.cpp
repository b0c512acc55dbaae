// An answer's text as a model may write it: the block parser (paragraphs, headings, code
// fences, pipe tables), the growing parse of a streamed answer, and the inline Markdown renderer
// for every block. Properties: the streamed parse of each prefix, cut wherever the input chooses,
// equals the whole parse of it; the rich text holds only the renderer's own tags, and never a
// picture.

#include "FuzzCheck.h"
#include "InlineMarkdown.h"
#include "TranscriptBlock.h"

#include <QStringList>

#include <cstdint>

namespace {

// The tags the renderer writes; anything else would be markup that came from the answer.
bool onlyOwnTags(const QString& html) {
    static const QStringList own = {
        QStringLiteral("a"),      QStringLiteral("/a"),    QStringLiteral("br"),
        QStringLiteral("code"),   QStringLiteral("/code"), QStringLiteral("span"),
        QStringLiteral("/span"),  QStringLiteral("b"),     QStringLiteral("/b"),
        QStringLiteral("i"),      QStringLiteral("/i"),    QStringLiteral("s"),
        QStringLiteral("/s"),     QStringLiteral("del"),   QStringLiteral("/del"),
        QStringLiteral("em"),     QStringLiteral("/em"),   QStringLiteral("strong"),
        QStringLiteral("/strong")};
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        qsizetype end = at + 1;
        while (end < html.size() && html[end] != u' ' && html[end] != u'>')
            ++end;
        if (!own.contains(html.mid(at + 1, end - at - 1)))
            return false;
    }
    return true;
}

void render(const QString& text) {
    const QString html = InlineMarkdown::html(text, QColor(0, 102, 204));
    FUZZ_CHECK(onlyOwnTags(html));
    FUZZ_CHECK(!html.contains(QStringLiteral("<img"), Qt::CaseInsensitive));
    FUZZ_CHECK(onlyOwnTags(InlineMarkdown::escaped(text)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<TranscriptBlock> blocks = TranscriptBlock::parse(text);
    for (const TranscriptBlock& block : blocks) {
        if (block.kind == TranscriptBlock::Kind::table) {
            for (const QString& cell : block.table.header)
                render(cell);
            for (const QStringList& row : block.table.rows) {
                FUZZ_CHECK(row.size() == block.table.header.size());
                for (const QString& cell : row)
                    render(cell);
            }
        } else if (block.kind != TranscriptBlock::Kind::code) {
            render(block.text);
        }
    }
    // The answer as it streams in: growing prefixes cut at points the input's own bytes choose
    // (inside a CR LF pair, a fence, a table row), up to 48 of them, each read as a whole parse
    // reads it.
    TranscriptBlockStream stream;
    quint32 cut = 2166136261u;
    for (size_t i = 0; i < size && i < 16; ++i)
        cut = (cut ^ data[i]) * 16777619u;
    const qsizetype reach = qMax<qsizetype>(2, text.size() / 24);
    for (qsizetype end = 0, cuts = 0; cuts < 48; ++cuts) {
        cut = cut * 1664525u + 1013904223u;
        end += 1 + qsizetype((cut >> 8) % quint32(reach));
        if (end >= text.size())
            break;
        FUZZ_CHECK(stream.update(text.left(end)) == TranscriptBlock::parse(text.left(end)));
    }
    FUZZ_CHECK(stream.update(text) == blocks);
    return 0;
}
