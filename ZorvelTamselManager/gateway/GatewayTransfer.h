#pragma once

#include "CancelToken.h"
#include "QuickError.h"

#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The time limits of one gateway transfer.
struct GatewayLimits {
    // Longest wait for more data, before the head as well as between pieces of the body.
    std::chrono::milliseconds idle{60000};
    // Longest whole transfer.
    std::chrono::milliseconds total{235000};
};

// One streamed POST to the gateway: the response head, then the body piece by piece as it
// arrives. Its own network manager keeps nothing between requests (no cookies, no cache, no
// stored credentials) and never follows a redirection: the redirection itself is the response.
// A cancel of the token, either time limit or close() ends the transfer at once and closes its
// connection. Main thread only.
class GatewayTransfer : public QObject {
    Q_OBJECT

public:
    using Limits = GatewayLimits;

    // Destroys a transfer outside the signal handlers that may still be on the stack.
    struct Deleter {
        void operator()(GatewayTransfer* transfer) const { transfer->deleteLater(); }
    };
    using Pointer = std::unique_ptr<GatewayTransfer, Deleter>;

    // Sends the request now; a token that is already cancelled sends nothing.
    static Pointer post(QNetworkRequest request, const QByteArray& body, CancelToken cancel,
                        Limits limits = {});
    ~GatewayTransfer() override;

    // Returns once the response head has arrived or the transfer has ended without one.
    QCoro::Task<> waitForHead();

    // The head, once it has arrived: the status is absent when no HTTP response came.
    std::optional<int> status() const;
    QUrl url() const;
    // The media type of "Content-Type" without its parameters, in lower case; empty when absent.
    QString mimeType() const;

    // Hands each piece of the body to `consume` as it arrives, until `consume` returns false or
    // the body ends (see error() for how).
    QCoro::Task<> read(std::function<bool(QByteArrayView)> consume);

    // Why the transfer ended before its body did: the cancel, a time limit or a network error
    // (with the HTTP client's own text). nullopt while it runs, after a complete body, and for an
    // HTTP error status, which is read from status().
    std::optional<QuickError> error() const;

    // Ends the transfer now and releases its connection; nothing more is read.
    void close();

signals:
    // Something happened: the head, a piece of the body, the end. Emitted from the event loop,
    // never from inside the network reply's own signals, so a waiter may destroy the transfer.
    void activity();

private:
    GatewayTransfer(const QNetworkRequest& request, const QByteArray& body, CancelToken cancel,
                    Limits limits);
    void notify();
    void ended();
    QCoro::Task<> nextActivity();

    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    CancelToken::Subscription m_cancelSubscription;
    QTimer m_totalTimer;
    bool m_notifyQueued = false;
    bool m_head = false;
    bool m_ended = false;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_closed = false;
    std::optional<QuickError> m_error;
};
