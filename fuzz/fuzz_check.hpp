// An expectation of a fuzz target's oracle: when it fails, which one, for the
// finding's report, then the abort that libFuzzer saves the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

#define check(ok)                                                                                  \
    do {                                                                                           \
        if (!(ok)) {                                                                               \
            std::fprintf(stderr, "expectation failed, %s:%d: %s\n", __FILE__, __LINE__, #ok);      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
