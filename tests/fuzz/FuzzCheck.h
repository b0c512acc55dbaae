#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target holds for every input: when it fails, the input is a finding. The
// driver (ours or libFuzzer) keeps the input that made the process abort.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
