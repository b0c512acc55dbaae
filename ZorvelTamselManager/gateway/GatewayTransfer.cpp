/*
 * Streams one POST response to coroutines. The reply's signals set flags and call notify(), which
 * queues activity(); waitForHead() and read() test the flags and the buffered bytes, and sleep on
 * activity() in between. A cancel, the total timer and close() each set their own flag and abort a
 * reply that is still running, and ended() derives the error from those flags.
 */
#include "GatewayTransfer.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Larger pieces are not read from the connection until the reader has taken these.
constexpr qint64 readBufferSize = 256 * 1024;

const QString timedOutText = QStringLiteral("请求超时。");

// Errors that stand for an HTTP error status rather than a failed transfer; the status says more.
bool isStatusError(QNetworkReply::NetworkError error) {
    return error >= QNetworkReply::ContentAccessDenied &&
           error != QNetworkReply::ProtocolUnknownError &&
           error != QNetworkReply::ProtocolInvalidOperationError &&
           error != QNetworkReply::ProtocolFailure;
}

} // namespace

GatewayTransfer::Pointer GatewayTransfer::post(QNetworkRequest request, const QByteArray& body,
                                               CancelToken cancel, Limits limits) {
    return Pointer(new GatewayTransfer(request, body, std::move(cancel), limits));
}

GatewayTransfer::GatewayTransfer(const QNetworkRequest& request, const QByteArray& body,
                                 CancelToken cancel, Limits limits)
    : m_manager(new QNetworkAccessManager(this)) {
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setCache(nullptr);

    // There is no reply here whose finished signal could lead to ended(), so the final state is
    // set by hand; with m_ended true, waitForHead() and read() return without waiting.
    if (cancel.isCancelled()) {
        m_cancelled = true;
        m_ended = true;
        m_error = QuickError::cancelled();
        return;
    }

    QNetworkRequest sent = request;
    // Set on the copy after the caller's own attributes, so these values win over whatever the
    // request brought along.
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    sent.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    sent.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    sent.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    sent.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    sent.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Qt's transfer timeout restarts whenever data moves: it is the idle limit.
    sent.setTransferTimeout(int(limits.idle.count()));

    m_reply = m_manager->post(sent, body);
    m_reply->setReadBufferSize(readBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        // A change without a status code is not yet a response head, so waitForHead() goes on
        // waiting.
        if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            m_head = true;
        notify();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &GatewayTransfer::notify);
    connect(m_reply, &QNetworkReply::finished, this, &GatewayTransfer::ended);

    m_totalTimer.setSingleShot(true);
    connect(&m_totalTimer, &QTimer::timeout, this, [this] {
        // Set before abort(), which emits finished and so runs ended() before it returns; ended()
        // must already see the reason.
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    m_totalTimer.start(limits.total);

    m_cancelSubscription = cancel.onCancel([this] {
        m_cancelled = true;
        if (m_reply && !m_ended)
            m_reply->abort();
        notify();
    });
}

GatewayTransfer::~GatewayTransfer() {
    // Dropped first because the handler captures `this`, while the token's state may outlive the
    // transfer.
    m_cancelSubscription.reset();
    if (m_reply && !m_ended) {
        m_closed = true;
        m_reply->abort();
    }
}

void GatewayTransfer::notify() {
    // Signals that come before the queued call has run share one activity().
    if (m_notifyQueued)
        return;
    m_notifyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the emit, so news that arrives while waiters run queues another
            // activity() instead of being lost.
            m_notifyQueued = false;
            emit activity();
        },
        Qt::QueuedConnection);
}

void GatewayTransfer::ended() {
    m_ended = true;
    m_totalTimer.stop();
    const QNetworkReply::NetworkError code = m_reply->error();
    // The order decides the result: an abort looks the same to Qt whatever caused it, so the flags
    // are asked first, and a cancel outranks a close or a time limit.
    if (m_cancelled) {
        m_error = QuickError::cancelled();
    } else if (m_closed) {
        // Closed by its reader, who knows why.
    } else if (m_timedOut || code == QNetworkReply::OperationCanceledError) {
        // Nobody here cancelled it, so Qt's own abort was the idle limit, which Qt 6.4 reports
        // as a cancellation: the user would read "Operation canceled" for a timeout.
        m_error = QuickError::transfer(QNetworkReply::TimeoutError, timedOutText);
    } else if (code != QNetworkReply::NoError && !isStatusError(code)) {
        m_error = QuickError::transfer(code, m_reply->errorString());
    }
    notify();
}

QCoro::Task<> GatewayTransfer::nextActivity() {
    co_await qCoro(this, &GatewayTransfer::activity);
}

QCoro::Task<> GatewayTransfer::waitForHead() {
    // The flags are tested before each wait, as the head may already be there and activity() also
    // reports other news.
    while (!m_head && !m_ended)
        co_await nextActivity();
}

std::optional<int> GatewayTransfer::status() const {
    if (!m_reply)
        return std::nullopt;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

QUrl GatewayTransfer::url() const {
    return m_reply ? m_reply->url() : QUrl();
}

QString GatewayTransfer::mimeType() const {
    if (!m_reply)
        return {};
    const QString type = QString::fromLatin1(m_reply->rawHeader("Content-Type"));
    // For example, "Application/JSON; charset=utf-8" becomes "application/json".
    return type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

QCoro::Task<> GatewayTransfer::read(std::function<bool(QByteArrayView)> consume) {
    for (;;) {
        // Buffered bytes are taken before the end is tested, so data that arrived just ahead of
        // the finish is still delivered.
        if (m_reply && !m_closed && m_reply->bytesAvailable() > 0) {
            const QByteArray piece = m_reply->read(readBufferSize);
            if (!consume(piece))
                co_return;
            continue;
        }
        if (m_ended || m_closed)
            co_return;
        co_await nextActivity();
    }
}

std::optional<QuickError> GatewayTransfer::error() const {
    return m_error;
}

void GatewayTransfer::close() {
    if (m_closed)
        return;
    // Set before abort(), so ended() records no error for it and read() stops even with bytes
    // still buffered.
    m_closed = true;
    m_cancelSubscription.reset();
    m_totalTimer.stop();
    if (m_reply && !m_ended)
        m_reply->abort();
}
