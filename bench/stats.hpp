// Order statistics of a set of measurements.
#pragma once

#include <string>
#include <vector>

namespace adc::bench {

// Nearest-rank percentile, p in 0..100; 0 for no values.
double percentile(std::vector<double> values, double p);
inline double median(const std::vector<double>& values) {
    return percentile(values, 50);
}

// One line of the final summary: "= <what>: <figure> (goal <goal>) <met|MISSED>".
void printSummary(const std::string& what, const std::string& figure, const std::string& goal,
                  bool met);

// A figure with no goal of its own: "= <what>: <figure>".
void printInfo(const std::string& what, const std::string& figure);

std::string fixed(double value, int decimals);

} // namespace adc::bench
