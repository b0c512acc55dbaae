#pragma once

#include "OfficePreviews.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Real LibreOffice for the office sandbox, kept to the tests' limits: a script that runs
// tests/support/bounded-soffice (a time limit with one retry, and at most two runs of the test
// session at once). It lies with a copy of that wrapper and its two lock files in a folder of the
// test session's own, outside the checkout and outside /tmp: the sandbox shows a LibreOffice that
// lies outside /usr by showing its folder, read-only, and nothing else of the host, so the lock
// files are made here beforehand and the script finds the wrapper beside itself. The same folder
// holds the locks of every other LibreOffice run of the session.
QString sandboxSoffice();

// Places for office previews in a test, in a folder of their own outside /tmp (the sandbox shows
// an empty one): the test session's own, else /var/tmp. A stand-in LibreOffice written here with
// `script` is shown this folder, read-only, as a LibreOffice's own folder is; it reports what it
// saw through `notes`.
class OfficeTestPlaces {
public:
    OfficeTestPlaces();
    ~OfficeTestPlaces();
    OfficeTestPlaces(const OfficeTestPlaces&) = delete;
    OfficeTestPlaces& operator=(const OfficeTestPlaces&) = delete;

    bool valid() const { return m_folder.isValid() && m_log >= 0; }
    QString path(const QString& name) const { return m_folder.filePath(name); }

    // Settings whose LibreOffice is `program`, with a cache and working folders of their own here
    // and the given time limit.
    OfficePreviews::Settings settings(const QString& program,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Real LibreOffice through `sandboxSoffice`.
    OfficePreviews::Settings libreOffice();
    // A shell script named `name` here, runnable, whose body follows "#!/bin/sh".
    QString script(const QString& name, const QByteArray& body);

    QString cacheFolder() const { return path(QStringLiteral("cache")); }
    QString previews() const { return cacheFolder() + QStringLiteral("/previews"); }

    // The lines that stand-ins wrote so far, in order, through the pipe "log" here (its path is
    // `logPath`): a pipe, since what a sandbox is shown of this folder is read-only, and a pipe
    // can still be written through it.
    QStringList notes() const;
    QString logPath() const { return path(QStringLiteral("log")); }

private:
    QTemporaryDir m_folder;
    int m_log = -1;
    mutable QByteArray m_read;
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
