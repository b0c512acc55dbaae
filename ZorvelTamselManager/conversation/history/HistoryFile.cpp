/*
 * Converts a list of conversations to JSON bytes and back. Writing appends the text piece by
 * piece, which keeps the keys in a fixed order that QJsonObject, with its sorted keys, would not.
 * Reading lets Qt parse the document and then checks it from thread to entry to single value. Each
 * reader returns nullopt for a value it refuses, and every caller passes that upwards, so one bad
 * value makes the whole decode fail. A new field needs a change on both sides.
 */
#include "HistoryFile.h"

#include "CanonicalUuid.h"
#include "JsonText.h"
#include "JsonValues.h"
#include "ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

namespace {

// QUuid writes lower-case digits, so the text is raised to the stored form here.
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Writes the key with quotes and colon, so id becomes "id": in the output. The key is not escaped,
// so pass only plain literals.
void appendKey(QByteArray& out, const char* key) {
    out.append('"');
    out.append(key);
    out.append("\":");
}

void appendEntry(QByteArray& out, const ChatEntry& entry) {
    out.append('{');
    appendKey(out, "id");
    JsonText::appendString(out, uuidText(entry.id));
    out.append(',');
    appendKey(out, "role");
    JsonText::appendString(out, ChatEntry::rawValue(entry.role));
    out.append(',');
    appendKey(out, "text");
    JsonText::appendString(out, entry.text);
    out.append('}');
}

// Required fields come first, so each optional one can write its own leading comma: something
// always stands before it.
void appendThread(QByteArray& out, const ChatThread& thread) {
    out.append('{');
    appendKey(out, "id");
    JsonText::appendString(out, uuidText(thread.id));
    out.append(',');
    appendKey(out, "title");
    JsonText::appendString(out, thread.title);
    out.append(',');
    appendKey(out, "project");
    // The fully encoded form is also the one readUrl() compares against when loading.
    JsonText::appendString(out, thread.project.toString(QUrl::FullyEncoded));
    out.append(',');
    appendKey(out, "model");
    JsonText::appendString(out, thread.model);
    if (thread.session) {
        out.append(',');
        appendKey(out, "session");
        JsonText::appendString(out, *thread.session);
    }
    out.append(',');
    appendKey(out, "messages");
    out.append('[');
    for (qsizetype i = 0; i < thread.messages.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendEntry(out, thread.messages.at(i));
    }
    out.append(']');
    // Three states survive a save: no key for unset, and true or false when a value was given.
    if (thread.isQuick) {
        out.append(',');
        appendKey(out, "isQuick");
        out.append(*thread.isQuick ? "true" : "false");
    }
    if (thread.archivedAt) {
        out.append(',');
        appendKey(out, "archivedAt");
        // Writes the fewest digits that still read back as the same number, without an exponent:
        // 86400.5 stays 86400.5 and is not padded with zeros.
        out.append(QByteArray::number(ReferenceDate::seconds(*thread.archivedAt), 'f',
                                      QLocale::FloatingPointShortest));
    }
    // A context that is set but empty is written as [], which keeps it apart from one that was
    // never set.
    if (thread.quickContext) {
        out.append(',');
        appendKey(out, "quickContext");
        out.append('[');
        for (qsizetype i = 0; i < thread.quickContext->size(); ++i) {
            if (i > 0)
                out.append(',');
            JsonText::appendString(out, uuidText(thread.quickContext->at(i)));
        }
        out.append(']');
    }
    out.append('}');
}

// ---- reading ----

std::optional<QUuid> readUuid(const QJsonValue& value) {
    // This also covers a missing key, because QJsonObject gives an undefined value for it and that
    // is not a string.
    if (!value.isString())
        return std::nullopt;
    return CanonicalUuid::parse(value.toString());
}

// Text that UTF-8 cannot carry (a lone surrogate from an escape such as "\udc00") would come
// back different from the next save; a file holding it is refused as unreadable instead.
std::optional<QString> readText(const QJsonValue& value) {
    std::optional<QString> text = JsonValues::text(value);
    if (text && !QStringView(*text).isValidUtf16())
        return std::nullopt;
    return text;
}

// Accepts only a non-empty absolute address. Strict parsing refuses malformed input instead of
// repairing it, and an address without a scheme, such as "folder/a", counts as relative.
std::optional<QUrl> readUrl(const QJsonValue& value) {
    const std::optional<QString> text = readText(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // Only an address that reads back as itself once written: percent escapes of bytes that are
    // not UTF-8 (an encoded lone surrogate) are written differently than they were read.
    const QString written = url.toString(QUrl::FullyEncoded);
    const QUrl again(written, QUrl::StrictMode);
    // Compares both the address and its text, since either could differ after one more round of
    // writing and reading.
    if (!again.isValid() || again != url || again.toString(QUrl::FullyEncoded) != written)
        return std::nullopt;
    return url;
}

// All three fields are required, and a role name that is not known refuses the entry rather than
// falling back to some default.
std::optional<ChatEntry> readEntry(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QUuid> id = readUuid(object.value(QStringLiteral("id")));
    const std::optional<QString> raw = readText(object.value(QStringLiteral("role")));
    const std::optional<QString> text = readText(object.value(QStringLiteral("text")));
    if (!id || !raw || !text)
        return std::nullopt;
    const std::optional<ChatEntry::Role> role = ChatEntry::roleFromRawValue(*raw);
    if (!role)
        return std::nullopt;
    return ChatEntry{*id, *role, *text};
}

std::optional<QList<ChatEntry>> readEntries(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<ChatEntry> entries;
    const QJsonArray array = value.toArray();
    entries.reserve(array.size());
    // The first bad entry ends the loop, and the entries read so far are dropped with the local
    // list.
    for (const QJsonValue& element : array) {
        std::optional<ChatEntry> entry = readEntry(element);
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

// An empty array is valid and gives an empty list, matching what appendThread() writes for an
// empty context.
std::optional<QList<QUuid>> readUuids(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<QUuid> ids;
    for (const QJsonValue& element : value.toArray()) {
        const std::optional<QUuid> id = readUuid(element);
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

std::optional<bool> readBool(const QJsonValue& value) {
    // No conversion takes place: the number 1 or the string "true" is refused.
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QDateTime> readDate(const QJsonValue& value) {
    // JSON has a single number type, which Qt reports as double, so whole seconds pass as well.
    if (!value.isDouble())
        return std::nullopt;
    return ReferenceDate::date(value.toDouble());
}

std::optional<ChatThread> readThread(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ChatThread thread;
    const std::optional<QUuid> id = readUuid(object.value(QStringLiteral("id")));
    const std::optional<QString> title = readText(object.value(QStringLiteral("title")));
    const std::optional<QUrl> project = readUrl(object.value(QStringLiteral("project")));
    const std::optional<QString> model = readText(object.value(QStringLiteral("model")));
    // Not const, so that the list can be moved into the thread below instead of copied.
    std::optional<QList<ChatEntry>> messages =
        readEntries(object.value(QStringLiteral("messages")));
    // All required fields are checked before any is dereferenced.
    if (!id || !title || !project || !model || !messages)
        return std::nullopt;
    thread.id = *id;
    thread.title = *title;
    thread.project = *project;
    thread.model = *model;
    thread.messages = std::move(*messages);
    // Each call writes straight into its field of the thread, using the reader it is given. A
    // false result refuses the whole thread, so a partly filled one never leaves this function.
    if (!JsonValues::readOptional(object, QStringLiteral("session"), thread.session, readText) ||
        !JsonValues::readOptional(object, QStringLiteral("isQuick"), thread.isQuick, readBool) ||
        !JsonValues::readOptional(object, QStringLiteral("archivedAt"), thread.archivedAt,
                                  readDate) ||
        !JsonValues::readOptional(object, QStringLiteral("quickContext"), thread.quickContext,
                                  readUuids))
        return std::nullopt;
    return thread;
}

} // namespace

// No conversations give "[]", which decode() reads back as an empty list, not as a failure.
QByteArray HistoryFile::encode(const QList<ChatThread>& threads) {
    QByteArray out;
    out.append('[');
    for (qsizetype i = 0; i < threads.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendThread(out, threads.at(i));
    }
    out.append(']');
    return out;
}

std::optional<QList<ChatThread>> HistoryFile::decode(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Empty data is not valid JSON and gives nullopt, as does a document whose top level is an
    // object.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<ChatThread> threads;
    const QJsonArray array = document.array();
    threads.reserve(array.size());
    for (const QJsonValue& element : array) {
        // Threads already read are discarded when a later one fails; of three with a bad third,
        // none is returned.
        std::optional<ChatThread> thread = readThread(element);
        if (!thread)
            return std::nullopt;
        threads.append(std::move(*thread));
    }
    return threads;
}
