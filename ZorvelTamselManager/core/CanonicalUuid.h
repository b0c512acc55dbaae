#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// A UUID as stored and exchanged: only the canonical 36-character form, hexadecimal digits in
// either case. QUuid alone would also take braces or other spellings.
namespace CanonicalUuid {

bool matches(const QString& text);
std::optional<QUuid> parse(const QString& text);

} // namespace CanonicalUuid
