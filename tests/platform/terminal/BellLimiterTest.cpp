#include "BellLimiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

} // namespace

TEST(BellLimiter, SoundsAtMostOncePerIntervalCountedFromTheLastBellThatSounded) {
    struct Ring {
        int atMs;
        bool sounds;
    };
    // clang-format off
    const std::vector<Ring> rings = {
        {0, true},      // the first bell always sounds
        {0, false},     // at once again
        {120, false},
        {199, false},   // 1 ms short of the interval
        {200, true},    // a whole interval after the bell at 0
        {350, false},   // silenced bells do not push the next one back...
        {400, true},    // ...so the next sounds 200 ms after the last that sounded
        {5000, true},
    };
    // clang-format on
    steady_clock::time_point now{};
    BellLimiter bells([&now] { return now; });
    for (const Ring& ring : rings) {
        now = steady_clock::time_point{} + milliseconds(ring.atMs);
        EXPECT_EQ(bells.admit(), ring.sounds) << "at " << ring.atMs << " ms";
    }
}
