/*
 * Turns the callback of an interface question into an awaitable result. confirmAction() suspends
 * on an Answer, whose callback records the choice in a shared Pending and queues the resumption
 * that returns it.
 */
#include "ActionConfirmation.h"

#include <QCoreApplication>

#include <coroutine>
#include <memory>

namespace {

// Owned by both the awaiter and the callback, so a second answer that comes after the coroutine
// has finished still finds `answered` to test.
struct Pending {
    std::coroutine_handle<> waiter;
    bool answered = false;
    bool allowed = false;
};

// Suspends until the interface answers; a second answer is ignored.
class Answer {
public:
    Answer(ActionConfirmation& confirmation, ActionQuestion question)
        : m_confirmation(confirmation), m_question(std::move(question)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        // Stored before ask(), so the handle is in place however early the answer comes.
        m_pending->waiter = waiter;
        m_confirmation.ask(m_question, [pending = m_pending](bool allowed) {
            if (pending->answered)
                return;
            pending->answered = true;
            pending->allowed = allowed;
            // Queued, so a dialog that answers while it is being destroyed has finished first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [pending] { pending->waiter.resume(); },
                Qt::QueuedConnection);
        });
    }
    bool await_resume() const noexcept { return m_pending->allowed; }

private:
    ActionConfirmation& m_confirmation;
    ActionQuestion m_question;
    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
};

} // namespace

QCoro::Task<bool> confirmAction(ActionConfirmation& confirmation, ActionQuestion question) {
    co_return co_await Answer(confirmation, std::move(question));
}
