#pragma once

#include <time.h>

// The processor time this thread has used, in seconds. On a busy machine the wall clock also
// counts the time the thread waited for a processor; this does not.
inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
