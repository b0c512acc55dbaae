#pragma once

#include <QByteArray>
#include <QString>

// JSON written by hand where member order matters (QJsonObject sorts its members): a string as
// one JSON string literal, UTF-8, with quotes, backslashes and control characters escaped.
namespace JsonText {

void appendString(QByteArray& out, const QString& text);

} // namespace JsonText
