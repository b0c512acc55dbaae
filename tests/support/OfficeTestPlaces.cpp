#include "OfficeTestPlaces.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder the sandbox can be shown: not under /tmp, which it replaces with an empty one.
QString sandboxVisibleRoot() {
    const QString session = qEnvironmentVariable("ZT_SESSION_DIR");
    return session.isEmpty() || session.startsWith(QStringLiteral("/tmp/"))
               ? QStringLiteral("/var/tmp")
               : session;
}

// Writes `bytes` to `path` in one rename, so tests that make it at the same time never see half.
bool writeWhole(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    out.setPermissions(mode);
    return out.commit();
}

} // namespace

QString sandboxSoffice() {
    // bounded-soffice finds the same folder itself from ZT_SESSION_DIR.
    const QString session = qEnvironmentVariable("ZT_SESSION_DIR");
    const QString folder = session.isEmpty() || session.startsWith(QStringLiteral("/tmp/"))
                               ? QStringLiteral("/var/tmp/zt-soffice-%1").arg(::getuid())
                               : session + QStringLiteral("/soffice");
    const QString script = folder + QStringLiteral("/soffice");
    QDir().mkpath(folder);
    for (int slot = 1; slot <= 2; ++slot) {
        QFile lock(folder + QStringLiteral("/soffice-slot-%1").arg(slot));
        static_cast<void>(lock.open(QIODevice::Append));
    }
    constexpr QFileDevice::Permissions runnable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile wrapper(QStringLiteral(ZT_BOUNDED_SOFFICE));
    if (!wrapper.open(QIODevice::ReadOnly) ||
        !writeWhole(folder + QStringLiteral("/bounded-soffice"), wrapper.readAll(), runnable))
        return {};
    // Inside the sandbox no environment reaches it: it names its own folder for the locks.
    writeWhole(script,
               "#!/bin/sh\nhere=\"${0%/*}\"\n"
               "ZT_SOFFICE_SLOTS=\"$here\" exec \"$here/bounded-soffice\" \"$@\"\n",
               runnable);
    return script;
}

OfficeTestPlaces::OfficeTestPlaces()
    : m_folder(sandboxVisibleRoot() + QStringLiteral("/zt-office-test-XXXXXX")) {
    QDir().mkpath(path(QStringLiteral("tmp")));
    const QByteArray log = QFile::encodeName(logPath());
    // Held open for reading and writing, so that a stand-in's write never waits for a reader and
    // this side never sees the end of the pipe.
    if (m_folder.isValid() && ::mkfifo(log.constData(), 0600) == 0)
        m_log = ::open(log.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_log >= 0)
        ::fcntl(m_log, F_SETPIPE_SZ, 1 << 20);
}

OfficeTestPlaces::~OfficeTestPlaces() {
    if (m_log >= 0)
        ::close(m_log);
}

QStringList OfficeTestPlaces::notes() const {
    char block[4096];
    ssize_t got = 0;
    while (m_log >= 0 && (got = ::read(m_log, block, sizeof block)) > 0)
        m_read.append(block, got);
    QStringList lines = QString::fromUtf8(m_read).split(u'\n');
    lines.removeLast(); // what follows the last line break is not a whole line yet
    return lines;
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

OfficePreviews::Settings OfficeTestPlaces::libreOffice() {
    // Each of its two tries keeps to its own limit; the preview's is above both.
    return settings(sandboxSoffice(), std::chrono::seconds(300));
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
