#pragma once

#include "ChatRunnerEvent.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// How the Codex CLI's JSON lines (one object a line on its standard output) become runner events,
// and how the error texts of the agent, the gateway or the keyring become the fixed sentences the
// user sees. No raw text of the agent is ever shown: it is mapped, or the default sentence stands.
namespace AgentEvents {

using Handler = std::function<void(const ChatRunnerEvent&)>;

// What the lines of one run decide its ending with.
struct RunState {
    bool completed = false;         // the agent reported the turn completed; nothing clears it
    std::optional<QString> failure; // the failure text the agent reported last
};

// One line of output: events go to `onEvent` in order, the ending goes into `state`. A line that
// is not a JSON object with a string "type" changes nothing.
void handleLine(const QByteArray& line, RunState& state, const Handler& onEvent);

// One "item" of an "item.started" (completed false) or "item.completed" line.
void emitItem(const QJsonObject& item, bool completed, const Handler& onEvent);

// The sentence for an error text of the agent, or none when no rule knows it.
std::optional<QString> knownError(const QString& text);

// The sentence of a run that did not complete: the reported failure's, else the standard error
// tail's, else the default.
QString failureMessage(const RunState& state, const QString& diagnostics);

// The canonical 36-character UUID form, in either letter case.
bool isUuidText(const QString& text);

} // namespace AgentEvents
