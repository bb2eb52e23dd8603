// Invariant check for the run fuzz targets: names the broken line, then aborts so libFuzzer
// keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define RUN_FUZZ_CHECK(condition)                                                              \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
