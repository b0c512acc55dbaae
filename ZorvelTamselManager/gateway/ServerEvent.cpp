#include "ServerEvent.h"

#include "JsonValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

using JsonValues::integer;
using JsonValues::readOptional;

// An optional key holding an array whose every element must read.
template <typename T, typename Read>
bool readOptionalList(const QJsonObject& object, const QString& key, std::optional<QList<T>>& out,
                      Read read) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue element : array) {
        std::optional<T> one = read(element);
        if (!one)
            return false;
        list.append(std::move(*one));
    }
    out = std::move(list);
    return true;
}

bool readType(const QJsonObject& object, QString& out) {
    const QJsonValue value = object.value(QLatin1StringView("type"));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

std::optional<ServerEvent::Part> readPart(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ServerEvent::Part part;
    if (!readType(object, part.type) ||
        !readOptional(object, QStringLiteral("text"), part.text, JsonValues::text) ||
        !readOptional(object, QStringLiteral("refusal"), part.refusal, JsonValues::text))
        return std::nullopt;
    return part;
}

std::optional<ServerEvent::Item> readItem(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ServerEvent::Item item;
    if (!readType(object, item.type) ||
        !readOptional(object, QStringLiteral("id"), item.id, JsonValues::text) ||
        !readOptionalList(object, QStringLiteral("content"), item.content, readPart))
        return std::nullopt;
    return item;
}

std::optional<ServerEvent::Response> readResponse(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    ServerEvent::Response response;
    if (!readOptionalList(value.toObject(), QStringLiteral("output"), response.output, readItem))
        return std::nullopt;
    return response;
}

} // namespace

QString ServerEvent::Item::answer() const {
    QString answer;
    if (!content)
        return answer;
    for (const Part& part : *content) {
        if (part.type == QLatin1StringView("output_text")) {
            if (part.text)
                answer += *part.text;
        } else if (part.type == QLatin1StringView("refusal")) {
            if (part.refusal)
                answer += *part.refusal;
        }
    }
    return answer;
}

std::optional<ServerEvent> ServerEvent::decode(QByteArrayView payload) {
    QJsonParseError error;
    // The view outlives the parse, so the bytes need not be copied.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    ServerEvent event;
    if (!readType(object, event.type) ||
        !readOptional(object, QStringLiteral("delta"), event.delta, JsonValues::text) ||
        !readOptional(object, QStringLiteral("text"), event.text, JsonValues::text) ||
        !readOptional(object, QStringLiteral("refusal"), event.refusal, JsonValues::text) ||
        !readOptional(object, QStringLiteral("item_id"), event.item_id, JsonValues::text) ||
        !readOptional(object, QStringLiteral("output_index"), event.output_index, integer) ||
        !readOptional(object, QStringLiteral("content_index"), event.content_index, integer) ||
        !readOptional(object, QStringLiteral("item"), event.item, readItem) ||
        !readOptional(object, QStringLiteral("response"), event.response, readResponse))
        return std::nullopt;
    return event;
}
