#pragma once

#include "QuickChatRunner.h"

#include <QByteArray>
#include <QMap>

#include <functional>
#include <variant>

// Window tasks over the gateway's streaming endpoint. Read-only: the window is listed once and
// one plain question carries the listing. Acting: the three window tools are offered as function
// tools for at most `mostToolRequests` requests; each response's calls are run one at a time
// through `perform` and answered in the next request, until the model answers with text.
namespace QuickChatRunner {

constexpr int mostToolRequests = 8;

// The text of one tool call for the model, or the failure that ends the task.
using ToolResult = std::variant<QString, QuickError>;
using ToolPerformer =
    std::function<QCoro::Task<ToolResult>(QString name, QMap<QString, QString> args)>;

// The instructions of an acting window task for the named application.
QString windowInstructions(const QString& targetName);

// The compact body of acting request `number` (from 0): `input` holds the conversation input's
// items as JSON texts, in order.
QByteArray toolRequestBody(const QString& model, const QList<QByteArray>& input,
                           const QUuid& threadID, const QString& targetName, int number);

// Runs one window task. nullopt once the model answered with text; otherwise the error to show,
// or a cancellation when `cancel` was used. Events go to `onEvent` directly, in order.
QCoro::Task<std::optional<QuickError>>
runTools(QUrl endpoint, QString token, QString model, QList<QuickChatMessage> messages,
         QUuid threadID, QString targetName, bool allowActions, ToolPerformer perform,
         EventHandler onEvent, CancelToken cancel = {}, GatewayTransfer::Limits limits = {});

} // namespace QuickChatRunner
