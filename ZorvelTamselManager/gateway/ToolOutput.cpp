/*
 * Extracts tool calls from a completion event in two steps. ToolOutput::completed returns the
 * output items, each as its own bytes and as a parsed object, and ToolOutput::call checks one such
 * object and turns it into a call with text arguments or a fault.
 */
#include "ToolOutput.h"

#include "JsonScanner.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

// A missing or non-text type gives an empty string.
QString ToolOutputItem::type() const {
    return object.value(QStringLiteral("type")).toString();
}

std::optional<QList<ToolOutputItem>> ToolOutput::completed(QByteArrayView payload) {
    // The strict scanner finds each item's own bytes; the items themselves are then read whole.
    JsonScanner scanner(payload);
    bool outputFound = false;
    bool objectsOnly = true;
    QList<QByteArrayView> spans;

    // Starts afresh each time, so when "output" is repeated the last one counts.
    const auto readOutput = [&]() {
        outputFound = false;
        objectsOnly = true;
        spans.clear();
        if (scanner.peek() != '[')
            return scanner.skipValue();
        // Set before the elements are read: an empty array is a valid result with no items, unlike
        // an absent "output".
        outputFound = true;
        return scanner.readArray([&]() {
            // Only noted here, and scanning goes on, because a later "output" may still replace
            // this one.
            if (scanner.peek() != '{')
                objectsOnly = false;
            const char* begin = scanner.position();
            if (!scanner.skipValue())
                return false;
            spans.append(QByteArrayView(begin, scanner.position() - begin));
            return true;
        });
    };
    // A repeated "response" likewise discards what the earlier one supplied, even when the new
    // value is not an object.
    const auto readResponse = [&]() {
        outputFound = false;
        spans.clear();
        if (scanner.peek() != '{')
            return scanner.skipValue();
        return scanner.readObject([&](QByteArrayView key) {
            return key == QByteArrayView("output") ? readOutput() : scanner.skipValue();
        });
    };
    if (scanner.peek() != '{')
        return std::nullopt;
    const bool read = scanner.readObject([&](QByteArrayView key) {
        return key == QByteArrayView("response") ? readResponse() : scanner.skipValue();
    });
    if (!read || !scanner.atEnd() || !outputFound || !objectsOnly)
        return std::nullopt;

    QList<ToolOutputItem> items;
    items.reserve(spans.size());
    for (const QByteArrayView span : spans) {
        ToolOutputItem item;
        // Copied, so the item does not depend on the payload's memory.
        item.raw = span.toByteArray();
        item.object = QJsonDocument::fromJson(item.raw).object();
        items.append(std::move(item));
    }
    return items;
}

std::variant<ToolCall, ToolOutput::CallFault> ToolOutput::call(const QJsonObject& item) {
    const QJsonValue name = item.value(QStringLiteral("name"));
    const QJsonValue callID = item.value(QStringLiteral("call_id"));
    const QJsonValue arguments = item.value(QStringLiteral("arguments"));
    // A missing key fails this test too, as its value is undefined rather than text.
    if (!name.isString() || !callID.isString() || !arguments.isString())
        return CallFault::invalid;
    QJsonParseError error;
    // The arguments are JSON text inside a JSON string and need a second parse. The text "{" is
    // unreadable, while "[1]" parses but is invalid because it is not an object.
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return CallFault::unreadable;
    if (!document.isObject())
        return CallFault::invalid;
    ToolCall call{name.toString(), callID.toString(), {}};
    const QJsonObject values = document.object();
    for (auto at = values.begin(); at != values.end(); ++at) {
        // Values are not converted: {"n":5} is invalid, {"n":"5"} is accepted.
        if (!at.value().isString())
            return CallFault::invalid;
        call.arguments.insert(at.key(), at.value().toString());
    }
    return call;
}
