/*
 * Reduces measurements to single figures and prints them as lines starting with "=", flushed at
 * once so that they appear promptly even through a pipe.
 */
#include "stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace adc::bench {

// Takes its values by copy, so sorting leaves the caller's order alone.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // For 5 values, p 50 gives 2.5, rank 3, index 2. p 0 gives rank 0, which the clamp lifts to 1,
    // the smallest value.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, double(values.size()))) - 1;
    return values[index];
}

void printSummary(const std::string& what, const std::string& figure, const std::string& goal,
                  bool met) {
    std::printf("= %s: %s (goal %s) %s\n", what.c_str(), figure.c_str(), goal.c_str(),
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

void printInfo(const std::string& what, const std::string& figure) {
    std::printf("= %s: %s\n", what.c_str(), figure.c_str());
    std::fflush(stdout);
}

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

} // namespace adc::bench
