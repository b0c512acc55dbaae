#include "OfficeTestPlaces.h"

#include <QDir>
#include <QFile>

namespace {

QString sandboxVisibleRoot() {
    const QString session = qEnvironmentVariable("ZT_SESSION_DIR");
    return session.isEmpty() || session.startsWith(QStringLiteral("/tmp/"))
               ? QStringLiteral("/var/tmp")
               : session;
}

// Where bounded-soffice keeps its two lock files, as it finds the folder itself.
QString slotsFolder() {
    for (const char* name : {"ZT_SOFFICE_SLOTS", "ZT_SESSION_DIR"}) {
        const QString folder = qEnvironmentVariable(name);
        if (!folder.isEmpty())
            return folder;
    }
    return QStringLiteral("/var/tmp");
}

QByteArray quoted(const QString& text) {
    QByteArray bytes = QFile::encodeName(text);
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

} // namespace

OfficeTestPlaces::OfficeTestPlaces()
    : m_folder(sandboxVisibleRoot() + QStringLiteral("/zt-office-test-XXXXXX")) {
    QDir().mkpath(path(QStringLiteral("tmp")));
}

OfficePreviews::Settings OfficeTestPlaces::settings(const QString& program,
                                                    std::chrono::milliseconds limit) {
    OfficePreviews::Settings made;
    made.programs = {program};
    made.bubblewrap = QStringLiteral("/usr/bin/bwrap");
    made.cacheFolder = cacheFolder();
    made.temporaryFolder = path(QStringLiteral("tmp"));
    made.timeLimit = limit;
    return made;
}

QByteArray boundedSofficeScript() {
    const QString locks = slotsFolder();
    for (int slot = 1; slot <= 2; ++slot) {
        QFile lock(locks + QStringLiteral("/soffice-slot-%1").arg(slot));
        static_cast<void>(lock.open(QIODevice::Append));
    }
    return "ZT_SOFFICE_SLOTS=" + quoted(locks) + " exec " +
           quoted(QStringLiteral(ZT_BOUNDED_SOFFICE)) + " \"$@\"\n";
}

OfficePreviews::Settings OfficeTestPlaces::libreOffice() {
    const QString program = script(QStringLiteral("soffice"), boundedSofficeScript());
    // Each of its two tries keeps to its own limit; the preview's is above both.
    return settings(program, std::chrono::seconds(300));
}

QString OfficeTestPlaces::script(const QString& name, const QByteArray& body) {
    const QString file = path(name);
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write("#!/bin/sh\n" + body);
    out.close();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return file;
}
