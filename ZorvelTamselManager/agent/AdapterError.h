#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Every failure of the coding-agent adapter. Its description is the sentence the user sees: one
// of the fixed sentences below, or the system's own description of a file, process or parser
// failure, passed on unchanged.
class AdapterError : public std::exception {
public:
    explicit AdapterError(QString description);
    // The work was stopped: no failure to show, and no description.
    static AdapterError cancelled();

    bool isCancellation() const { return m_cancelled; }

    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    // Profile writer.
    static const QString modelUnavailable;
    static const QString notInstalled;
    static const QString catalogUnreadable;
    static const QString catalogLacksModel;
    // Catalog and version queries.
    static const QString queryFailed;
    // Pinned installation.
    static const QString downloadUnavailable;
    static const QString archiveMismatch;
    static const QString unpackFailed;
    static const QString packageIncomplete;
    static const QString signatureRejected;
    static const QString versionMismatch;
    static const QString releaseMissing;
    // Terminal launch.
    static const QString noModel;
    static const QString projectUnavailable;
    static const QString terminalRefused;

private:
    QString m_description;
    QByteArray m_utf8;
    bool m_cancelled = false;
};
