#pragma once

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The local release host (tests/peers/release_host.py) as a test fixture: serves the files of
// `root` on its own port of 127.0.0.1, under the names "localhost" and "127.0.0.1", with the
// test session's certificate (or one of its own outside a session). Ends with the object.
class ReleaseHost {
public:
    // Port 0 picks a free one.
    explicit ReleaseHost(const QString& root, quint16 port = 0);
    ~ReleaseHost();
    ReleaseHost(const ReleaseHost&) = delete;
    ReleaseHost& operator=(const ReleaseHost&) = delete;

    bool started() const { return m_port != 0; }
    QString startError() const { return m_error; }
    quint16 port() const { return m_port; }
    QString caPath() const { return m_certDir + QStringLiteral("/ca.pem"); }
    // "https://HOST:PORT" for one of the host's two names.
    QString origin(const QString& host = QStringLiteral("localhost")) const;

    // Canned answers for exact paths: {"path", "status"?, "location"?, "delay_ms"?, "body"?,
    // "stall_ms"?, "drip_ms"?} (see release_host.py).
    void setRules(const QJsonArray& rules) const;
    // The requests received, as (Host header, path).
    QList<QPair<QString, QString>> log() const;
    QStringList requestedPaths() const;
    void clearLog() const;

private:
    QByteArray control(const QByteArray& method, const QByteArray& name,
                       const QByteArray& body = {}) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_certDir;
    QList<QSslCertificate> m_ca;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
