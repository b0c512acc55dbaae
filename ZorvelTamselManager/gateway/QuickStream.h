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

// The reading of one streamed response: each "data:" line is decoded and its events are
// delivered at once. The response is complete at the first "response.completed" the completion
// rule accepts; the rest of the body is not read. "[DONE]" or the end of the body before that
// fails with the `incomplete` sentence; a failed response, an undecodable event or an overlong
// line, and a cancellation end the reading with their own errors.
class QuickStream {
public:
    enum class State { reading, completed, failed };
    enum class Completion {
        afterAnswerText, // a quick answer: a completion before any answer text is read past
        any,             // a tool request: the first completion, which may carry only tool calls
    };

    // What a quick question's answer ends with when it stops short.
    static QuickFailure incompleteAnswer();

    explicit QuickStream(ChatEventHandler onEvent, CancelToken cancel = {},
                         Completion completion = Completion::afterAnswerText,
                         QuickFailure incomplete = incompleteAnswer());

    // Reads the next piece of the body; false once the reading has ended (answered or failed).
    bool feed(QByteArrayView bytes);
    // The body ended without an error of its own: reads a last unfinished line, then fails
    // unless the answer is complete.
    void finish();

    State state() const { return m_state; }
    // Why the reading failed; nullopt unless `failed`.
    const std::optional<QuickError>& error() const { return m_error; }
    // The payload of the completion event; empty unless `completed`.
    const QByteArray& completion() const { return m_completion; }
    // Whether answer text arrived.
    bool sawOutput() const { return m_items.sawOutput(); }

private:
    bool take(QByteArrayView payload);
    bool fail(QuickError error);

    ChatEventHandler m_onEvent;
    CancelToken m_cancel;
    Completion m_rule;
    QuickFailure m_incomplete;
    ServerEventLines m_lines;
    StreamItems m_items;
    ServerEvent::Recent m_recent;
    QList<ChatRunnerEvent> m_events; // reused from line to line
    State m_state = State::reading;
    std::optional<QuickError> m_error;
    QByteArray m_completion;
};
