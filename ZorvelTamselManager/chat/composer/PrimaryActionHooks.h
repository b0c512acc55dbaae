#pragma once

#include <functional>

// What the primary action's send variant calls: the controller's `send()` on every chat screen.
// It is a replaceable call so that a test of the composer's keys and buttons can count sends
// without starting a turn.
struct PrimaryActionHooks {
    std::function<void()> send;
};
