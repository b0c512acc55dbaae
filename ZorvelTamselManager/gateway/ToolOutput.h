#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

// One item of a completed response's output, as the gateway sent it: its own JSON bytes, which
// go back to the gateway unchanged in the next request, and the same read as an object.
struct ToolOutputItem {
    QByteArray raw;
    QJsonObject object;

    QString type() const;
};

// One function call of a response, with its arguments read.
struct ToolCall {
    QString name;
    QString callID;
    QMap<QString, QString> arguments;
};

namespace ToolOutput {

// The items of "response"."output" of a completion event's payload; nullopt when the payload is
// not an object holding an object "response" holding a list of objects "output". A key given
// twice counts with its last value, as the JSON reader does.
std::optional<QList<ToolOutputItem>> completed(QByteArrayView payload);

// Why a function call cannot be run.
enum class CallFault {
    invalid,   // "name", "call_id" or "arguments" missing or not text; arguments not texts
    unreadable // the arguments text is not JSON
};

// The call an item describes.
std::variant<ToolCall, CallFault> call(const QJsonObject& item);

} // namespace ToolOutput
