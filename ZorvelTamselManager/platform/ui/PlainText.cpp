#include "PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace PlainText {

QLabel* label(const QString& text, QWidget* parent) {
    auto* result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    return result;
}

QString forButton(const QString& text) {
    QString result = text;
    return result.replace(u'&', QStringLiteral("&&"));
}

QString tooltip(const QString& text) {
    // Tooltips guess the format; text that might be taken for markup is escaped inside a markup
    // paragraph, which then shows every character as written.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace PlainText
