#pragma once

#include "CancelToken.h"
#include "ChatRunnerEvent.h"
#include "QuickError.h"
#include "ServerEventLines.h"
#include "StreamItems.h"

#include <QList>

#include <functional>
#include <optional>

// Receives one event for the transcript; called on the main thread, in stream order, and the
// reading goes on only after it returns.
using ChatEventHandler = std::function<void(const ChatRunnerEvent&)>;

// The reading of a quick question's answer: each "data:" line is decoded and its events are
// delivered at once. The answer is complete at the first "response.completed" that follows
// answer text; the rest of the body is not read. "[DONE]" or the end of the body before that,
// a failed response, an undecodable event or a cancellation ends the reading with an error.
class QuickStream {
public:
    enum class State { reading, answered, failed };

    explicit QuickStream(ChatEventHandler onEvent, CancelToken cancel = {});

    // Reads the next piece of the body; false once the reading has ended (answered or failed).
    bool feed(QByteArrayView bytes);
    // The body ended without an error of its own: reads a last unfinished line, then fails
    // unless the answer is complete.
    void finish();

    State state() const { return m_state; }
    // Why the reading failed; nullopt unless `failed`.
    const std::optional<QuickError>& error() const { return m_error; }

private:
    bool take(QByteArrayView payload);
    bool fail(QuickError error);

    ChatEventHandler m_onEvent;
    CancelToken m_cancel;
    ServerEventLines m_lines;
    StreamItems m_items;
    ServerEvent::Recent m_recent;
    QList<ChatRunnerEvent> m_events; // reused from line to line
    State m_state = State::reading;
    std::optional<QuickError> m_error;
};
