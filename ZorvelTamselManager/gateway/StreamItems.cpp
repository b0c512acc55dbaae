/*
 * Derives the visible transcript events from decoded stream events. Every event is first tied to
 * an item key; deltas are then collected per content part, and "done" and completion events yield
 * complete texts, which all pass through finish so that repeats are dropped.
 */
#include "StreamItems.h"

namespace {

QString outputKey(qint64 index) {
    return QStringLiteral("output-") + QString::number(index);
}

} // namespace

// An explicit identifier wins, then the one inside the item, then the key last used at this output
// index. If an event gives index 1 the identifier "a", a later delta with only index 1 also
// resolves to "a".
QString StreamItems::resolveKey(const ServerEvent& event) {
    const qint64 index = event.output_index.value_or(0);
    QString key;
    if (event.item_id) {
        key = *event.item_id;
    } else if (event.item && event.item->id) {
        key = *event.item->id;
    } else {
        const auto known = m_itemKeys.constFind(index);
        key = known != m_itemKeys.constEnd() ? *known : outputKey(index);
    }
    m_itemKeys.insert(index, key);
    return key;
}

std::optional<QuickFailure> StreamItems::consume(const ServerEvent& event,
                                                 QList<ChatRunnerEvent>& events) {
    // Resolved even for events that show nothing, because those may be the ones that link an index
    // to its identifier.
    const QString key = resolveKey(event);
    const qint64 contentIndex = event.content_index.value_or(0);
    const QString& type = event.type;

    if (type == QLatin1StringView("response.output_text.delta") ||
        type == QLatin1StringView("response.refusal.delta")) {
        // An empty fragment must not count as output, since a completion may be accepted on that
        // basis.
        if (!event.delta || event.delta->isEmpty())
            return std::nullopt;
        m_parts[key][contentIndex] += *event.delta;
        m_sawOutput = true;
        events.append(ChatRunnerEvent::AssistantDelta{key, *event.delta});
    } else if (type == QLatin1StringView("response.output_text.done") ||
               type == QLatin1StringView("response.refusal.done")) {
        const std::optional<QString>& final = event.text ? event.text : event.refusal;
        // The final text replaces the collected fragments of this part; without one, the fragments
        // stand.
        if (final)
            m_parts[key][contentIndex] = *final;
        // The complete text covers the whole item. With part 0 "A" and part 1 "B", finishing part
        // 0 before part 1 arrives sends "A", and finishing part 1 sends "AB".
        QString joined;
        const auto parts = m_parts.constFind(key);
        if (parts != m_parts.constEnd()) {
            for (const QString& part : *parts) // a QMap walks its indices in ascending order
                joined += part;
        }
        finish(key, joined, events);
    } else if (type == QLatin1StringView("response.output_item.done")) {
        finish(key, event.item ? event.item->answer() : QString(), events);
    } else if (type == QLatin1StringView("response.completed")) {
        if (event.response)
            completeResponse(*event.response, events);
    } else if (type == QLatin1StringView("response.incomplete") ||
               type == QLatin1StringView("response.failed") || type == QLatin1StringView("error")) {
        return QuickFailure{QStringLiteral("模型未完成本次回复。")};
    }
    return std::nullopt;
}

void StreamItems::completeResponse(const ServerEvent::Response& response,
                                   QList<ChatRunnerEvent>& events) {
    if (!response.output)
        return;
    for (qsizetype i = 0; i < response.output->size(); ++i) {
        const ServerEvent::Item& item = response.output->at(i);
        if (item.type != QLatin1StringView("message"))
            continue;
        QString key;
        if (item.id) {
            key = *item.id;
        } else {
            // The position in the list serves as the output index, so an item without an
            // identifier gets the key its deltas used.
            const auto known = m_itemKeys.constFind(i);
            key = known != m_itemKeys.constEnd() ? *known : outputKey(i);
        }
        finish(key, item.answer(), events);
    }
}

void StreamItems::finish(const QString& key, const QString& text, QList<ChatRunnerEvent>& events) {
    if (text.isEmpty())
        return;
    // Only an identical text is dropped; a changed one is sent again under the same key.
    const auto delivered = m_delivered.constFind(key);
    if (delivered != m_delivered.constEnd() && *delivered == text)
        return;
    m_delivered.insert(key, text);
    m_sawOutput = true;
    events.append(ChatRunnerEvent::AssistantCompleted{key, text});
}
