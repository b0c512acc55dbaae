#pragma once

#include <functional>

// The two operations of the primary action, reachable so a test can count them: `send` is the
// controller's `send()` unless replaced; the model offers no CLI install yet, so `installCodex`
// stays empty until it does.
struct StandInOperations {
    std::function<void()> send;
    std::function<void()> installCodex;
};
