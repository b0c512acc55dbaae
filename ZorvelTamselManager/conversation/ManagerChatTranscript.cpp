#include "ManagerChat.h"

#include <QPointer>

#include <utility>

bool ManagerChat::updateThread(const std::function<void(ChatThread&)>& change) {
    const qsizetype index = selectedIndex();
    if (index < 0)
        return false;
    change(m_threads[index]);
    emit threadsChanged();
    m_history.markChanged();
    return true;
}

void ManagerChat::append(ChatEntry::Role role, const QString& text) {
    updateThread([&](ChatThread& thread) {
        thread.messages.append(ChatEntry{QUuid::createUuid(), role, text});
    });
}

ManagerChat::EventHandler ManagerChat::eventHandler(const QUuid& turn, const QString& account) {
    const std::stop_token cancelled = m_turn ? m_turn->get_token() : std::stop_token();
    return [self = QPointer<ManagerChat>(this), turn, account,
            cancelled](const ChatRunnerEvent& event) {
        // A late event of a stopped, ended or superseded turn, or one meant for another account's
        // conversations, must not touch what is on screen now.
        if (!self || self->m_active != turn || self->m_history.owner() != account ||
            cancelled.stop_requested())
            return;
        self->handleEvent(event);
    };
}

void ManagerChat::handleEvent(const ChatRunnerEvent& event) {
    using Event = ChatRunnerEvent;
    if (const auto* session = event.as<Event::Session>()) {
        updateThread([&](ChatThread& thread) { thread.session = session->id; });
    } else if (const auto* assistant = event.as<Event::Assistant>()) {
        setProgress(ChatProgress::Kind::receiving);
        if (!assistant->text.isEmpty())
            append(ChatEntry::Role::assistant, assistant->text);
    } else if (const auto* delta = event.as<Event::AssistantDelta>()) {
        stream(delta->item, delta->delta);
    } else if (const auto* completed = event.as<Event::AssistantCompleted>()) {
        complete(completed->item, completed->text);
    } else if (const auto* activity = event.as<Event::Activity>()) {
        if (!activity->text.isEmpty())
            append(ChatEntry::Role::activity, activity->text);
    } else if (const auto* progress = event.as<Event::Progress>()) {
        setProgress(progress->progress);
    }
}

void ManagerChat::stream(const QString& item, const QString& delta) {
    if (delta.isEmpty())
        return;
    if (!m_streamRows.contains(item)) {
        // The first piece of an item is shown at once; only what follows is buffered.
        const ChatEntry row{QUuid::createUuid(), ChatEntry::Role::assistant, delta};
        m_streamRows.insert(item, row.id);
        updateThread([&](ChatThread& thread) { thread.messages.append(row); });
        setProgress(ChatProgress::Kind::receiving);
        return;
    }
    m_chunks[item].append(delta);
    // One flush for everything that arrives within the delay; later deltas do not postpone it.
    if (!m_displayTimer.isActive())
        m_displayTimer.start();
}

namespace {
// The last row with this identifier, searching from the end where streamed rows are.
ChatEntry* lastRow(ChatThread& thread, const QUuid& id) {
    for (qsizetype i = thread.messages.size() - 1; i >= 0; --i) {
        if (thread.messages[i].id == id)
            return &thread.messages[i];
    }
    return nullptr;
}
} // namespace

void ManagerChat::flushChunks() {
    m_displayTimer.stop();
    if (m_chunks.isEmpty())
        return;
    const QHash<QString, QString> chunks = std::exchange(m_chunks, {});
    updateThread([&](ChatThread& thread) {
        for (auto it = chunks.cbegin(); it != chunks.cend(); ++it) {
            const auto row = m_streamRows.constFind(it.key());
            if (row == m_streamRows.cend())
                continue;
            if (ChatEntry* entry = lastRow(thread, *row))
                entry->text.append(it.value());
        }
    });
}

void ManagerChat::complete(const QString& item, const QString& text) {
    // Buffered pieces must not land after the final text.
    flushChunks();
    if (text.isEmpty())
        return;
    const auto row = m_streamRows.constFind(item);
    if (row != m_streamRows.cend()) {
        const QUuid id = *row;
        updateThread([&](ChatThread& thread) {
            if (ChatEntry* entry = lastRow(thread, id))
                entry->text = text;
        });
        return;
    }
    const ChatEntry entry{QUuid::createUuid(), ChatEntry::Role::assistant, text};
    m_streamRows.insert(item, entry.id);
    updateThread([&](ChatThread& thread) { thread.messages.append(entry); });
}
