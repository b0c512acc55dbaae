/*
 * Runs a local HTTPS gateway as a Python child process and steers it from the test. The
 * constructor finds or makes certificates, starts the script and waits for it to publish its port;
 * a failure at one of these stages leaves a text in m_error. After that everything goes through
 * request(), and the setters are thin wrappers over control(), which sends JSON to paths under
 * /_control/ and reports a refused call as a test failure. The setters are const because the state
 * they change lives in the gateway process.
 */
#include "GatewayPeer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

namespace {

// A missing file has size 0 in QFileInfo, so one comparison rejects both absent and empty files.
bool completeCertDir(const QString& dir) {
    for (const char* name : {"ca.pem", "cert.pem", "key.pem"}) {
        if (QFileInfo(dir + QLatin1Char('/') + QLatin1String(name)).size() <= 0)
            return false;
    }
    return true;
}

// Gives an empty string when the file cannot be opened, which the constructor's polling relies on
// while the ready file does not exist yet.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

GatewayPeer::GatewayPeer() : m_dir(std::make_unique<QTemporaryDir>()) {
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
        return;
    }
    // Certificates prepared for the whole test session are reused when complete, which saves
    // making an authority for each gateway. An incomplete folder is ignored and a private one is
    // made instead.
    const QString sessionCerts = qEnvironmentVariable("ZT_GATEWAY_CERT_DIR");
    if (!sessionCerts.isEmpty() && completeCertDir(sessionCerts)) {
        m_certDir = sessionCerts;
    } else {
        m_certDir = m_dir->filePath(QStringLiteral("ca"));
        // This blocks until the script ends, and a script that cannot start or crashes also gives
        // a non-zero result. The files are checked even after a zero exit, since the gateway needs
        // all three.
        const int made = QProcess::execute(QStringLiteral(ZT_GATEWAY_CA_SCRIPT), {m_certDir});
        if (made != 0 || !completeCertDir(m_certDir)) {
            m_error = QStringLiteral("gateway-ca failed");
            return;
        }
    }
    // Loaded once here; request() passes these certificates along with each call so that the
    // gateway's own authority is accepted.
    m_ca = QSslCertificate::fromPath(caPath());

