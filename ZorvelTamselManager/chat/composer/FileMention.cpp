#include "FileMention.h"

#include <QTextBoundaryFinder>

namespace {

// The user-perceived characters of `text`, as (start, length) in UTF-16 units.
QList<std::pair<qsizetype, qsizetype>> graphemes(const QString& text) {
    QList<std::pair<qsizetype, qsizetype>> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        clusters.append({start, end - start});
        start = end;
    }
    return clusters;
}

bool hasWhiteSpace(QStringView text) {
    for (const char32_t scalar : text.toUcs4()) {
        if (QChar::isSpace(scalar))
            return true;
    }
    return false;
}

bool isSign(QStringView character) {
    return character == u"@" || character == u"\uFF20";
}

bool isAsciiLetterOrDigit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// A character that may continue the token after the caret: one ASCII path character.
bool isTailCharacter(QStringView character) {
    if (character.size() != 1)
        return false;
    const char16_t c = character.at(0).unicode();
    return c < 128 && (isAsciiLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'-' || c == u'/');
}

} // namespace

std::optional<FileMention> FileMention::at(const EditorSelection& selection, const QString& text) {
    if (selection.length != 0)
        return std::nullopt;
    const qsizetype caret = selection.location;
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const QString before = text.left(caret);
    const QString after = text.mid(caret);

    // The nearest sign before the caret; white space does not stop the walk (the query check
    // below refuses it), so an earlier sign never stands in for a refused nearer one.
    const auto clusters = graphemes(before);
    std::optional<qsizetype> sign;
    for (auto it = clusters.crbegin(); it != clusters.crend(); ++it) {
        if (isSign(QStringView(before).mid(it->first, it->second))) {
            sign = it->first;
            break;
        }
    }
    if (!sign)
        return std::nullopt;

    if (*sign > 0) {
        const char16_t previous = before.at(*sign - 1).unicode();
        // A low surrogate ends a scalar above 127, which opens a token like any non-ASCII one.
        if (previous < 128 && (isAsciiLetterOrDigit(previous) || previous == u'.' ||
                               previous == u'_' || previous == u'-'))
            return std::nullopt;
    }

    const QString query = before.mid(*sign + 1);
    if (hasWhiteSpace(query))
        return std::nullopt;

    qsizetype tail = 0;
    for (const auto& [start, length] : graphemes(after)) {
        if (!isTailCharacter(QStringView(after).mid(start, length)))
            break;
        tail += length;
    }
    return FileMention{*sign, caret - *sign + tail, query};
}
