/*
 * Runs a Python HTTPS host as a child process and steers it through requests under /_control/. The
 * constructor does the whole start in order: certificates, process, then a wait for the port that
 * the host writes to a file. When a step fails it leaves a text in m_error and returns early.
 * Rules and the request log are kept on the host's side, so each call here is a blocking round
 * trip through control().
 */
#include "ReleaseHost.h"

#include "BlockingHttps.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// A missing file has size 0 here, so absent and empty files both make the folder incomplete.
bool completeCertDir(const QString& dir) {
    for (const char* name : {"ca.pem", "cert.pem", "key.pem"}) {
        if (QFileInfo(dir + QLatin1Char('/') + QLatin1String(name)).size() <= 0)
            return false;
    }
    return true;
}

// A file that cannot be opened reads as empty, which lets the constructor poll for one that does
// not exist yet.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ReleaseHost::ReleaseHost(const QString& root, quint16 port)
    : m_dir(std::make_unique<QTemporaryDir>()) {
    const QString sessionCerts = qEnvironmentVariable("ZT_GATEWAY_CERT_DIR");
    if (!sessionCerts.isEmpty() && completeCertDir(sessionCerts)) {
        m_certDir = sessionCerts;
    } else {
        m_certDir = m_dir->filePath(QStringLiteral("ca"));
        // Waits for the script to end; a script that cannot be started or crashes also gives a
        // value other than 0.
        if (QProcess::execute(QStringLiteral(ZT_GATEWAY_CA_SCRIPT), {m_certDir}) != 0) {
            m_error = QStringLiteral("gateway-ca failed");
            return;
        }
    }
    m_ca = QSslCertificate::fromPath(caPath());
    const QString ready = m_dir->filePath(QStringLiteral("ready"));
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(ZT_RELEASE_HOST_SCRIPT), QStringLiteral("--port"),
                            QString::number(port), QStringLiteral("--cert-dir"), m_certDir,
                            QStringLiteral("--root"), root, QStringLiteral("--ready-file"), ready});
    // Output goes to a file, not a pipe, so the host cannot stall on a full pipe that nobody
    // reads, and the text is at hand for the error below.
    m_process.setStandardOutputFile(m_dir->filePath(QStringLiteral("host.log")));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start");
        return;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        bool ok = false;
        // An absent or empty file fails the conversion and the loop tries again; "8443" with a
        // line break gives 8443. The port is taken from this file, not from the constructor's
        // argument.
        const quint16 chosen = readAll(ready).trimmed().toUShort(&ok);
        if (ok && chosen != 0) {
            m_port = chosen;
            return;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the release host did not get ready: ") +
              QString::fromUtf8(readAll(m_dir->filePath(QStringLiteral("host.log"))));
}

// Asks the host to end and gives it 3 seconds before killing it; the last wait collects the killed
// process.
ReleaseHost::~ReleaseHost() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString ReleaseHost::origin(const QString& host) const {
    return QStringLiteral("https://") + host + QLatin1Char(':') + QString::number(m_port);
}

// A failed call marks the running test as failed but does not stop it: the body is still returned,
// whatever it holds.
QByteArray ReleaseHost::control(const QByteArray& method, const QByteArray& name,
                                const QByteArray& body) const {
    HttpsRequest request;
    request.method = method;
    request.path = "/_control/" + name;
    request.body = body;
    if (!body.isEmpty())
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const HttpsAnswer answer = blockingHttps(m_port, m_ca, request);
    if (!answer.ok())
        ADD_FAILURE() << "release host control " << name.constData() << " failed: " << answer.status
                      << ' ' << answer.error.toStdString();
    return answer.body;
}

// An empty array is sent as "[]", which is not an empty body, so it still carries the JSON content
// type.
void ReleaseHost::setRules(const QJsonArray& rules) const {
    control("POST", "rules", QJsonDocument(rules).toJson(QJsonDocument::Compact));
}

// A body that is not a JSON array gives an empty list, and an entry without one of the fields
// gives an empty string in its place.
QList<QPair<QString, QString>> ReleaseHost::log() const {
    QList<QPair<QString, QString>> entries;
    for (const QJsonValue& entry : QJsonDocument::fromJson(control("GET", "log")).array())
        entries.append(qMakePair(entry[QLatin1String("host")].toString(),
                                 entry[QLatin1String("path")].toString()));
    return entries;
}

// Keeps the log's order and its repeats, and drops the host names.
QStringList ReleaseHost::requestedPaths() const {
    QStringList paths;
    for (const auto& entry : log())
        paths.append(entry.second);
    return paths;
}

// Uses the same control name as log(); only the method tells the two apart.
void ReleaseHost::clearLog() const {
    control("DELETE", "log");
}
