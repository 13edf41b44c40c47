// Command-line plumbing shared by the bench programs.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace adc::bench {

// The number after `name` on the command line, or `fallback` when it is not there.
inline long numberOption(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::stol(argv[i + 1]);
        }
    }
    return fallback;
}

// The benches need no display; a caller's own choice of platform still wins.
inline void preferOffscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

} // namespace adc::bench
