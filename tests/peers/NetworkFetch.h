/*
 * Sends one HTTP request and blocks in a local event loop until the reply finishes, then copies
 * the outcome into a plain value that outlives the manager and the reply.
 */
#pragma once

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

// One request through Qt's own HTTP client, waited for: how the application will talk to the
// gateway. Redirects are not followed.
struct Fetched {
    // Stays 0 when no HTTP response came, since a missing attribute converts to 0; error then
    // tells why.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

inline Fetched fetch(QNetworkRequest request, const QByteArray& verb = "GET",
                     const QByteArray& body = {}, int transferTimeoutMs = 30000) {
    QNetworkAccessManager manager;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Bounds the wait below: a stalled peer would otherwise hold the loop, while an aborted
    // transfer still emits finished.
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched fetched;
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.error = reply->error();
    fetched.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    fetched.body = reply->readAll();
    fetched.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return fetched;
}
