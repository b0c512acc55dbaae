/*
 * Converts a workspace's history between the bytes of "index.json" and a Manifest. decode() takes
 * the file whole or not at all: one bad entry makes it throw, since a version left out here would
 * vanish from the file at the next writeManifest(). encode() writes the keys that decode() looks
 * for and keeps the order of each list, so the newest version stays last.
 */
#include "ArtifactLibrary.h"

#include "CanonicalUuid.h"
#include "ReferenceDate.h"
#include "WorkbookEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// A digest names a file inside "versions"; anything but 64 lower-case hexadecimal characters
// could name a file elsewhere.
bool isDigest(const QString& text) {
    // Anchoring makes the whole text match; without it, "../" followed by 64 such characters would
    // pass.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern.match(text).hasMatch();
}

// A lone surrogate (from an escape such as "\udc00") cannot be written as UTF-8: a manifest
// holding one would change at its next write, so it is refused as unreadable.
bool isWritable(const QString& text) {
    return QStringView(text).isValidUtf16();
}

std::optional<ArtifactLibrary::Version> decodeVersion(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue date = object.value(QStringLiteral("date"));
    const QJsonValue reason = object.value(QStringLiteral("reason"));
    const QJsonValue digest = object.value(QStringLiteral("digest"));
    // Types and form are checked before conversion because the conversions report no error:
    // QUuid::fromString() gives a null id for malformed text, and toString() gives an empty string
    // for a value of another type.
    if (!id.isString() || !CanonicalUuid::matches(id.toString()) || !date.isDouble() ||
        !reason.isString() || !isWritable(reason.toString()) || !digest.isString() ||
        !isDigest(digest.toString()))
        return std::nullopt;
    const std::optional<QDateTime> when = ReferenceDate::date(date.toDouble());
    if (!when)
        return std::nullopt;
    return ArtifactLibrary::Version{QUuid::fromString(id.toString()), *when, reason.toString(),
                                    digest.toString()};
}

} // namespace

ArtifactLibrary::Manifest ArtifactLibrary::Manifest::decode(const QByteArray& json,
                                                            const QString& file) {
    const WorkbookEngine::Failure unreadable(
        QStringLiteral("成果记录“%1”已损坏，无法读取。").arg(file));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw unreadable;
    // A missing key gives an undefined value, which is no object, so it is refused like a wrong
    // type.
    const QJsonValue paths = document.object().value(QStringLiteral("paths"));
    if (!paths.isObject())
        throw unreadable;
    Manifest manifest;
    const QJsonObject members = paths.toObject();
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (!member.value().isArray() || !isWritable(member.key()))
            throw unreadable;
        // operator[] creates the entry even for an empty array, so such a path stays in the
        // manifest and the scan still lists it.
        QList<Version>& versions = manifest.paths[member.key()];
        for (const QJsonValue& value : member.value().toArray()) {
            const std::optional<Version> version = decodeVersion(value);
            if (!version)
                throw unreadable;
            versions.append(*version);
        }
    }
    return manifest;
}

QByteArray ArtifactLibrary::Manifest::encode() const {
    QJsonObject members;
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        QJsonArray versions;
        for (const Version& version : path.value()) {
            // These four keys are all that is written for a version; other members met in a
            // decoded file are not kept.
            versions.append(QJsonObject{
                {QStringLiteral("id"), version.id.toString(QUuid::WithoutBraces).toUpper()},
                {QStringLiteral("date"), ReferenceDate::seconds(version.date)},
                {QStringLiteral("reason"), version.reason},
                {QStringLiteral("digest"), version.digest}});
        }
        members.insert(path.key(), versions);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("paths"), members}})
        .toJson(QJsonDocument::Compact);
}
