#pragma once

#include "CancelToken.h"
#include "GatewayTransfer.h"
#include "QuickChatMessage.h"
#include "QuickError.h"
#include "QuickFailure.h"
#include "QuickStream.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

// The client of the gateway's streaming endpoint for quick questions: one HTTPS request with the
// conversation's text, and the answer's events delivered while they arrive. The pieces that the
// window tasks' tool loop shares (endpoint rule, request headers, launch identifier, the reading
// of a 503 answer) are here too.
namespace QuickChatRunner {

using EventHandler = ChatEventHandler;

// Identifies this launch of the application to the gateway: a random UUID in lower case, made
// once on first use.
QString sessionID();

// The fixed instructions of a quick question.
QString instructions();

// "https", or "http" to exactly 127.0.0.1 (any port); never with a user name or password.
bool endpointAllowed(const QUrl& endpoint);

// The POST of a streaming request with its three headers; the body is the caller's.
QNetworkRequest streamingRequest(const QUrl& endpoint, const QString& token);

// The compact JSON body of a quick question. "reasoning" is present only with an effort;
// "thread_id" is the conversation's identifier in lower case.
QByteArray requestBody(const QString& model, const QList<QuickChatMessage>& messages,
                       const QUuid& threadID, const std::optional<QString>& effort);

// The failure for a 503 answer whose head has been read: a known moderation text when the body is
// JSON of at most 4096 bytes carrying it as {"error": {"message": …}}, else the general sentence.
// Never fails otherwise; the transfer is read but left open.
QCoro::Task<QuickFailure> serviceUnavailable(GatewayTransfer& transfer);

// Why the head of a streaming answer was refused: no answer at all, an answer from another
// address, a status other than 200 (503 has its own reading), or a body that is no event stream.
enum class HeadFault { noAnswer, otherEndpoint, status, notEventStream };
using HeadFailure = std::function<QuickFailure(HeadFault fault, int status)>;

// One streaming request, shared by quick questions and every round of a window task: delivers
// progress(waiting), posts `body`, checks the head (`headFailure` words a refusal), delivers
// progress(receiving) and reads the body into `stream`, which must outlive the call. nullopt
// once `stream` completed; otherwise the error to show, or a cancellation when `cancel` was used
// (the connection is closed at once).
QCoro::Task<std::optional<QuickError>> exchange(QUrl endpoint, QString token, QByteArray body,
                                                QuickStream& stream, EventHandler onEvent,
                                                CancelToken cancel, GatewayTransfer::Limits limits,
                                                HeadFailure headFailure);

// Asks the question and delivers, through `onEvent`, progress(waiting) before sending,
// progress(receiving) once the head passed its checks, then the answer's events. nullopt once a
// completion followed answer text; otherwise the error to show, or a cancellation when `cancel`
// was used (its connection is closed at once; a cancellation is a stop, not a failure). The
// last message must be the user's; nothing is sent when the endpoint or messages are refused.
QCoro::Task<std::optional<QuickError>> run(QUrl endpoint, QString token, QString model,
                                           QList<QuickChatMessage> messages, QUuid threadID,
                                           std::optional<QString> effort, EventHandler onEvent,
                                           CancelToken cancel = {},
                                           GatewayTransfer::Limits limits = {});

} // namespace QuickChatRunner
