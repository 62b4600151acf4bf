// SPDX-License-Identifier: GPL-3.0-or-later
// Pearson's chi-square statistic of counts against a uniform spread, and the values a
// uniform spread stays below with probability 0.999 (so a sound generator fails 1 in 1000).
#pragma once
#include <map>
#include <numeric>
#include <vector>

namespace test {

inline double chi_square_uniform(const std::vector<int>& counts) {
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    const double expected = total / static_cast<double>(counts.size());
    double sum = 0;
    for (int c : counts) sum += (c - expected) * (c - expected) / expected;
    return sum;
}

// Degrees of freedom (cells - 1) -> the 0.999 quantile.
inline double chi_square_limit(int degrees) {
    static const std::map<int, double> limits = {{5, 20.515}, {21, 46.797}, {28, 56.892}, {35, 66.619}, {79, 124.839}};
    return limits.at(degrees);
}

}  // namespace test
