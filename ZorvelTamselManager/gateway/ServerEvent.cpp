#include "ServerEvent.h"

#include "JsonScanner.h"
#include "JsonValues.h"

#include <QJsonValue>

namespace {

// Null counts as absent; a later occurrence of a key replaces an earlier one.
bool readText(JsonScanner& json, std::optional<QString>& out) {
    if (json.peek() == 'n') {
        out.reset();
        return json.readNull();
    }
    out = json.readString();
    return out.has_value();
}

bool readIndex(JsonScanner& json, std::optional<qint64>& out) {
    if (json.peek() == 'n') {
        out.reset();
        return json.readNull();
    }
    const std::optional<double> number = json.readNumber();
    if (!number)
        return false;
    out = JsonValues::integer(QJsonValue(*number));
    return out.has_value();
}

// "type" is required everywhere, and must be text.
bool readType(JsonScanner& json, QString& out, bool& seen) {
    std::optional<QString> type = json.readString();
    if (!type)
        return false;
    out = std::move(*type);
    seen = true;
    return true;
}

// An optional list: null counts as absent; each element must read.
template <typename T, typename Read>
bool readList(JsonScanner& json, std::optional<QList<T>>& out, Read read) {
    if (json.peek() == 'n') {
        out.reset();
        return json.readNull();
    }
    QList<T> list;
    const bool ok = json.readArray([&] {
        std::optional<T> element = read(json);
        if (!element)
            return false;
        list.append(std::move(*element));
        return true;
    });
    if (!ok)
        return false;
    out = std::move(list);
    return true;
}

std::optional<ServerEvent::Part> readPart(JsonScanner& json) {
    ServerEvent::Part part;
    bool typed = false;
    const bool ok = json.readObject([&](QByteArrayView key) {
        if (key == QByteArrayView("type"))
            return readType(json, part.type, typed);
        if (key == QByteArrayView("text"))
            return readText(json, part.text);
        if (key == QByteArrayView("refusal"))
            return readText(json, part.refusal);
        return json.skipValue();
    });
    if (!ok || !typed)
        return std::nullopt;
    return part;
}

std::optional<ServerEvent::Item> readItem(JsonScanner& json) {
    ServerEvent::Item item;
    bool typed = false;
    const bool ok = json.readObject([&](QByteArrayView key) {
        if (key == QByteArrayView("type"))
            return readType(json, item.type, typed);
        if (key == QByteArrayView("id"))
            return readText(json, item.id);
        if (key == QByteArrayView("content"))
            return readList(json, item.content, readPart);
        return json.skipValue();
    });
    if (!ok || !typed)
        return std::nullopt;
    return item;
}

std::optional<ServerEvent::Response> readResponse(JsonScanner& json) {
    ServerEvent::Response response;
    const bool ok = json.readObject([&](QByteArrayView key) {
        if (key == QByteArrayView("output"))
            return readList(json, response.output, readItem);
        return json.skipValue();
    });
    if (!ok)
        return std::nullopt;
    return response;
}

// An optional object: null counts as absent.
template <typename T, typename Read>
bool readOptionalObject(JsonScanner& json, std::optional<T>& out, Read read) {
    if (json.peek() == 'n') {
        out.reset();
        return json.readNull();
    }
    out = read(json);
    return out.has_value();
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
    JsonScanner json(payload);
    ServerEvent event;
    bool typed = false;
    const bool ok = json.readObject([&](QByteArrayView key) {
        if (key == QByteArrayView("type"))
            return readType(json, event.type, typed);
        if (key == QByteArrayView("delta"))
            return readText(json, event.delta);
        if (key == QByteArrayView("text"))
            return readText(json, event.text);
        if (key == QByteArrayView("refusal"))
            return readText(json, event.refusal);
        if (key == QByteArrayView("item_id"))
            return readText(json, event.item_id);
        if (key == QByteArrayView("output_index"))
            return readIndex(json, event.output_index);
        if (key == QByteArrayView("content_index"))
            return readIndex(json, event.content_index);
        if (key == QByteArrayView("item"))
            return readOptionalObject(json, event.item, readItem);
        if (key == QByteArrayView("response"))
            return readOptionalObject(json, event.response, readResponse);
        return json.skipValue();
    });
    if (!ok || !typed || !json.atEnd())
        return std::nullopt;
    return event;
}
