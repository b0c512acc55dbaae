/*
 * Judges a program file by one of two routes chosen in verify(): a configured verifier command run
 * as a child process, or a look at the file's first 20 bytes. Either route answers false when it
 * cannot finish, so an unreadable file and a refused one look alike to the caller. No result is
 * kept, and each call blocks until it has its answer.
 */
#include "CodeSignature.h"

#include "BuildConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

namespace {

// The fields of an ELF header that say what it runs on, at their fixed offsets.
constexpr int elfHeaderSize = 20;
constexpr char elfClass64 = 2;
constexpr char elfLittleEndian = 1;
constexpr quint16 executableType = 2;      // ET_EXEC
constexpr quint16 positionIndependent = 3; // ET_DYN: how static-pie programs are marked

quint16 nativeMachine() {
#if defined(__x86_64__)
    return 62; // EM_X86_64
#elif defined(__aarch64__)
    return 183; // EM_AARCH64
#else
#error "no ELF machine number for this architecture"
#endif
}

// Each byte goes through quint8 first, since a plain char of 0x80 or more may be negative and
// would spread its sign bits: B7 00 must give 183.
quint16 littleEndian16(const char* bytes) {
    return quint16(quint8(bytes[0]) | (quint8(bytes[1]) << 8));
}

} // namespace

CodeSignature::CodeSignature(QStringList verifier, int timeLimitMs)
    : m_verifier(std::move(verifier)), m_timeLimitMs(timeLimitMs) {}

QStringList CodeSignature::standardVerifier() {
    return QProcess::splitCommand(BuildConfig::text(BuildSettings::signatureVerifier));
}

QString CodeSignature::vendorRequirement(const QString& teamId, const QString& identifier) {
    return QStringLiteral("anchor apple generic and certificate leaf[subject.OU] = \"") + teamId +
           QStringLiteral("\" and identifier \"") + identifier + QLatin1Char('"');
}

bool CodeSignature::verify(const QString& path, const QString& requirementText) const {
    if (!m_verifier.isEmpty())
        return runVerifier(path, requirementText);
    return isNativeExecutable(path);
}

bool CodeSignature::isNativeExecutable(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char header[elfHeaderSize];
    if (file.read(header, elfHeaderSize) != elfHeaderSize)
        return false;
    // The literal is split because "\x7fE" would be read as one longer hex escape. The byte order
    // is settled here, before the two-byte fields below are read.
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        header[4] != elfClass64 || header[5] != elfLittleEndian)
        return false;
    const quint16 type = littleEndian16(header + 16);
    return (type == executableType || type == positionIndependent) &&
           littleEndian16(header + 18) == nativeMachine();
}

bool CodeSignature::runVerifier(const QString& path, const QString& requirementText) const {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(m_verifier.first(), m_verifier.mid(1) + QStringList{path, requirementText},
                  QIODevice::ReadOnly);
    if (!process.waitForStarted(m_timeLimitMs))
        return false;
    // A verifier that never answers would hold an install or an import for good.
    if (!process.waitForFinished(m_timeLimitMs)) {
        // Starting and finishing each get the full limit, so with the default a call can last
        // about 65 seconds, this wait for the killed child included.
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crashed verifier counts as a
    // refusal.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
