#pragma once

#include <chrono>
#include <functional>
#include <optional>

// Lets at most one audible bell through per `interval`, so a program that rings in a loop does
// not drown the desktop in beeps. The clock is monotonic; tests give their own.
class BellLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds interval{200};

    explicit BellLimiter(Clock clock = &std::chrono::steady_clock::now);

    // Whether this ring may sound: the first one does, and then the first one at least
    // `interval` after the last that sounded.
    bool admit();

private:
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastSounded;
};
