#pragma once

#include "BlockingHttps.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

// One request as the fake gateway received it.
struct GatewayRequest {
    QString method;
    QString path;                   // with its query
    QMap<QString, QString> headers; // lower-case names
    QByteArray body;
    QJsonValue json; // the body parsed, or null
};

// The fake gateway (tests/peers/gateway.py) as a test fixture: its own process on its own
// ephemeral port, so tests may run in parallel. It serves the session's certificate when the
// test session made one (everything in the session already trusts it) and otherwise makes its
// own in a temporary folder. The process ends with the object.
//
// Control calls fail the running test (ADD_FAILURE) when the gateway does not answer them.
class GatewayPeer {
public:
    GatewayPeer(); // starts the gateway; see started()
    ~GatewayPeer();
    GatewayPeer(const GatewayPeer&) = delete;
    GatewayPeer& operator=(const GatewayPeer&) = delete;

    bool started() const { return m_port != 0; }
    QString startError() const { return m_error; }
    QString serverLog() const; // what the gateway printed, for failure messages

    quint16 port() const { return m_port; }
    QString origin() const;  // "https://localhost:PORT"
    QString apiBase() const; // origin + "/v1"
    QUrl url(const QString& pathAndQuery) const;
    QString caPath() const { return m_certDir + QStringLiteral("/ca.pem"); }
    QString certDir() const { return m_certDir; }
    QList<QSslCertificate> ca() const { return m_ca; }

    // A bearer key that /v1 accepts from the start.
    static QString testKey() { return QStringLiteral("zt-test-key-0123456789"); }

    // A request to the gateway itself, for tests that read an answer directly.
    HttpsAnswer request(const HttpsRequest& request) const;
    HttpsAnswer get(const QByteArray& path, const QByteArray& cookie = {}) const;

    // ---- control --------------------------------------------------------------------------
    QJsonValue control(const QByteArray& method, const QByteArray& name,
                       const QJsonValue& body = QJsonValue()) const;
    void reset() const;
    // Every open session now belongs to `user`, who is also the test sign-in's default; an
    // empty name signs everybody out.
    void setUser(const QString& user) const;
    QByteArray newSession(const QString& user) const; // a "name=value" cookie
    void setBalance(double minor, const QString& user = {}) const;
    void setTokens(const QJsonArray& rows, const QString& user = {}) const;
    void setApiBase(const QJsonValue& apiBase, const QString& user = {}) const;
    void acceptKey(const QString& key) const;
    void setModels(const QStringList& models, std::optional<int> bodySize = std::nullopt) const;
    void setCatalog(const QJsonArray& entries) const;
    void queueResponse(const QJsonObject& script) const;
    void setDefaultResponse(const QJsonObject& script) const;
    void clearResponses() const;
    void setDelay(const QString& path, int ms) const;
    void addOverride(const QJsonObject& rule) const;
    void clearOverrides() const;

    // The request log, optionally only the requests whose path starts with `pathPrefix`.
    QList<GatewayRequest> requests(const QString& pathPrefix = {}) const;
    void clearLog() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_certDir;
    QList<QSslCertificate> m_ca;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
