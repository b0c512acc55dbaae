#pragma once

#include <functional>

// The primary action's send, reachable so a test can count it: the controller's `send()`
// unless replaced.
struct StandInOperations {
    std::function<void()> send;
};
