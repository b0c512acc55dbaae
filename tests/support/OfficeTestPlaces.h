#pragma once

#include "OfficePreviews.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The body of a shell script that runs real LibreOffice through tests/support/bounded-soffice:
// a time limit with one retry, and at most two runs of the test session at once. An environment
// never reaches it through the office sandbox, so the script carries its own, and the two lock
// files are made here beforehand, since the sandbox cannot make them.
QByteArray boundedSofficeScript();

// Places for office previews in a test. The sandbox replaces /tmp with an empty one, so what its
// LibreOffice (or stand-in) must see lives in a folder outside /tmp: the test session's own, else
// /var/tmp.
class OfficeTestPlaces {
public:
    OfficeTestPlaces();

    bool valid() const { return m_folder.isValid(); }
    QString path(const QString& name) const { return m_folder.filePath(name); }

    // Settings whose LibreOffice is `program`, with a cache and working folders of their own here
    // and the given time limit.
    OfficePreviews::Settings settings(const QString& program,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Real LibreOffice through `boundedSofficeScript`.
    OfficePreviews::Settings libreOffice();
    // A shell script named `name` here, runnable, whose body follows "#!/bin/sh".
    QString script(const QString& name, const QByteArray& body);

    QString cacheFolder() const { return path(QStringLiteral("cache")); }
    QString previews() const { return cacheFolder() + QStringLiteral("/previews"); }
    QString profile() const { return cacheFolder() + QStringLiteral("/office-profile"); }

private:
    QTemporaryDir m_folder;
};

// Makes `previews` the application's instance while it lives.
class SharedOfficePreviews {
public:
    explicit SharedOfficePreviews(OfficePreviews* previews) : m_before(OfficePreviews::shared()) {
        OfficePreviews::setShared(previews);
    }
    ~SharedOfficePreviews() { OfficePreviews::setShared(m_before); }

private:
    OfficePreviews* m_before;
};
