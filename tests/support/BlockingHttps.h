#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>

// One HTTPS request to a loopback test peer, answered before the call returns. It runs no event
// loop, so driving a peer never lets the code under test run in the middle of a test step.
struct HttpsAnswer {
    int status = 0; // 0 when no answer arrived; `error` then says why
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString error;

    QByteArray header(const QByteArray& name) const; // case-insensitive; the last one wins
    bool ok() const { return error.isEmpty() && status >= 200 && status < 300; }
};

struct HttpsRequest {
    QByteArray method = "GET";
    QByteArray path = "/"; // with its query
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int timeoutMs = 15000;
};

// Sends `request` to https://localhost:`port`, trusting only `ca`.
HttpsAnswer blockingHttps(quint16 port, const QList<QSslCertificate>& ca,
                          const HttpsRequest& request);

// Writes `raw` over TLS as it is and returns what came back before the peer closed or
// `timeoutMs` passed: for feeding a peer malformed requests.
QByteArray blockingRawTls(quint16 port, const QList<QSslCertificate>& ca, const QByteArray& raw,
                          int timeoutMs = 5000);
