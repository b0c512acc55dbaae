#pragma once

// The event decoder written the plain way, on Qt's JSON reader and the shared strict readers: the
// reference that the fast decoder must agree with on every well-formed document.

#include "JsonValues.h"
#include "ServerEvent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ReferenceDecoder {

template <typename T, typename Read>
bool readList(const QJsonObject& object, const QString& key, std::optional<QList<T>>& out,
              Read read) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    QList<T> list;
    for (const QJsonValue element : value.toArray()) {
        std::optional<T> one = read(element);
        if (!one)
            return false;
        list.append(*one);
    }
    out = list;
    return true;
}

inline bool readType(const QJsonObject& object, QString& out) {
    const QJsonValue value = object.value(QStringLiteral("type"));
    out = value.toString();
    return value.isString();
}

inline std::optional<ServerEvent::Part> part(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    ServerEvent::Part part;
    if (!value.isObject() || !readType(object, part.type) ||
        !JsonValues::readOptional(object, "text", part.text, JsonValues::text) ||
        !JsonValues::readOptional(object, "refusal", part.refusal, JsonValues::text))
        return std::nullopt;
    return part;
}

inline std::optional<ServerEvent::Item> item(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    ServerEvent::Item item;
    if (!value.isObject() || !readType(object, item.type) ||
        !JsonValues::readOptional(object, "id", item.id, JsonValues::text) ||
        !readList(object, "content", item.content, part))
        return std::nullopt;
    return item;
}

inline std::optional<ServerEvent::Response> response(const QJsonValue& value) {
    ServerEvent::Response response;
    if (!value.isObject() || !readList(value.toObject(), "output", response.output, item))
        return std::nullopt;
    return response;
}

inline std::optional<ServerEvent> decode(const QByteArray& payload) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ServerEvent event;
    using JsonValues::readOptional;
    if (!readType(object, event.type) ||
        !readOptional(object, "delta", event.delta, JsonValues::text) ||
        !readOptional(object, "text", event.text, JsonValues::text) ||
        !readOptional(object, "refusal", event.refusal, JsonValues::text) ||
        !readOptional(object, "item_id", event.item_id, JsonValues::text) ||
        !readOptional(object, "output_index", event.output_index, JsonValues::integer) ||
        !readOptional(object, "content_index", event.content_index, JsonValues::integer) ||
        !readOptional(object, "item", event.item, item) ||
        !readOptional(object, "response", event.response, response))
        return std::nullopt;
    return event;
}

} // namespace ReferenceDecoder
