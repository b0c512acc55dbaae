/*
 * Talks HTTP/1.1 to a TLS peer on localhost with blocking socket calls. blockingHttps writes a
 * request, reads until the peer closes and splits the bytes into status, headers and body;
 * blockingRawTls sends the caller's bytes and returns the reply unparsed. Both connect through
 * connectTls and use one deadline for the handshake and the reading together. The request asks for
 * `Connection: close`, because the end of the stream is what ends the reading.
 */
#include "BlockingHttps.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <memory>

namespace {

// Returns null and fills `error` if the handshake fails or runs out of time, so `error` must point
// to a string.
std::unique_ptr<QSslSocket> connectTls(quint16 port, const QList<QSslCertificate>& ca,
                                       const QDeadlineTimer& deadline, QString* error) {
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities instead of adding to them, so a certificate from a system
    // authority does not pass.
    config.setCaCertificates(ca);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(config);
    socket->connectToHostEncrypted(QStringLiteral("localhost"), port);
    if (!socket->waitForEncrypted(int(deadline.remainingTime()))) {
        *error = QStringLiteral("TLS connection failed: ") + socket->errorString();
        return nullptr;
    }
    return socket;
}

// Everything the peer sends until it closes the connection or the time is up.
QByteArray readToEnd(QSslSocket& socket, const QDeadlineTimer& deadline) {
    QByteArray data;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // The floor of 1 keeps the wait finite, as Qt reads −1 as no limit.
        if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            data += socket.readAll();
    }
    // Picks up bytes still buffered when the connection closed, after the loop condition had
    // turned false.
    data += socket.readAll();
    return data;
}

// Joins the chunks: a hexadecimal size line, perhaps with an extension after a semicolon, then the
// data and a line end. For "5\r\nhello\r\n0\r\n\r\n" the data starts at 3 and the next size line
// at 1 + 2 + 5 + 2 = 10. A zero or unreadable size stops the loop, keeping what was collected.
QByteArray dechunk(const QByteArray& data) {
    QByteArray out;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype end = data.indexOf("\r\n", at);
        if (end < 0)
            break;
        bool ok = false;
        const qsizetype size =
            data.mid(at, end - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size == 0)
            break;
        out += data.mid(end + 2, size);
        at = end + 2 + size + 2;
    }
    return out;
}

} // namespace

QByteArray HttpsAnswer::header(const QByteArray& name) const {
    QByteArray value;
    for (const auto& [key, one] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            value = one;
    }
    return value;
}

HttpsAnswer blockingHttps(quint16 port, const QList<QSslCertificate>& ca,
                          const HttpsRequest& request) {
    HttpsAnswer answer;
    const QDeadlineTimer deadline(request.timeoutMs);
    auto socket = connectTls(port, ca, deadline, &answer.error);
    if (!socket)
        return answer;

    QByteArray head = request.method + ' ' + request.path + " HTTP/1.1\r\n";
    head += "Host: localhost:" + QByteArray::number(port) + "\r\n";
    head += "Connection: close\r\n";
    head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    for (const auto& [name, value] : request.headers)
        head += name + ": " + value + "\r\n";
    socket->write(head + "\r\n" + request.body);

    const QByteArray data = readToEnd(*socket, deadline);
    const qsizetype split = data.indexOf("\r\n\r\n");
    // Without the blank line the headers are incomplete, so the status stays 0.
    if (split < 0) {
        answer.error = QStringLiteral("no complete answer: ") + socket->errorString();
        return answer;
    }
    const QList<QByteArray> lines = data.left(split).split('\n');
    // Splitting at '\n' leaves a '\r', which trimming removes. "HTTP/1.1 200 OK" then gives 200 as
    // its second word.
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    answer.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            answer.headers.append(
                {lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
    }
    answer.body = data.mid(split + 4);
    if (answer.header("Transfer-Encoding").toLower().contains("chunked"))
        answer.body = dechunk(answer.body);
    else if (!answer.header("Content-Length").isEmpty())
        answer.body.truncate(answer.header("Content-Length").toLongLong());
    return answer;
}

QByteArray blockingRawTls(quint16 port, const QList<QSslCertificate>& ca, const QByteArray& raw,
                          int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QString error;
    auto socket = connectTls(port, ca, deadline, &error);
    if (!socket)
        return {};
    socket->write(raw);
    socket->flush();
    return readToEnd(*socket, deadline);
}
