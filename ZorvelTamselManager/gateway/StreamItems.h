#pragma once

#include "ChatRunnerEvent.h"
#include "QuickFailure.h"
#include "ServerEvent.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// What one response has streamed so far, keyed by output item: the fragments of each content
// part, and the complete text last sent for each item, so that a complete text is sent once
// however many "done" and completion events repeat it. A new one for every response.
class StreamItems {
public:
    // Appends to `events` what `event` makes visible, in order. Returns the failure when the event
    // reports a failed or cut-off response; nothing is appended then.
    std::optional<QuickFailure> consume(const ServerEvent& event, QList<ChatRunnerEvent>& events);

    // Appends one `AssistantCompleted` for `key` unless `text` is empty or is the text already
    // sent for that key.
    void finish(const QString& key, const QString& text, QList<ChatRunnerEvent>& events);

    // Some answer text was sent during this response.
    bool sawOutput() const { return m_sawOutput; }

private:
    QString resolveKey(const ServerEvent& event);
    void completeResponse(const ServerEvent::Response& response, QList<ChatRunnerEvent>& events);

    QHash<qint64, QString> m_itemKeys;             // output index → item key last resolved
    QHash<QString, QMap<qint64, QString>> m_parts; // item key → content index → text
    QHash<QString, QString> m_delivered;           // item key → complete text last sent
    bool m_sawOutput = false;
};
