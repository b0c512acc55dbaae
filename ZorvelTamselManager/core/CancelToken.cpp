/*
 * Runs the registered handlers of a shared stop state in registration order, each at most once.
 * Tokens own the state jointly; a subscription refers to it weakly, so it can outlive every token
 * and its reset() then only clears itself.
 */
#include "CancelToken.h"

#include <vector>

CancelToken::CancelToken() : m_state(std::make_shared<CancelState>()) {}

void CancelToken::cancel() const {
    if (m_state->cancelled)
        return;
    // Set before the handlers run, so one that calls cancel() again returns at once.
    m_state->cancelled = true;
    // A handler may drop its own or another subscription while it runs: one that was dropped
    // before its turn is not called.
    std::vector<int> ids;
    for (const auto& entry : m_state->handlers)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto found = m_state->handlers.find(id);
        if (found == m_state->handlers.end())
            continue;
        // Copied, since a handler that drops its own subscription erases this map entry while it
        // is still running.
        const std::function<void()> handler = found->second;
        handler();
    }
}

bool CancelToken::isCancelled() const {
    return m_state->cancelled;
}

CancelToken::Subscription CancelToken::onCancel(std::function<void()> handler) const {
    const int id = m_state->nextId++;
    m_state->handlers.emplace(id, std::move(handler));
    return Subscription(m_state, id);
}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void CancelToken::Subscription::reset() {
    if (const auto state = m_state.lock())
        state->handlers.erase(m_id);
    m_state.reset();
    m_id = 0;
}
