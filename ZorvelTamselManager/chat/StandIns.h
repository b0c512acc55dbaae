#pragma once

#include <functional>

// The two operations of the primary action that the models do not offer yet: the controller's
// `send()` and the model's CLI install. Until they exist, the button calls these and whoever owns
// the screen may set them; replace each call with the real operation and delete this.
struct StandInOperations {
    std::function<void()> send;
    std::function<void()> installCodex;
};
