/*
 * Tests the text against one anchored pattern, compiled once, and lets QUuid parse only what
 * passed.
 */
#include "CanonicalUuid.h"

#include <QRegularExpression>

bool CanonicalUuid::matches(const QString& text) {
    static const QRegularExpression canonical(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return canonical.match(text).hasMatch();
}

std::optional<QUuid> CanonicalUuid::parse(const QString& text) {
    if (!matches(text))
        return std::nullopt;
    // The all-zero UUID gives a null QUuid, not nullopt.
    return QUuid::fromString(text);
}
