// A check that a fuzz target makes about the code under test. A failed check prints what broke
// and aborts, so libFuzzer keeps the input as a crash and the replay test fails on it.
#pragma once
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                          \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s (%s)\n", __FILE__,     \
                         __LINE__, what, #cond);                                        \
            std::abort();                                                               \
        }                                                                               \
    } while (0)