    const QString ready = m_dir->filePath(QStringLiteral("ready"));
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    // Port 0 leaves the choice of a free port to the system, so gateways of parallel tests do not
    // collide. The number actually in use comes back through the ready file.
    m_process.setArguments({QStringLiteral(ZT_GATEWAY_SCRIPT), QStringLiteral("--port"),
                            QStringLiteral("0"), QStringLiteral("--cert-dir"), m_certDir,
                            QStringLiteral("--ready-file"), ready, QStringLiteral("--accept-key"),
                            testKey()});
    // A file, not a pipe: a pipe nobody reads would stall the gateway once it filled up.
    m_process.setStandardOutputFile(m_dir->filePath(QStringLiteral("gateway.log")));
    // Error output goes into the same log file, so a Python traceback shows up in serverLog() and
    // in the error text below.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        bool ok = false;
        // A missing, empty or non-numeric ready file fails the conversion and is tried again after
        // 20 ms. Trimming allows for a final newline: "8443\n" gives 8443.
        const quint16 port = readAll(ready).trimmed().toUShort(&ok);
        if (ok && port != 0) {
            m_port = port;
            return;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the gateway did not get ready: ") + serverLog();
}

GatewayPeer::~GatewayPeer() {
    if (m_process.state() != QProcess::NotRunning) {
        // The gateway gets three seconds to end by itself before it is killed. This runs before
        // the members are destroyed, so the temporary folder with its log and certificates still
        // exists while the process shuts down.
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString GatewayPeer::serverLog() const {
    // Reads the file afresh each time, so it can be called while the gateway is running and shows
    // what has been written so far.
    return m_dir ? readAll(m_dir->filePath(QStringLiteral("gateway.log"))) : QString();
}

QString GatewayPeer::origin() const {
    return QStringLiteral("https://localhost:") + QString::number(m_port);
}

QString GatewayPeer::apiBase() const {
    return origin() + QStringLiteral("/v1");
}

QUrl GatewayPeer::url(const QString& pathAndQuery) const {
    // The argument must begin with a slash, because the origin ends in the port number: "models"
    // would be glued onto the digits.
    return QUrl(origin() + pathAndQuery);
}

HttpsAnswer GatewayPeer::request(const HttpsRequest& request) const {
    // A gateway that did not start yields an answer with an error instead of a connection attempt,
    // and control() turns that into a test failure.
    if (!started()) {
        HttpsAnswer answer;
        answer.error = QStringLiteral("the gateway is not running");
        return answer;
    }
    return blockingHttps(m_port, m_ca, request);
}

HttpsAnswer GatewayPeer::get(const QByteArray& path, const QByteArray& cookie) const {
    HttpsRequest one;
    one.path = path;
    // The cookie is sent as the header's whole value; an empty one leaves the header out, which
    // makes the request anonymous.
    if (!cookie.isEmpty())
        one.headers.append(qMakePair(QByteArray("Cookie"), cookie));
    return request(one);
}

QJsonValue GatewayPeer::control(const QByteArray& method, const QByteArray& name,
                                const QJsonValue& body) const {
    HttpsRequest one;
    one.method = method;
    one.path = "/_control/" + name;
    // Only objects and arrays are sent. Another value, such as the null of a call without a body,
    // leaves the body and its Content-Type out, whereas an empty object is still sent as {}.
    if (body.isObject())
        one.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        one.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    if (!one.body.isEmpty())
        one.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const HttpsAnswer answer = request(one);
    if (!answer.ok()) {
        // The failure is recorded without stopping the test. The null value returned reads as
        // empty when indexed, so newSession() then gives an empty cookie and requests() an empty
        // list.
        ADD_FAILURE() << "gateway control " << method.constData() << ' ' << name.constData()
                      << " failed: " << answer.status << ' ' << answer.error.toStdString() << ' '
                      << answer.body.constData();
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    // A successful reply that is not JSON comes back as an empty object.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void GatewayPeer::reset() const {
    control("POST", "reset");
}

void GatewayPeer::setUser(const QString& user) const {
    // An empty name is sent as JSON null, so the gateway can tell "no user" from a user with an
    // empty name.
    control("POST", "user",
            QJsonObject{{QStringLiteral("user"), user.isEmpty() ? QJsonValue() : user}});
}

QByteArray GatewayPeer::newSession(const QString& user) const {
    const QJsonValue answer = control("POST", "session", QJsonObject{{"user", user}});
    // The result can be passed to get() as its cookie argument.
    return answer[QLatin1String("cookie")].toString().toUtf8();
}

void GatewayPeer::setBalance(double minor, const QString& user) const {
    QJsonObject body{{"balance_cny_minor", minor}};
    // Without a user the key is left out rather than sent empty, so the gateway decides whose
    // account is meant. setTokens() and setApiBase() follow the same rule and post to the same
    // address, each with its own key.
    if (!user.isEmpty())
        body.insert(QStringLiteral("user"), user);
    control("POST", "account", body);
}

void GatewayPeer::setTokens(const QJsonArray& rows, const QString& user) const {
    QJsonObject body{{"tokens", rows}};
    if (!user.isEmpty())
        body.insert(QStringLiteral("user"), user);
    control("POST", "account", body);
}

void GatewayPeer::setApiBase(const QJsonValue& apiBase, const QString& user) const {
    // Taken as a JSON value, so a test can send null or a value of the wrong type as well as a
    // string.
    QJsonObject body{{"api_base", apiBase}};
    if (!user.isEmpty())
        body.insert(QStringLiteral("user"), user);
    control("POST", "account", body);
}

void GatewayPeer::acceptKey(const QString& key) const {
    control("POST", "keys", QJsonObject{{"keys", QJsonArray{key}}});
}

void GatewayPeer::setModels(const QStringList& models, std::optional<int> bodySize) const {
    // A missing size is sent as an explicit null, unlike the optional user above, which is
    // omitted.
    control("POST", "models",
            QJsonObject{{"models", QJsonArray::fromStringList(models)},
                        {"size", bodySize ? QJsonValue(*bodySize) : QJsonValue()}});
}

void GatewayPeer::setCatalog(const QJsonArray& entries) const {
    control("POST", "catalog", QJsonObject{{"models", entries}});
}

void GatewayPeer::queueResponse(const QJsonObject& script) const {
    // Shares its address with setDefaultResponse(); the key in the body, "scripts" or "default",
    // tells the two apart.
    control("POST", "responses", QJsonObject{{"scripts", QJsonArray{script}}});
}

void GatewayPeer::setDefaultResponse(const QJsonObject& script) const {
    control("POST", "responses", QJsonObject{{"default", script}});
}

void GatewayPeer::clearResponses() const {
    control("DELETE", "responses");
}

void GatewayPeer::setDelay(const QString& path, int ms) const {
    // The path itself is the key of the object: "/v1/models" with 200 is sent as {"/v1/models":
    // 200}.
    control("POST", "delays", QJsonObject{{path, ms}});
}

void GatewayPeer::addOverride(const QJsonObject& rule) const {
    control("POST", "override", rule);
}

void GatewayPeer::clearOverrides() const {
    control("DELETE", "override");
}

// Fetches the log on each call and keeps its order. The prefix is matched against the start of the
// path, so "/v1/" selects /v1/models but not /_control/log, and an empty prefix selects every
// entry.
QList<GatewayRequest> GatewayPeer::requests(const QString& pathPrefix) const {
    QList<GatewayRequest> list;
    const QJsonArray all = control("GET", "log")[QLatin1String("requests")].toArray();
    for (const QJsonValue& entry : all) {
        GatewayRequest one;
        one.path = entry[QLatin1String("path")].toString();
        if (!one.path.startsWith(pathPrefix))
            continue;
        one.method = entry[QLatin1String("method")].toString();
        const QJsonObject headers = entry[QLatin1String("headers")].toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            one.headers.insert(it.key(), it.value().toString());
        one.body = entry[QLatin1String("body")].toString().toUtf8();
        // Left undefined when the log entry has no such field, so test for that before reading
        // into it.
        one.json = entry[QLatin1String("json")];
        list.append(one);
    }
    return list;
}

void GatewayPeer::clearLog() const {
    // Call this between the steps of a test so that requests() does not count traffic from an
    // earlier step.
    control("DELETE", "log");
}
