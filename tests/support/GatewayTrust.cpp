/*
 * Gives clients in a test a certificate authority to trust, read from a PEM file. One function
 * changes the default TLS configuration in this process's memory; the other drives the certutil
 * program on an NSS database under HOME, which outlasts the process. Neither depends on the other,
 * and both look for the authority before adding it. Failures come back as false, with a sentence
 * in the optional error string.
 */
#include "GatewayTrust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Returns false in every case, so a caller can set the text and leave in one statement; a null
// `error` drops the text.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Runs certutil with `arguments`; true when it exits with 0.
bool certutil(const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("certutil"), arguments);
    if (!process.waitForStarted(10000))
        return false;
    // With its input closed, a certutil that asks a question reads end of file instead of waiting
    // for an answer.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool trustCaInQt(const QString& caPath, QString* error) {
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caPath);
    if (ca.isEmpty())
        return fail(error, QStringLiteral("no certificate in ") + caPath);
    // This is a copy, so the longer list takes effect only once it is set as the default again
    // below.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = config.caCertificates();
    bool changed = false;
    for (const QSslCertificate& one : ca) {
        if (!trusted.contains(one)) {
            trusted.append(one);
            changed = true;
        }
    }
    if (changed) {
        config.setCaCertificates(trusted);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    return true;
}

bool trustCaInWebEngine(const QString& caPath, QString* error) {
    const QString session = qEnvironmentVariable("ZT_SESSION_DIR");
    const QString home = QDir::homePath();
    // The added slash makes this a test for a folder inside the session: with a session of /a/s,
    // the home /a/s/home passes, while /a/s2/home and /a/s itself are refused.
    if (session.isEmpty() || !QDir::cleanPath(home).startsWith(QDir::cleanPath(session) + '/'))
        return fail(error, QStringLiteral("HOME is not the test session's; run the test under "
                                          "scripts/test-session"));
    QFile file(caPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read ") + caPath);
    const QByteArray pem = file.readAll();
    if (QSslCertificate::fromData(pem).isEmpty())
        return fail(error, QStringLiteral("no certificate in ") + caPath);

    const QString dbDir = home + QStringLiteral("/.pki/nssdb");
    if (!QDir().mkpath(dbDir))
        return fail(error, QStringLiteral("cannot make ") + dbDir);
    QFile::setPermissions(home + QStringLiteral("/.pki"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Held until the function returns, so looking for the database, creating it and adding the
    // certificate form one step for other test processes.
    QLockFile lock(dbDir + QStringLiteral("/.zt-trust.lock"));
    lock.setStaleLockTime(60000);
    if (!lock.tryLock(60000))
        return fail(error, QStringLiteral("the NSS database stays locked"));

    const QString db = QStringLiteral("sql:") + dbDir;
    QString output;
    // certutil -N runs only when cert9.db is missing; an existing database keeps the authorities
    // it has.
    if (!QFileInfo::exists(dbDir + QStringLiteral("/cert9.db")) &&
        !certutil(
            {QStringLiteral("-d"), db, QStringLiteral("-N"), QStringLiteral("--empty-password")},
            &output))
        return fail(error, QStringLiteral("certutil -N failed: ") + output);
    // One nickname per authority, so several gateways' authorities can stand side by side.
    const QString nickname =
        QStringLiteral("zt-gateway-") +
        QString::fromLatin1(
            QCryptographicHash::hash(pem, QCryptographicHash::Sha256).toHex().left(16));
    // Listing by nickname fails when the name is absent. As the nickname comes from a hash of the
    // file's bytes, a hit means this very file was added before.
    if (certutil({QStringLiteral("-d"), db, QStringLiteral("-L"), QStringLiteral("-n"), nickname}))
        return true;
    // "C,," trusts the authority to issue TLS server certificates and leaves the email and code
    // signing fields empty.
    if (!certutil({QStringLiteral("-d"), db, QStringLiteral("-A"), QStringLiteral("-t"),
                   QStringLiteral("C,,"), QStringLiteral("-n"), nickname, QStringLiteral("-i"),
                   caPath},
                  &output))
        return fail(error, QStringLiteral("certutil -A failed: ") + output);
    return true;
}
