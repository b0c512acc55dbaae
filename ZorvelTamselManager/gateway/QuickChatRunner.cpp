/*
 * Turns a conversation into one streaming POST and passes the reply's events to the caller as they
 * arrive. run refuses a bad endpoint or message list, builds the body and hands it to exchange
 * together with a QuickStream living in its own coroutine frame. exchange checks the response head
 * in a fixed order, then feeds the body to that stream and reads the outcome from the stream's
 * state. A 503 takes a side path, where a short JSON body may supply a more exact sentence.
 * Refusals are worded by a callback, so that the window tool loop can use exchange with sentences
 * of its own.
 */
#include "QuickChatRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>

namespace {

const QString invalidConfiguration = QStringLiteral("问答配置无效。");

// The limit is inclusive: with 4000 bytes held, a piece of 96 is still taken and one of 97 is
// refused.
constexpr qsizetype largestUnavailableBody = 4096;

// The emptiness test has to come first, because last() needs a non-empty list. Roles must match
// exactly, so a "system" message refuses the whole list, while two user messages in a row or an
// empty text pass.
bool messagesAllowed(const QList<QuickChatMessage>& messages) {
    if (messages.isEmpty() || messages.last().role != QLatin1StringView("user"))
        return false;
    for (const QuickChatMessage& message : messages) {
        if (message.role != QLatin1StringView("user") &&
            message.role != QLatin1StringView("assistant"))
            return false;
    }
    return true;
}

// A status without a sentence of its own is named by number: 500 gives "模型服务返回 HTTP 500，本次请求未完成。".
// exchange handles 503 before it asks for this wording.
QuickFailure statusFailure(int status) {
    switch (status) {
    case 401:
        return {QStringLiteral("登录凭据已失效，请重新登录。")};
    case 402:
        return {QStringLiteral("账号余额不足。")};
    case 403:
        return {QStringLiteral("请求未获允许，请检查模型权限或调整问题。")};
    case 413:
        return {QStringLiteral("对话过长，请缩短问题或新建对话。")};
    case 429:
        return {QStringLiteral("模型暂时繁忙，请稍后重试。")};
    default:
        return {QStringLiteral("模型服务返回 HTTP ") + QString::number(status) +
                QStringLiteral("，本次请求未完成。")};
    }
}

// The message of {"error": {"message": text}}; both keys required, others ignored.
std::optional<QString> envelopeMessage(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing key reads as an undefined value, which is not an object, so absence and a wrong
    // type both end in nullopt here and for "message" below.
    const QJsonValue detail = document.object().value(QStringLiteral("error"));
    if (!detail.isObject())
        return std::nullopt;
    const QJsonValue message = detail.toObject().value(QStringLiteral("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

} // namespace

QString QuickChatRunner::sessionID() {
    // A function-local static is made once, safely, whichever thread asks first.
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    return id;
}

// Used by requestBody alone; window tasks send windowInstructions in the same field.
QString QuickChatRunner::instructions() {
    return QStringLiteral(
        "Answer the user's question in their language. You can only see this conversation. For "
        "requests to create or edit real local files, direct the user to Project Tasks and do not "
        "invent a file or download link.");
}

bool QuickChatRunner::endpointAllowed(const QUrl& endpoint) {
    if (!endpoint.isValid() || !endpoint.userName().isEmpty() || !endpoint.password().isEmpty())
        return false;
    const QString scheme = endpoint.scheme();
    return scheme == QLatin1StringView("https") ||
           (scheme == QLatin1StringView("http") &&
            endpoint.host() == QLatin1StringView("127.0.0.1"));
}

QNetworkRequest QuickChatRunner::streamingRequest(const QUrl& endpoint, const QString& token) {
    QNetworkRequest request(endpoint);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "text/event-stream");
    return request;
}

QByteArray QuickChatRunner::requestBody(const QString& model,
                                        const QList<QuickChatMessage>& messages,
                                        const QUuid& threadID,
                                        const std::optional<QString>& effort) {
    QJsonArray input;
    // The list's order is kept, so the user's question, which messagesAllowed requires to be last,
    // is also last in "input".
    for (const QuickChatMessage& message : messages) {
        input.append(QJsonObject{{QStringLiteral("role"), message.role},
                                 {QStringLiteral("content"), message.text}});
    }
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("input"), input},
        {QStringLiteral("client_metadata"),
         QJsonObject{
             {QStringLiteral("session_id"), sessionID()},
             {QStringLiteral("thread_id"), threadID.toString(QUuid::WithoutBraces).toLower()}}},
        {QStringLiteral("instructions"), instructions()},
        {QStringLiteral("stream"), true},
        {QStringLiteral("store"), false},
    };
    // Without an effort the key is left out altogether rather than sent as null.
    if (effort)
        body.insert(QStringLiteral("reasoning"), QJsonObject{{QStringLiteral("effort"), *effort}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Whatever goes wrong while reading ends in the general sentence, so the caller gets something to
// show in each case. Closing the transfer is left to exchange, and so is telling a cancellation
// from a failure.
QCoro::Task<QuickFailure> QuickChatRunner::serviceUnavailable(GatewayTransfer& transfer) {
    const QuickFailure general{QStringLiteral("模型服务暂时不可用（HTTP 503）。")};
    static const std::array<QString, 3> moderationTexts = {
        QStringLiteral("本次内容审核暂未恢复，任务已停止。"),
        QStringLiteral("审核服务暂不可用"),
        QStringLiteral("审核网关繁忙"),
    };
    if (transfer.mimeType() != QLatin1StringView("application/json"))
        co_return general;

    QByteArray body;
    bool tooLong = false;
    // The size is tested before appending, so body stays within the limit and its own size could
    // not reveal an overrun; tooLong records that instead.
    co_await transfer.read([&body, &tooLong](QByteArrayView piece) {
        if (body.size() + piece.size() > largestUnavailableBody) {
            tooLong = true;
            return false;
        }
        body.append(piece);
        return true;
    });
    // A body cut short by the limit or by a transfer error is not parsed.
    if (tooLong || transfer.error())
        co_return general;

    const std::optional<QString> message = envelopeMessage(body);
    // The whole text must be equal, and an empty optional equals none of them. The sentence shown
    // is the matched constant, not text taken from the reply.
    for (const QString& text : moderationTexts) {
        if (message == text)
            co_return QuickFailure{text + QStringLiteral("（HTTP 503）")};
    }
    co_return general;
}

// Each step after the head depends on the one before: address, 503, other statuses, body type,
// then the body itself. The paths that return once the transfer exists close it first.
QCoro::Task<std::optional<QuickError>>
QuickChatRunner::exchange(QUrl endpoint, QString token, QByteArray body, QuickStream& stream,
                          EventHandler onEvent, CancelToken cancel, GatewayTransfer::Limits limits,
                          HeadFailure headFailure) {
    // Tested before the first event, so a call that is already cancelled reports no progress and
    // opens no connection.
    if (cancel.isCancelled())
        co_return QuickError::cancelled();
    onEvent(ChatRunnerEvent::Progress{ChatProgress::Kind::waiting});

    const GatewayTransfer::Pointer transfer =
        GatewayTransfer::post(streamingRequest(endpoint, token), body, cancel, limits);
    co_await transfer->waitForHead();
    // Cancelling may be the very reason the wait ended, so it is tested before a missing status
    // can be reported as a fault.
    if (cancel.isCancelled()) {
        transfer->close();
        co_return QuickError::cancelled();
    }

    const std::optional<int> status = transfer->status();
    // Without a status the transfer's own error is preferred; noAnswer covers the case where it
    // has none, and its 0 merely fills the status argument.
    if (!status) {
        transfer->close();
        if (const std::optional<QuickError> error = transfer->error())
            co_return *error;
        co_return headFailure(HeadFault::noAnswer, 0);
    }
    // Compared before the status is judged, so a 200 or a 503 from another address is refused
    // without its body being read.
    if (transfer->url() != endpoint) {
        transfer->close();
        co_return headFailure(HeadFault::otherEndpoint, *status);
    }
    // Must precede the general status test, which closes the transfer: serviceUnavailable still
    // needs the body. It answers a cancelled read with the general sentence too, hence the cancel
    // test after it.
    if (*status == 503) {
        const QuickFailure failure = co_await serviceUnavailable(*transfer);
        transfer->close();
        if (cancel.isCancelled())
            co_return QuickError::cancelled();
        co_return failure;
    }
    if (*status != 200) {
        transfer->close();
        co_return headFailure(HeadFault::status, *status);
    }
    if (transfer->mimeType() != QLatin1StringView("text/event-stream")) {
        transfer->close();
        co_return headFailure(HeadFault::notEventStream, *status);
    }

    onEvent(ChatRunnerEvent::Progress{ChatProgress::Kind::receiving});
    co_await transfer->read([&stream](QByteArrayView piece) { return stream.feed(piece); });
    // Still reading means the body ended before the stream reached a result. The cause is looked
    // for in order: cancellation, transfer error, and otherwise a plain end of data, which
    // finish() tells the stream. A stream that already has its result skips all this, so a late
    // cancel does not replace a completed answer.
    if (stream.state() == QuickStream::State::reading) {
        if (cancel.isCancelled()) {
            transfer->close();
            co_return QuickError::cancelled();
        }
        if (const std::optional<QuickError> error = transfer->error()) {
            transfer->close();
            co_return *error;
        }
        stream.finish();
    }
    transfer->close();
    if (stream.state() == QuickStream::State::completed)
        co_return std::nullopt;
    co_return stream.error();
}

// The arguments are taken by value because the coroutine goes on using them after it suspends;
// references could outlive what they refer to.
QCoro::Task<std::optional<QuickError>>
QuickChatRunner::run(QUrl endpoint, QString token, QString model, QList<QuickChatMessage> messages,
                     QUuid threadID, std::optional<QString> effort, EventHandler onEvent,
                     CancelToken cancel, GatewayTransfer::Limits limits) {
    if (!endpointAllowed(endpoint) || !messagesAllowed(messages))
        co_return QuickFailure{invalidConfiguration};
    const QByteArray body = requestBody(model, messages, threadID, effort);
    // exchange holds this by reference. It is awaited below, so the stream stays alive in this
    // frame until the exchange is over.
    QuickStream stream(onEvent, cancel);
    co_return co_await exchange(
        endpoint, token, body, stream, onEvent, cancel, limits, [](HeadFault fault, int status) {
            // The number matters for HeadFault::status alone; a missing answer and one from
            // another address share the closing sentence.
            switch (fault) {
            case HeadFault::status:
                return statusFailure(status);
            case HeadFault::notEventStream:
                return QuickFailure{QStringLiteral("模型接口没有返回预期的回复格式。")};
            case HeadFault::noAnswer:
            case HeadFault::otherEndpoint:
                break;
            }
            return QuickFailure{QStringLiteral("模型接口返回了异常响应。")};
        });
}
