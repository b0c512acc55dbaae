#pragma once

#include <QColor>
#include <QString>

// The inline Markdown of an answer's paragraph, heading or table cell as Qt rich text: emphasis,
// strong emphasis, strikethrough, code spans, links and autolinks, backslash escapes. Everything
// else is text: characters that mean something to the rich-text engine are escaped, block syntax
// ("# ", "1. ", "> ") stays as written, line breaks and runs of spaces are kept, an unmatched
// delimiter is shown as typed, and an image becomes its description, never a picture.
namespace InlineMarkdown {

// Rich text for a label; links are `<a href>` with the destination as written, drawn in
// `linkColour` when it is valid (the rich-text engine would otherwise take the application's).
QString html(const QString& markdown, const QColor& linkColour = {});

// Rich text that shows `text` exactly as written: markup characters escaped, line breaks kept.
QString escaped(QStringView text);

} // namespace InlineMarkdown
