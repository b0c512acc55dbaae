/*
 * Turns the bytes of one streamed response into transcript events and one final state. Bytes given
 * to feed pass through the line splitter, which calls take for each payload; take decodes it, has
 * the item tracker work out the visible events, delivers them and then tests for completion. Once
 * the state has left reading, feed and finish change nothing.
 */
#include "QuickStream.h"

QuickFailure QuickStream::incompleteAnswer() {
    return QuickFailure{QStringLiteral("模型回复未完整送达，可以重新发送。")};
}

QuickStream::QuickStream(ChatEventHandler onEvent, CancelToken cancel, Completion completion,
                         QuickFailure incomplete)
    : m_onEvent(std::move(onEvent)), m_cancel(std::move(cancel)), m_rule(completion),
      m_incomplete(std::move(incomplete)) {}

bool QuickStream::feed(QByteArrayView bytes) {
    if (m_state != State::reading)
        return false;
    // False has two causes: take has already set the final state, or a line outgrew the limit,
    // which still needs its error here.
    if (!m_lines.feed(bytes, [this](QByteArrayView payload) { return take(payload); }) &&
        m_lines.overlong())
        fail(QuickError::decoding());
    return m_state == State::reading;
}

void QuickStream::finish() {
    if (m_state != State::reading)
        return;
    if (m_cancel.isCancelled()) {
        fail(QuickError::cancelled());
        return;
    }
    m_lines.finish([this](QByteArrayView payload) { return take(payload); });
    // The last line may itself have completed or failed the response, so the state is tested
    // again.
    if (m_state == State::reading)
        fail(m_incomplete);
}

bool QuickStream::take(QByteArrayView payload) {
    // Checked for every line, so a stop made while an event was being shown ends the reading
    // before anything more is delivered.
    if (m_cancel.isCancelled())
        return fail(QuickError::cancelled());
    if (payload == QByteArrayView("[DONE]"))
        return fail(m_incomplete);
    const std::optional<ServerEvent> event = ServerEvent::decode(payload, &m_recent);
    if (!event)
        return fail(QuickError::decoding());
    m_events.clear();
    if (const std::optional<QuickFailure> failure = m_items.consume(*event, m_events))
        return fail(*failure);
    // Delivered before the completion test, so text that arrives only in the completion event
    // still reaches the transcript.
    for (const ChatRunnerEvent& delivered : m_events)
        m_onEvent(delivered);
    if (event->type == QLatin1StringView("response.completed") &&
        (m_rule == Completion::any || m_items.sawOutput())) {
        m_completion = payload.toByteArray();
        m_state = State::completed;
        return false;
    }
    return true;
}

bool QuickStream::fail(QuickError error) {
    m_state = State::failed;
    m_error = std::move(error);
    return false;
}
