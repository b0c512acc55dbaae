/*
 * Asks the gateway which models a token may use and returns their ids as a set. `availableModels`
 * sends one request, collects the body through `drain` while the coroutine waits, then sorts the
 * outcome into a credential error, a passed-on network error or a body for `decode`. The order of
 * those checks decides which failure the caller sees.
 */
#include "GatewayModelList.h"

#include "BuildConfig.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace {

// The reply emits `finished` from inside `abort()`, which resumes the waiting coroutine there; the
// manager (and with it the reply, its child) must therefore outlive the coroutine's frame.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

GatewayModelList::GatewayModelList(QUrl url)
    : m_url(url.isEmpty() ? QUrl(BuildConfig::gatewayApiBase() + QStringLiteral("/models")) : url) {
}

QCoro::Task<ManagerResult<QSet<QString>>> GatewayModelList::availableModels(QString token) {
    const QUrl url = m_url;

    // One manager per call: no cookie jar, no cache, no credentials kept between calls.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    // With redirects left unfollowed, a 302 arrives as its own status, fails the check for 200
    // below, and the token is not sent on to another address.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCache(nullptr);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    QNetworkReply* reply = manager->get(request);
    // The reply holds at most 64 KiB unread, so a large body reaches `drain` in pieces and the
    // size limit applies before it is all in memory.
    reply->setReadBufferSize(64 * 1024);

    QByteArray body;
    bool tooLarge = false;
    auto drain = [&body, &tooLarge, reply] {
        if (tooLarge)
            return;
        const QByteArray chunk = reply->readAll();
        // Tested before appending, so `body` never grows past `maximumBody`; a chunk that lands
        // exactly on the limit is still kept.
        if (body.size() + chunk.size() > maximumBody) {
            tooLarge = true;
            body.clear();
            // Not from inside this signal: the abort resumes the coroutine, which then ends.
            QTimer::singleShot(0, reply, &QNetworkReply::abort);
            return;
        }
        body.append(chunk);
    };
    // The context object ends the connection with the frame that `drain` refers to.
    QObject context;
    QObject::connect(reply, &QNetworkReply::readyRead, &context, drain);

    co_await qCoro(reply).waitForFinished();
    // Picks up bytes still unread when the reply finished; after an oversized body it returns at
    // once.
    drain();

    if (tooLarge)
        co_return ManagerError::credential;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP response came, as when the host cannot be reached, so the network's
    // own error text is passed on.
    if (!status.isValid())
        co_return ManagerFailure::passedOn(reply->errorString());
    // Must come before the `error()` check: Qt also reports a 401 as a reply error, which would
    // otherwise surface as network text instead of `credential`.
    if (reply->url() != url || status.toInt() != 200)
        co_return ManagerError::credential;
    // A connection can still break after a 200 status, and a partial body must not reach `decode`.
    if (reply->error() != QNetworkReply::NoError)
        co_return ManagerFailure::passedOn(reply->errorString());
    co_return decode(body);
}

ManagerResult<QSet<QString>> GatewayModelList::decode(const QByteArray& body) {
    const ManagerFailure unreadableBody = ManagerFailure::passedOn(unreadable);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadableBody;
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray())
        return unreadableBody;
    QSet<QString> ids;
    // One malformed entry fails the whole list rather than shortening it. An empty array gives an
    // empty set, and repeated ids collapse into one.
    for (const QJsonValue& item : data.toArray()) {
        const QJsonValue id = item.toObject().value(QStringLiteral("id"));
        if (!item.isObject() || !id.isString())
            return unreadableBody;
        ids.insert(id.toString());
    }
    return ids;
}
