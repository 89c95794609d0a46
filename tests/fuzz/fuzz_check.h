// A broken invariant ends the run the way a sanitizer does: a message on
// stderr and abort(), which libFuzzer records as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>

// For a target's own checking code: its loops and comparisons are not the
// code under test, and tracing each of them (every byte compared, every line
// of a report searched) slowed the search severalfold. Checks stay as they
// are; only the search's coverage feedback leaves them out.
#if defined(__clang__)
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNTRACED
#endif

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
