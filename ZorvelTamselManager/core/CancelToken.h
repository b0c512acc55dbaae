#pragma once

#include <functional>
#include <map>
#include <memory>

struct CancelState {
    bool cancelled = false;
    int nextId = 1;
    std::map<int, std::function<void()>> handlers;
};

// The stop request of one piece of work. Copies share the state: the owner keeps one to cancel,
// the work keeps its own to notice, either by asking or by a handler that runs at the moment of
// the cancel (to close a connection at once rather than at the next check). Main thread only.
class CancelToken {
public:
    // Keeps a handler registered while it lives.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }
        void reset();

    private:
        friend class CancelToken;
        Subscription(std::weak_ptr<CancelState> state, int id)
            : m_state(std::move(state)), m_id(id) {}

        std::weak_ptr<CancelState> m_state;
        int m_id = 0;
    };

    CancelToken();

    // Idempotent: the handlers run once, on the first call.
    void cancel() const;
    bool isCancelled() const;

    // Runs `handler` when cancel() is called while the subscription lives. A token that is
    // already cancelled does not call it: check isCancelled() first.
    [[nodiscard]] Subscription onCancel(std::function<void()> handler) const;

private:
    std::shared_ptr<CancelState> m_state;
};
