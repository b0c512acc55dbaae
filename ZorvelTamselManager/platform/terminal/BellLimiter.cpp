/*
 * Only an admitted ring moves the reference time: rings at 0, 150 and 210 ms give yes, no, yes.
 */
#include "BellLimiter.h"

#include <utility>

BellLimiter::BellLimiter(Clock clock) : m_clock(std::move(clock)) {}

bool BellLimiter::admit() {
    const auto now = m_clock();
    if (m_lastSounded && now - *m_lastSounded < interval)
        return false;
    m_lastSounded = now;
    return true;
}
