#pragma once

#include <memory>

// The stop request of one piece of work. Copies share the flag: the owner keeps one to cancel,
// the steps it awaits keep theirs to notice. Main thread only.
class CancelFlag {
public:
    void cancel() const { *m_cancelled = true; }
    bool isCancelled() const { return *m_cancelled; }

private:
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
};
