/*
 * Compares the HTML that InlineMarkdown::html makes from short inline Markdown with strings
 * written out by hand, then loads one result into a QTextDocument to see what a reader would get.
 * body() takes off the wrapper all results share, so a case states only the markup that matters to
 * it. The second test is needed because an escape is right only if Qt's rich text parser turns it
 * back into the same visible characters.
 */
#include "InlineMarkdown.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// The markup inside the whitespace-keeping span every result is wrapped in.
QString body(const QString& markdown) {
    const QString html = InlineMarkdown::html(markdown);
    const QString open = u"<span style=\"white-space:pre-wrap\">"_qs;
    const QString close = u"</span>"_qs;
    // A missing wrapper returns the whole HTML behind a prefix that no case expects, so the
    // comparison fails with a readable text instead of mid() cutting into the result.
    if (!html.startsWith(open) || !html.endsWith(close))
        return u"unwrapped: "_qs + html;
    // For "**x" the HTML is 35 + 3 + 7 characters long, so this takes 3 characters from index 35.
    return html.mid(open.size(), html.size() - open.size() - close.size());
}

// Has to equal the renderer's opening tag character for character, font order included; a changed
// font list there must be changed here too.
const QString code = u"<code style=\"font-family:'Noto Sans Mono CJK SC','DejaVu Sans "
                     u"Mono',monospace\">"_qs;

} // namespace

TEST(InlineMarkdown, RendersInlineSyntaxAndEscapesEverythingElse) {
    struct Case {
        QString markdown;
        QString html;
    };
    // Near misses mark the limits: two tildes strike a text through and three stay literal, and
    // asterisks with a space on both sides do not open emphasis. In "[a [b](c)](d)" the inner link
    // wins and the outer brackets stay text.
    const QList<Case> cases = {
        // Markup in the text is text.
        {u"<b>x</b>"_qs, u"&lt;b&gt;x&lt;/b&gt;"_qs},
        {u"<img src=x onerror=alert(1)>"_qs, u"&lt;img src=x onerror=alert(1)&gt;"_qs},
        {u"a & b \"q\""_qs, u"a &amp; b &quot;q&quot;"_qs},
        // An image is its description: no picture, no link.
        {u"![图表](https://example.com/chart.png)"_qs, u"图表"_qs},
        // Block syntax stays literal.
        {u"1. item"_qs, u"1. item"_qs},
        {u"> quote"_qs, u"&gt; quote"_qs},
        {u"# title"_qs, u"# title"_qs},
        // Unmatched delimiters are text.
        {u"**x"_qs, u"**x"_qs},
        {u"x**"_qs, u"x**"_qs},
        {u"`open"_qs, u"`open"_qs},
        {u"[text](no closing"_qs, u"[text](no closing"_qs},
        {u"[just brackets]"_qs, u"[just brackets]"_qs},
        // Emphasis.
        {u"**bold**"_qs, u"<b>bold</b>"_qs},
        {u"__bold__"_qs, u"<b>bold</b>"_qs},
        {u"*em* and _em_"_qs, u"<i>em</i> and <i>em</i>"_qs},
        {u"***both***"_qs, u"<i><b>both</b></i>"_qs},
        {u"snake_case_name"_qs, u"snake_case_name"_qs},
        {u"2 * 3 * 4"_qs, u"2 * 3 * 4"_qs},
        {u"**a *b* c**"_qs, u"<b>a <i>b</i> c</b>"_qs},
        {u"~~gone~~"_qs, u"<s>gone</s>"_qs},
        {u"~~~x~~~"_qs, u"~~~x~~~"_qs},
        {u"中文**加粗**文字"_qs, u"中文<b>加粗</b>文字"_qs},
        // Escapes.
        {u"\\*not\\* \\<b\\>"_qs, u"*not* &lt;b&gt;"_qs},
        {u"C:\\path"_qs, u"C:\\path"_qs},
        // Code spans keep their content as written.
        {u"`a < b` and ``x ` y``"_qs,
         code + u"a &lt; b</code> and "_qs + code + u"x ` y</code>"_qs},
        {u"`**no**`"_qs, code + u"**no**</code>"_qs},
        // Links.
        {u"[报表](summary.xlsx)"_qs, u"<a href=\"summary.xlsx\">报表</a>"_qs},
        {u"[**粗**](a.md \"title\")"_qs, u"<a href=\"a.md\"><b>粗</b></a>"_qs},
        {u"[x](<a b.md>)"_qs, u"<a href=\"a b.md\">x</a>"_qs},
        {u"[x](a\"b)"_qs, u"<a href=\"a&quot;b\">x</a>"_qs},
        {u"[x](f(1).md)"_qs, u"<a href=\"f(1).md\">x</a>"_qs},
        {u"[a [b](c)](d)"_qs, u"[a <a href=\"c\">b</a>](d)"_qs},
        {u"[x]()"_qs, u"x"_qs},
        // Autolinks.
        {u"<https://example.com/a?b=1&c=2>"_qs,
         u"<a href=\"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a>"_qs},
        {u"<me@example.com>"_qs, u"<a href=\"mailto:me@example.com\">me@example.com</a>"_qs},
        {u"见 https://example.com/a_b_c."_qs,
         u"见 <a href=\"https://example.com/a_b_c\">https://example.com/a_b_c</a>."_qs},
        {u"(www.example.com)"_qs, u"(<a href=\"http://www.example.com\">www.example.com</a>)"_qs},
        {u"nohttps://x.y"_qs, u"nohttps://x.y"_qs},
        // Line breaks and runs of spaces are kept.
        {u"a  b\nc"_qs, u"a  b<br>c"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body(c.markdown), c.html) << c.markdown.toStdString();
}

TEST(InlineMarkdown, DocumentHasNoImageAndShowsTheTextAsWritten) {
    QTextDocument document;
    document.setHtml(InlineMarkdown::html(
        u"![x](file:///etc/passwd) <img src=\"file:///etc/passwd\"> 1. item **x"_qs));
    EXPECT_EQ(document.toPlainText(), u"x <img src=\"file:///etc/passwd\"> 1. item **x"_qs);
    // An image would be a fragment with an image format, so the walk visits the fragments of each
    // block.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }
}
