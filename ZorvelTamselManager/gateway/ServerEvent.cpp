/*
 * Decodes one JSON payload into a ServerEvent in a single pass, without building a document tree.
 * Each reader walks one object, picks its reader by key and skips unknown keys; a false or empty
 * result travels up through the nested readers until decode refuses the whole event. Known type
 * names and the last item identifier are matched on their raw bytes first, which keeps the
 * frequent small events cheap.
 */
#include "ServerEvent.h"

#include "JsonScanner.h"
#include "JsonValues.h"

#include <QJsonValue>

namespace {

// An optional value: null counts as absent; anything else must read. A later occurrence of a key
// replaces an earlier one.
template <typename T, typename Read>
bool readOptional(JsonScanner& json, std::optional<T>& out, Read read) {
    // No other JSON value starts with this letter, so one character chooses the branch, and
    // readNull decides whether the word is really null.
    if (json.peek() == 'n') {
        out.reset();
        return json.readNull();
    }
    out = read(json);
    return out.has_value();
}

bool readText(JsonScanner& json, std::optional<QString>& out) {
    return readOptional(json, out, [](JsonScanner& scanner) { return scanner.readString(); });
}

bool readIndex(JsonScanner& json, std::optional<qint64>& out) {
    // When the conversion yields no integer, readOptional returns false, so a bad index refuses
    // the event instead of counting as absent.
    return readOptional(json, out, [](JsonScanner& scanner) -> std::optional<qint64> {
        const std::optional<double> number = scanner.readNumber();
        return number ? JsonValues::integer(QJsonValue(*number)) : std::nullopt;
    });
}

// The types a stream repeats in nearly every event, as shared constants: reading one costs a
// comparison instead of a decode and an allocation.
std::optional<QString> knownType(QByteArrayView raw) {
    // Built once; a returned copy shares its characters with the constant, so no text is allocated
    // per event.
    static const QString known[] = {
        QStringLiteral("response.output_text.delta"),
        QStringLiteral("response.refusal.delta"),
        QStringLiteral("response.output_text.done"),
        QStringLiteral("response.refusal.done"),
        QStringLiteral("response.output_item.added"),
        QStringLiteral("response.output_item.done"),
        QStringLiteral("response.content_part.added"),
        QStringLiteral("response.content_part.done"),
        QStringLiteral("response.created"),
        QStringLiteral("response.in_progress"),
        QStringLiteral("response.completed"),
        QStringLiteral("message"),
        QStringLiteral("output_text"),
        QStringLiteral("refusal"),
    };
    for (const QString& type : known) {
        // The names are plain ASCII, so their byte and character counts agree and the length rules
        // out most candidates cheaply. "message" and "refusal" both have 7, so the characters must
        // still be compared.
        if (type.size() == raw.size() && QLatin1StringView(raw) == type)
            return type;
    }
    return std::nullopt;
}

// "type" is required everywhere, and must be text.
bool readType(JsonScanner& json, QString& out, bool& seen) {
    // Read without the null branch of readOptional, because a null type is not an absent one but
    // an error.
    std::optional<QString> type = json.readString(knownType);
    if (!type)
        return false;
    out = std::move(*type);
    // Kept apart from the text, since an empty type would otherwise look the same as a missing
    // one.
    seen = true;
    return true;
}

// An optional list whose every element must read.
template <typename T, typename Read>
bool readList(JsonScanner& json, std::optional<QList<T>>& out, Read read) {
    // One unreadable element discards the list and, through readOptional, fails the enclosing
    // object too; a shortened list is never passed on.
    return readOptional(json, out, [read](JsonScanner& scanner) -> std::optional<QList<T>> {
        QList<T> list;
        const bool ok = scanner.readArray([&] {
            std::optional<T> element = read(scanner);
            if (element)
                list.append(std::move(*element));
            return element.has_value();
        });
        return ok ? std::optional(std::move(list)) : std::nullopt;
    });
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
    // Tested only after the whole object, because JSON keys may come in any order and "type" may
    // be the last.
    if (!ok || !typed)
        return std::nullopt;
    return part;
}

// Content parts are read by readPart, so a part without a type makes the whole item unreadable.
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

// Unlike a part or an item, a response needs no type: one without "output" is still valid and
// leaves the list absent, which differs from an empty list.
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

} // namespace

QString ServerEvent::Item::answer() const {
    QString answer;
    if (!content)
        return answer;
    // Parts of other types add nothing. An "output_text" part with "Yes, " followed by a "refusal"
    // part with "but no" gives "Yes, but no".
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

std::optional<ServerEvent> ServerEvent::decode(QByteArrayView payload, Recent* recent) {
    JsonScanner json(payload);
    // Offers the remembered identifier when the raw bytes equal its UTF-8 form. The result then
    // shares the remembered string's buffer, which the update below relies on.
    const auto recentItemId = [recent](QByteArrayView raw) -> std::optional<QString> {
        if (recent && raw == QByteArrayView(recent->itemIdBytes))
            return recent->itemId;
        return std::nullopt;
    };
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
        if (key == QByteArrayView("item_id")) {
            if (!readOptional(json, event.item_id, [&](JsonScanner& scanner) {
                    return scanner.readString(recentItemId);
                }))
                return false;
            // The addresses are compared, not the characters: the same buffer means the shortcut
            // was taken and nothing has to be updated. A freshly decoded identifier has its own
            // buffer and replaces both remembered forms, which must change together. A null
            // identifier leaves them as they were.
            if (recent && event.item_id &&
                event.item_id->constData() != recent->itemId.constData()) {
                recent->itemId = *event.item_id;
                recent->itemIdBytes = recent->itemId.toUtf8();
            }
            return true;
        }
        if (key == QByteArrayView("output_index"))
            return readIndex(json, event.output_index);
        if (key == QByteArrayView("content_index"))
            return readIndex(json, event.content_index);
        if (key == QByteArrayView("item"))
            return readOptional(json, event.item, readItem);
        if (key == QByteArrayView("response"))
            return readOptional(json, event.response, readResponse);
        return json.skipValue();
    });
    // Bytes left after the closing brace refuse the payload as well, so {"type":"error"} followed
    // by a second object is not taken for an event.
    if (!ok || !typed || !json.atEnd())
        return std::nullopt;
    return event;
}
