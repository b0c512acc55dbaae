/*
 * Fetches a release file over HTTP into a temporary file beside the destination and moves it into
 * place only after a complete 200 answer. Redirects are followed by hand, one request per hop, so
 * that each target can be checked against the release before it is asked. A total timer, an idle
 * limit and the cancel token can each end the reply in flight, and the checks after the wait work
 * out which one did.
 */
#include "OfficialDownload.h"

#include "AdapterError.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

// Deletion waits for the event loop, because the coroutine may be resumed from a signal of the
// very reply it is about to release.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

const QString timedOutText = QStringLiteral("请求超时。");

// More hops than any release host takes; a loop between official hosts ends here.
constexpr int maximumRedirects = 16;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkRequest requestFor(const QUrl& url, int idleMs) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Qt's transfer timeout restarts whenever data moves: it is the idle limit.
    request.setTransferTimeout(idleMs);
    return request;
}

} // namespace

QCoro::Task<void> downloadOfficial(QUrl source, QString destination, CodexRelease release,
                                   CancelToken cancel, DownloadLimits limits) {
    if (cancel.isCancelled())
        throw AdapterError::cancelled();
    std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network->setCache(nullptr);

    // Sharing the destination's folder keeps the final rename within one file system. Until
    // auto-removal is switched off at the end, every throw also deletes the partial file.
    QTemporaryFile partial(
        QFileInfo(destination).dir().filePath(QStringLiteral(".download-XXXXXX")));
    if (!partial.open())
        throw AdapterError(partial.errorString());

    // Both limits and a cancel end the reply in flight; which one did is remembered here.
    enum class Stop { none, cancelled, timedOut };
    Stop stop = Stop::none;
    QTimer total;
    total.setSingleShot(true);
    // Started once, outside the loop, so all hops share this one budget.
    total.start(limits.totalMs);

    QUrl current = source;
    for (int hop = 0;; ++hop) {
        std::unique_ptr<QNetworkReply, DeleteLater> reply(
            network->get(requestFor(current, limits.idleMs)));
        reply->setReadBufferSize(1 << 20);
        QNetworkReply* const raw = reply.get();

        bool writeFailed = false;
        // Runs on each readyRead and once more after the end for leftover bytes. Bodies of other
        // statuses are read too, then dropped, since a full read buffer would stall the transfer.
        const auto drain = [&] {
            if (!raw->isOpen())
                return;
            const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const QByteArray chunk = raw->readAll();
            // Only the body of the answer that is kept reaches the file.
            if (writeFailed || status.toInt() != 200)
                return;
            if (partial.write(chunk) != chunk.size()) {
                writeFailed = true;
                // Queued so that the abort does not end the reply from inside its own readyRead
                // handler.
                QTimer::singleShot(0, raw, &QNetworkReply::abort);
            }
        };
        // Declared after the reply and the locals the handlers capture, so it goes first and
        // disconnects them at the end of each hop.
        QObject context;
        QObject::connect(raw, &QNetworkReply::readyRead, &context, drain);
        QObject::connect(&total, &QTimer::timeout, &context, [&] {
            stop = Stop::timedOut;
            raw->abort();
        });
        const CancelToken::Subscription onCancel = cancel.onCancel([&] {
            stop = Stop::cancelled;
            raw->abort();
        });

        co_await qCoro(raw).waitForFinished();
        drain();

        // An abort of ours also shows up as a cancelled reply, so cancel and write failure are
        // ruled out before the time-out test.
        if (stop == Stop::cancelled || cancel.isCancelled())
            throw AdapterError::cancelled();
        if (writeFailed)
            throw AdapterError(partial.errorString());
        // Nobody here cancelled it, so a cancelled reply is Qt's idle limit, which Qt 6.4 reports
        // as "Operation canceled": the user must read a time-out, not a stop.
        if (stop == Stop::timedOut || raw->error() == QNetworkReply::OperationCanceledError)
            throw AdapterError(timedOutText);
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw AdapterError(raw->errorString());

        const int code = status.toInt();
        // Hops 0 to 15 may redirect, which allows 17 requests; a redirect from the last one fails
        // the 200 test below.
        if (isRedirect(code) && hop < maximumRedirects) {
            const QUrl next = current.resolved(
                raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            if (next.isValid() && release.isOfficialDownload(next)) {
                current = next;
                continue;
            }
        }
        if (code != 200 || !release.isOfficialDownload(current) ||
            raw->error() != QNetworkReply::NoError)
            throw AdapterError(AdapterError::downloadUnavailable);
        break;
    }

    if (!partial.flush())
        throw AdapterError(partial.errorString());
    partial.close();
    // Qt's rename does not overwrite an existing file.
    QFile::remove(destination);
    if (!partial.rename(destination))
        throw AdapterError(partial.errorString());
    // The object now carries the destination's name, and its destructor would otherwise delete the
    // finished download.
    partial.setAutoRemove(false);
}
