/*
 * Turns a request into the helper's JSON input and the helper's JSON output back into a Result,
 * keeping no state between calls. Encoding appends text directly to a byte array. Decoding parses
 * the whole output first and then reads it member by member through small readers that nest: rows
 * are lists of row, and a row is a list of cell. A reader answers nullopt when its value does not
 * fit, and the callers pass that up, so one bad cell makes the whole answer undecodable and no
 * half-filled Result gets out.
 */
#include "WorkbookEngine.h"

#include "JsonText.h"
#include "JsonValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace WorkbookEngine {

namespace {

// A list whose every element must read; nullopt when one does not.
template <typename T, typename Read>
std::optional<QList<T>> list(const QJsonValue& value, Read read) {
    if (!value.isArray())
        return std::nullopt;
    QList<T> items;
    for (const QJsonValue& element : value.toArray()) {
        // `read` gets one element and answers an optional; the first empty answer ends the walk
        // and drops the items gathered so far. An empty array gives an empty list, which is not
        // the same as nullopt.
        std::optional<T> item = read(element);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

std::optional<QStringList> texts(const QJsonValue& value) {
    return list<QString>(value, JsonValues::text);
}

// A required text member: present, not null, a string.
bool required(const QJsonObject& object, const QString& key, QString& out) {
    // For an absent key QJsonObject::value gives an undefined value, so a missing member and one
    // of the wrong type take the same path.
    const std::optional<QString> text = JsonValues::text(object.value(key));
    if (text)
        out = *text;
    return text.has_value();
}

std::optional<Cell> cell(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Cell cell;
    // The chain stops at the first member that does not read. Only "formula" goes through
    // readOptional; a cell without any of the other three is refused.
    if (!required(object, QStringLiteral("value"), cell.value) ||
        !JsonValues::readOptional(object, QStringLiteral("formula"), cell.formula,
                                  JsonValues::text) ||
        !required(object, QStringLiteral("editable"), cell.editable) ||
        !required(object, QStringLiteral("kind"), cell.kind))
        return std::nullopt;
    return cell;
}

std::optional<QList<Cell>> row(const QJsonValue& value) {
    return list<Cell>(value, cell);
}

std::optional<QList<QList<Cell>>> rows(const QJsonValue& value) {
    return list<QList<Cell>>(value, row);
}

std::optional<Change> change(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Change change;
    if (!required(object, QStringLiteral("sheet"), change.sheet) ||
        !required(object, QStringLiteral("cell"), change.cell) ||
        !required(object, QStringLiteral("before"), change.before) ||
        !required(object, QStringLiteral("after"), change.after))
        return std::nullopt;
    return change;
}

std::optional<QList<Change>> changes(const QJsonValue& value) {
    return list<Change>(value, change);
}

} // namespace

QByteArray encode(const Request& request) {
    // The table holds pointers, so no text is copied, and its order is the order sent. The keys
    // are written unescaped below, so a new one must not need JSON escaping.
    const std::pair<const char*, const QString*> texts[] = {
        {"operation", &request.operation}, {"path", &request.path},
        {"output", &request.output},       {"previous", &request.previous},
        {"sheet", &request.sheet},         {"cell", &request.cell},
        {"value", &request.value},         {"kind", &request.kind},
        {"range", &request.range},         {"group", &request.group},
        {"measure", &request.measure}};
    // Written by hand: QJsonObject would sort the members, and the helper's order is fixed.
    QByteArray json("{");
    // Each text is followed by a comma without a check for the last one, because "row" always
    // comes next. With an empty measure and the default numbers the output ends in
    // "measure":"","row":1,"column":1}.
    for (const auto& [key, text] : texts) {
        json.append('"').append(key).append("\":");
        JsonText::appendString(json, *text);
        json.append(',');
    }
    json.append("\"row\":").append(QByteArray::number(request.row));
    json.append(",\"column\":").append(QByteArray::number(request.column));
    json.append('}');
    return json;
}

std::optional<Result> decode(const QByteArray& output) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    // Empty output is refused here as well, since it is no JSON object; so is valid JSON with an
    // array at the top.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Result result;
    using JsonValues::readOptional;
    using JsonValues::text;
    if (!readOptional(object, QStringLiteral("error"), result.error, text) ||
        !readOptional(object, QStringLiteral("sheets"), result.sheets, texts) ||
        !readOptional(object, QStringLiteral("sheet"), result.sheet, text) ||
        !readOptional(object, QStringLiteral("columns"), result.columns, texts) ||
        !readOptional(object, QStringLiteral("rows"), result.rows, rows) ||
        !readOptional(object, QStringLiteral("result"), result.result, text) ||
        !readOptional(object, QStringLiteral("changes"), result.changes, changes) ||
        !readOptional(object, QStringLiteral("total"), result.total, JsonValues::integer))
        return std::nullopt;
    return result;
}

} // namespace WorkbookEngine
